"""Rows at selected ticks without caching: `_player_positions`, `_snapshots`, `_player_states`.

Row values are checked against the forge's scripted rows in the C++ tests; here the Python
surface: argument rules, error texts in their order, result shapes and docstrings.
"""

import polars as pl
import pytest

import demo_files
from vesk._vesk import Demo

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)

POSITION_SCHEMA = [("tick", pl.Int32), ("hero_id", pl.Int64), ("x", pl.Float32), ("y", pl.Float32)]


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    """A lazy Demo over a two-minute forge match."""
    path = tmp_path_factory.mktemp("match") / "short.dem"
    demo_files.forge("match", "--minutes", 2, "--seed", 1, "-o", path)
    return Demo(str(path), preload=False)


def test_player_positions_docstring():
    assert Demo._player_positions.__doc__ == (
        "Return only player positions at the selected ticks for analysis helpers."
    )
    assert Demo._player_positions.__text_signature__ == "($self, ticks)"


def test_player_positions_rows_and_paths(demo):
    seeks = demo._player_positions([300, 100, 100, 200])
    assert list(seeks.schema.items()) == POSITION_SCHEMA
    assert seeks["tick"].unique(maintain_order=True).to_list() == [100, 200, 300]
    assert seeks.height == 36
    # Five distinct ticks take the segmented walk; the rows of the shared ticks are the same.
    walk = demo._player_positions(ticks=[100, 200, 300, 400, -7])
    assert walk.filter(pl.col("tick") <= 300).equals(seeks)
    assert walk.filter(pl.col("tick") == 400).height == 12
    none = demo._player_positions([-1, 2**31 - 1])
    assert list(none.schema.items()) == POSITION_SCHEMA and none.height == 0


@pytest.mark.parametrize(
    "args, kind, text",
    [
        pytest.param(([],), ValueError, "_player_positions(): ticks must not be empty", id="empty"),
        pytest.param(("100",), TypeError, "argument 'ticks'", id="str"),
        pytest.param(([1.5],), TypeError, "argument 'ticks'", id="float-item"),
        pytest.param((5,), TypeError, "argument 'ticks'", id="not-a-sequence"),
        pytest.param(([2**31],), OverflowError, None, id="beyond-i32"),
        pytest.param((), TypeError, "missing 1 required positional argument: 'ticks'", id="none"),
    ],
)
def test_player_positions_errors(demo, args, kind, text):
    with pytest.raises(kind) as raised:
        demo._player_positions(*args)
    if text is not None:
        assert text in str(raised.value)


SNAPSHOT_DOC = """_snapshots($self, datasets=None, *, ticks=None, every=None, seconds=None, events=None, start_tick=None, end_tick=None)
--

Snapshot per-tick state at selected ticks in a single parallel pass.

Decode the demo once. Process keyframe segments in parallel.
Collect rows only at selected ticks. This uses less memory and time than
a full per-tick frame that you filter in Python.

Args:
    datasets: Which snapshot dataset(s) to return \u2014 ``"player_ticks"``
        (default), ``"world_ticks"``, ``"troopers"``, or a list of them.
    ticks: A specific tick or list of ticks.
    every: Sample every ``N`` ticks (gap-robust stride).
    seconds: Sample about once per ``seconds`` (converted with the tick rate).
        Mutually exclusive with ``every``.
    events: Sample at the ticks of these event datasets (for example ``"kills"``
        or ``["kills", "damage"]``).
    start_tick, end_tick: Restrict to a contiguous ``[start, end]`` window.

A window without another selector returns each tick in the window.
A request without a selector is an error. Return one DataFrame for one
dataset. Return a dictionary for multiple datasets.

Example:
    >>> demo.snapshots(every=64)                     # ~1 row/sec of ticks
    >>> demo.snapshots(ticks=[29000, 30000])         # specific ticks
    >>> demo.snapshots("troopers", events="kills")   # troopers at kill ticks
    >>> demo.snapshots(["player_ticks", "world_ticks"], seconds=1.0)"""


def test_snapshots_docstring():
    text = SNAPSHOT_DOC.split("\n")
    assert len(text) == 29
    assert Demo._snapshots.__text_signature__ == text[0][len("_snapshots"):]
    assert Demo._snapshots.__doc__ == "\n".join(text[3:])


def ticks_of(frame):
    return frame["tick"].unique(maintain_order=True).to_list()


def test_snapshots_result_shapes(demo):
    one = demo._snapshots(ticks=100)
    assert isinstance(one, pl.DataFrame) and one.width == 52 and ticks_of(one) == [100]
    assert demo._snapshots(["world_ticks"], ticks=[100]).columns == [
        "tick", "is_paused", "next_midboss"
    ]
    both = demo._snapshots(["troopers", "player_ticks", "troopers"], ticks=[100])
    assert list(both) == ["troopers", "player_ticks"]
    assert both["player_ticks"].equals(one)
    window = demo._snapshots("world_ticks", start_tick=100, end_tick=110)
    assert ticks_of(window) == list(range(100, 111))
    stride = demo._snapshots("world_ticks", seconds=0.5, start_tick=1000, end_tick=1200)
    assert stride.equals(demo._snapshots("world_ticks", every=32, start_tick=1000, end_tick=1200))
    empty = demo._snapshots("world_ticks", ticks=[], start_tick=100)
    assert empty.height == 0 and empty.width == 3
    assert not demo.players.is_empty()  # the Demo stays usable


