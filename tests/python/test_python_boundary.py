"""No Python call ends the process: C++ failures become Python exceptions, sequences with a huge
len() are refused, a directory with a NUL is refused, and running out of memory in a pass raises
MemoryError and leaves the Demo usable."""

import os
import pathlib
import resource
import subprocess
import sys
import textwrap

import pytest

import _vesk_testing
import demo_files
import vesk
import vesk.data
from vesk._vesk import Demo, _read_catalog_names

CATALOG = pathlib.Path(__file__).resolve().parents[1] / "data" / "hero_catalog"

needs_forge = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)


@pytest.mark.parametrize(
    ("kind", "error", "text"),
    [
        ("bad_alloc", MemoryError, ""),
        ("length_error", MemoryError, ""),
        ("runtime_error", SystemError, "a worker broke"),
        ("latin1", SystemError, "caf\ufffd"),
        ("int", SystemError, "unknown C++ exception"),
    ],
)
def test_the_guard_turns_cpp_exceptions_into_python_ones(kind, error, text):
    with pytest.raises(error) as raised:
        _vesk_testing.throw_cpp(kind)
    assert type(raised.value) is error
    assert str(raised.value) == text
    assert _vesk_testing.throw_cpp("nothing") is None


class EndlessSequence:
    """A sequence that claims sys.maxsize items (and has three)."""

    def __len__(self):
        return sys.maxsize

    def __getitem__(self, index):
        if not 0 <= index < 3:
            raise IndexError(index)
        return index


@pytest.fixture(scope="module")
def tiny(tmp_path_factory):
    path = tmp_path_factory.mktemp("boundary") / "tiny.dem"
    demo_files.forge("match", "--size", "tiny", "--seed", 3, "-o", path)
    return Demo(str(path), preload=False)


# Every sequence argument of every method, with the others valid.
SEQUENCE_CALLS = {
    "_player_positions ticks": lambda d, s: d._player_positions(s),
    "_player_states ticks": lambda d, s: d._player_states(CATALOG, ticks=s),
    "_player_states steam_ids": lambda d, s: d._player_states(CATALOG, steam_ids=s),
    "_snapshots datasets": lambda d, s: d._snapshots(s, every=64),
    "_snapshots ticks": lambda d, s: d._snapshots(ticks=s),
    "_snapshots events": lambda d, s: d._snapshots(events=s),
    "_calculate_hero_stats ticks": lambda d, s: d._calculate_hero_stats(
        CATALOG, s, stats=["gravity_scale"]),
    "_calculate_hero_stats stats": lambda d, s: d._calculate_hero_stats(CATALOG, [1], stats=s),
    "_calculate_hero_stats steam_ids": lambda d, s: d._calculate_hero_stats(
        CATALOG, [1], stats=["gravity_scale"], steam_ids=s),
    "_calculate_hero_stats heroes": lambda d, s: d._calculate_hero_stats(
        CATALOG, [1], stats=["gravity_scale"], heroes=s),
    "_calculate_ability_stats ticks": lambda d, s: d._calculate_ability_stats(
        CATALOG, s, stats=["cooldown_reduction"]),
    "_calculate_ability_stats stats": lambda d, s: d._calculate_ability_stats(
        CATALOG, [1], stats=s),
    "_calculate_ability_stats steam_ids": lambda d, s: d._calculate_ability_stats(
        CATALOG, [1], stats=["cooldown_reduction"], steam_ids=s),
    "_calculate_ability_stats abilities": lambda d, s: d._calculate_ability_stats(
        CATALOG, [1], stats=["cooldown_reduction"], abilities=s),
    "_imbues ticks": lambda d, s: d._imbues(CATALOG, s),
    "_imbues steam_ids": lambda d, s: d._imbues(CATALOG, [1], steam_ids=s),
}  # fmt: skip


@needs_forge
@pytest.mark.parametrize("call", SEQUENCE_CALLS.values(), ids=SEQUENCE_CALLS.keys())
@pytest.mark.parametrize(
    "sequence", [range(10**13), EndlessSequence()], ids=["range", "len-maxsize"]
)
def test_a_huge_sequence_raises_and_the_demo_lives_on(tiny, call, sequence):
    with pytest.raises(MemoryError):
        call(tiny, sequence)
    assert tiny._player_positions([1]).height == 12


