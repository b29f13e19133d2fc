# Developer entry points; see README.md.
SHELL := /bin/bash
ROOT := $(abspath .)
PY := $(ROOT)/.venv/bin/python
BUILD := build/release
ASAN := build/asan
TSAN := build/tsan
FUZZ := build/fuzz
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 5
FUZZ_LONG_SECONDS ?= 300
DEMO ?=

.PHONY: all bootstrap build build-asan build-tsan build-fuzz test test-cpp test-python test-asan test-tsan fuzz-smoke fuzz demo bench clean

all: build

bootstrap:
	@bash scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PY) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: bootstrap
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BUILD_PYTHON=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

build-tsan: bootstrap
	@cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TSAN=ON -DPython_EXECUTABLE=$(PY) >/dev/null
	@cmake --build $(TSAN) -j $(JOBS)

build-fuzz: bootstrap
	@cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DVESK_FUZZ=ON -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_PYTHON=OFF >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)

test-cpp: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-python: build
	cd $(BUILD) && PYTHONPATH=$(ROOT)/$(BUILD)/pkg VESK_BUILD_DIR=$(ROOT)/$(BUILD) $(PY) -m pytest -q -p no:cacheprovider $(ROOT)/tests/python

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# The code that runs threads (snapshot and position segments, stacking, the two passes of one
# load, the prepared playback and barrier cells, the command index read in stretches) under
# ThreadSanitizer: the C++ tests of it, then the Python tests of the datasets and the tick
# sampling with libtsan preloaded into Python (polars' jemalloc then without its background
# thread, which ThreadSanitizer cannot follow).
# Not part of `make test`: it is slow and needs a build of its own.
TSAN_TESTS := 'Snapshot|Segment|Tasks|Position|Barrier|Prepared|BuildOnce|Sampl|Playback|Frame|CommandIndex'
TSAN_PYTHON := test_datasets.py test_entity_datasets.py test_sampling.py test_match_time.py
TSAN_ENV := TSAN_OPTIONS="halt_on_error=1 suppressions=$(ROOT)/scripts/tsan.supp"
test-tsan: build-tsan
	$(TSAN_ENV) ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -R $(TSAN_TESTS)
	cd $(TSAN) && $(TSAN_ENV) LD_PRELOAD=$$(g++ -print-file-name=libtsan.so) \
	  _RJEM_MALLOC_CONF=background_thread:false \
	  PYTHONPATH=$(ROOT)/$(TSAN)/pkg VESK_BUILD_DIR=$(ROOT)/$(TSAN) \
	  $(PY) -m pytest -q -p no:cacheprovider $(addprefix $(ROOT)/tests/python/,$(TSAN_PYTHON))

fuzz-smoke: build-fuzz
	bash scripts/fuzz $(FUZZ) $(FUZZ_SECONDS)

test: test-cpp test-python test-asan fuzz-smoke

fuzz: build-fuzz
	bash scripts/fuzz $(FUZZ) $(FUZZ_LONG_SECONDS)

demo: build
	@PYTHONPATH=$(ROOT)/$(BUILD)/pkg $(PY) scripts/demo.py --build-dir $(BUILD) $(if $(DEMO),--demo $(DEMO))

bench: build
	@PYTHONPATH=$(ROOT)/$(BUILD)/pkg $(PY) bench/run.py --build-dir $(BUILD)

clean:
	rm -rf build
