# Developer entry points; see README.md.
SHELL := /bin/bash
ROOT := $(abspath .)
PY := $(ROOT)/.venv/bin/python
BUILD := build/release
ASAN := build/asan
FUZZ := build/fuzz
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 5
FUZZ_LONG_SECONDS ?= 300
DEMO ?=

.PHONY: all bootstrap build build-asan build-fuzz test test-cpp test-python test-asan fuzz-smoke fuzz demo bench clean

all: build

bootstrap:
	@bash scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PY) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: bootstrap
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BUILD_PYTHON=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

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