# Every method that takes a catalog directory.
DIRECTORY_CALLS = {
    "_player_states": lambda d, p: d._player_states(p, ticks=[1]),
    "_calculate_hero_stats": lambda d, p: d._calculate_hero_stats(p, [1], stats=["gravity_scale"]),
    "_calculate_ability_stats": lambda d, p: d._calculate_ability_stats(
        p, [1], stats=["cooldown_reduction"]),
    "_imbues": lambda d, p: d._imbues(p, [1]),
    "_read_catalog_names": lambda d, p: _read_catalog_names(p),
}  # fmt: skip


@needs_forge
@pytest.mark.parametrize("call", DIRECTORY_CALLS.values(), ids=DIRECTORY_CALLS.keys())
@pytest.mark.parametrize(
    "directory",
    [str(CATALOG) + "\0/x", os.fsencode(CATALOG) + b"\0/x", CATALOG / "\0"],
    ids=["str", "bytes", "path"],
)
def test_a_nul_in_a_directory_is_refused(tiny, call, directory):
    with pytest.raises(ValueError) as raised:
        call(tiny, directory)
    assert raised.value.args == ("embedded null byte",)


@needs_forge
def test_a_nul_in_the_catalog_directory_of_the_package_is_refused(tiny, monkeypatch):
    monkeypatch.setattr(vesk.data, "update", lambda: str(CATALOG) + "\0/x")
    with pytest.raises(ValueError) as raised:
        tiny.stat_modifier_events
    assert raised.value.args == ("embedded null byte",)


# Run in a process of its own: limits its address space a little above what it has mapped once
# the Demo is open, makes one large call, lifts the limit and makes a small one. Prints what the
# large call raised.
OUT_OF_MEMORY = textwrap.dedent(
    """
    import resource
    import sys

    import polars  # loading it maps more than the limit leaves: before the limit

    from vesk._vesk import Demo

    path, catalog, method = sys.argv[1:]
    demo = Demo(path, preload=False)
    every = list(range(demo.total_ticks))
    calls = {
        "_player_states": lambda ticks: demo._player_states(catalog, ticks=ticks),
        "_calculate_hero_stats": lambda ticks: demo._calculate_hero_stats(
            catalog, ticks or every, stats=["gravity_scale", "weapon_damage"], explain=not ticks),
        "_calculate_ability_stats": lambda ticks: demo._calculate_ability_stats(
            catalog, ticks or every, stats=["cooldown_reduction"], explain=not ticks),
        "_imbues": lambda ticks: demo._imbues(catalog, ticks or list(range(demo.total_ticks))),
    }

    def mapped():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (mapped() + 2 * 1024 * 1024, hard))
    try:
        calls[method](None)
        outcome = "returned"
    except MemoryError:
        outcome = "MemoryError"
    except BaseException as error:
        outcome = f"{type(error).__name__}: {error}"
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    calls[method]([100])
    print(outcome)
    """
)


@pytest.fixture(scope="module")
def short_path(tmp_path_factory):
    path = tmp_path_factory.mktemp("boundary") / "short.dem"
    demo_files.forge("match", "--size", "short", "--seed", 7, "-o", path)
    return path


@needs_forge
@pytest.mark.skipif(
    not pathlib.Path("/proc/self/status").is_file()
    or resource.getrlimit(resource.RLIMIT_AS)[1] != resource.RLIM_INFINITY,
    reason="needs /proc/self/status and a hard address-space limit that can be lifted back",
)
@pytest.mark.parametrize(
    "method", ["_player_states", "_calculate_hero_stats", "_calculate_ability_stats", "_imbues"]
)
def test_running_out_of_memory_raises_memory_error(short_path, method):
    done = subprocess.run(
        [sys.executable, "-c", OUT_OF_MEMORY, str(short_path), str(CATALOG), method],
        # One arena: a worker thread's arena reserves its address space up front, so a pass
        # on worker threads could grow far past the limit without asking for more.
        env={**os.environ, "MALLOC_ARENA_MAX": "1"},
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "MemoryError\n"