def test_snapshots_events(tmp_path_factory):
    path = tmp_path_factory.mktemp("events") / "short.dem"
    demo_files.forge("match", "--minutes", 2, "--seed", 1, "-o", path)
    lazy = Demo(str(path), preload=False)
    direct = lazy._snapshots("world_ticks", events="kills")
    # Read straight from the messages: kills stays unbuilt, so loading it walks again.
    kills = sorted(set(Demo(str(path), preload=False).kills["tick"].to_list()))
    assert kills and ticks_of(direct) == kills
    cached = Demo(str(path))
    assert cached._snapshots("world_ticks", events=["kills"]).equals(direct)
    # A dataset without a message of its own is loaded, and every named one with it.
    loaded = lazy._snapshots("world_ticks", events=["kills", "troopers"], end_tick=3000)
    wanted = set(kills) | set(lazy.troopers["tick"].to_list())
    assert ticks_of(loaded) == sorted(t for t in wanted if t <= 3000)
    assert lazy._snapshots("world_ticks", events=[], start_tick=0).height == 0


NO_SELECTOR = (
    "snapshots(): specify at least one of `ticks`, `every`, `seconds`, `events`, or "
    "`start_tick` / `end_tick`"
)


@pytest.mark.parametrize(
    "args, kwargs, kind, text",
    [
        pytest.param((), {}, ValueError, NO_SELECTOR, id="no-selector"),
        pytest.param((), {"ticks": []}, ValueError, NO_SELECTOR, id="empty-ticks"),
        pytest.param(([],), {"every": 0}, ValueError,
                     "snapshots(): `datasets` must not be empty", id="empty-datasets-first"),
        pytest.param(("player_tick",), {"every": 64, "seconds": 1.0}, ValueError,
                     "snapshots(): datasets must be player_ticks / world_ticks / troopers, got "
                     "'player_tick'", id="bad-name-before-stride"),
        pytest.param((), {"every": 0, "seconds": 1.0}, ValueError,
                     "snapshots(): pass either `every` or `seconds`, not both", id="both"),
        pytest.param((), {"every": -5}, ValueError, "snapshots(): `every` must be >= 1 tick",
                     id="every"),
        pytest.param((), {"seconds": 1e-50}, ValueError,
                     "snapshots(): `seconds` must be a positive number", id="seconds-narrowed"),
        pytest.param((), {"seconds": float("nan"), "events": ["nope"]}, ValueError,
                     "snapshots(): `seconds` must be a positive number", id="seconds-first"),
        pytest.param((), {"events": ["kills", "nope"]}, ValueError, "Unknown dataset: \"nope\"",
                     id="unknown-event"),
        pytest.param((), {"every": "64"}, TypeError, "argument 'every'", id="every-type"),
        pytest.param((), {"ticks": "5"}, TypeError, "argument 'ticks'", id="ticks-type"),
        pytest.param((), {"tick": 5}, TypeError,
                     "_snapshots() got an unexpected keyword argument 'tick'", id="keyword"),
        pytest.param(("player_ticks", 5), {}, TypeError, "_snapshots() takes", id="positional"),
    ],
)  # fmt: skip
def test_snapshots_errors(demo, args, kwargs, kind, text):
    with pytest.raises(kind) as raised:
        demo._snapshots(*args, **kwargs)
    assert text in str(raised.value)


STATE_SCHEMA = [
    ("tick", pl.Int32), ("steam_id", pl.UInt64), ("hero_id", pl.Int64),
    ("states", pl.List(pl.String)), ("unknown_states", pl.List(pl.UInt32)),
    ("enabled_states", pl.List(pl.String)), ("unknown_enabled_states", pl.List(pl.UInt32)),
    ("disabled_states", pl.List(pl.String)), ("unknown_disabled_states", pl.List(pl.UInt32)),
]  # fmt: skip


@pytest.fixture
def catalog(tmp_path):
    (tmp_path / "modifiers.json").write_text(
        '{"catalog": "modifiers", "client_version": "1", "source_commit": "a",'
        ' "modifier_states": {"0": "MODIFIER_STATE_STUNNED"}}'
    )
    return tmp_path


def test_player_states_frame(demo, catalog):
    assert Demo._player_states.__text_signature__ == (
        "($self, directory, *, ticks=None, steam_ids=None)"
    )
    frame = demo._player_states(catalog, ticks=[200, 100, 200])
    assert list(frame.schema.items()) == STATE_SCHEMA
    assert frame["tick"].unique(maintain_order=True).to_list() == [100, 200]
    assert frame.height == 24 and frame["steam_id"].null_count() == 0
    steam_id = frame["steam_id"][0]
    only = demo._player_states(str(catalog), ticks=[100], steam_ids=[steam_id])
    assert only.equals(frame.head(1))
    empty = demo._player_states(catalog, ticks=[])
    assert list(empty.schema.items()) == STATE_SCHEMA and empty.height == 0


@pytest.mark.parametrize(
    "kwargs, kind, text",
    [
        pytest.param({"steam_ids": [0]}, ValueError, "steam_ids must contain nonzero Steam IDs",
                     id="zero-steam-id"),
        pytest.param({"ticks": [-1]}, ValueError,
                     "requested tick is negative or absent from the demo", id="negative-tick"),
        pytest.param({"ticks": "100"}, TypeError, "argument 'ticks': Can't extract `str` to `Vec`",
                     id="str-ticks"),
        pytest.param({"steam_ids": [-1]}, OverflowError, None, id="negative-steam-id"),
    ],
)  # fmt: skip
def test_player_states_errors(demo, catalog, kwargs, kind, text):
    with pytest.raises(kind) as raised:
        demo._player_states(catalog, **kwargs)
    if text is not None:
        assert str(raised.value) == text


def test_player_states_missing_catalog(demo, tmp_path):
    with pytest.raises(ValueError, match="No such file or directory"):
        demo._player_states(tmp_path / "nowhere", ticks=[])
