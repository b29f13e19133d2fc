"""`Demo`: construction and its failures, match facts, verify, path and the text form."""

import inspect
import json
import math
import os
import pathlib
import struct
import threading

import pytest

import demo_files
from demo_files import MAGIC, demo_bytes, file_header, file_info
from vesk._vesk import DemoHeaderError, DemoInfoError, Demo, InvalidDemoError

needs_forge = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)

RULES = "CCitadelGameRulesProxy"


def scenario(rules_fields=(("uint64", "m_unMatchID"), ("int32", "m_eGameMode")), ticks=None):
    """A replay with a game-rules class and a pawn class, 100 ticks at 64 per second."""
    fields = [{"type": t, "name": n, "send_node": "m_pGameRules"} for t, n in rules_fields]
    return {
        "map_name": "dl_midtown",
        "build_num": 5123,
        "serializers": [
            {"name": RULES, "fields": fields},
            {"name": "CCitadelPlayerPawn", "fields": [{"type": "int32", "name": "m_iHealth"}]},
        ],
        "classes": [{"name": RULES}, {"name": "CCitadelPlayerPawn"}],
        "ticks": (ticks or [{"tick": 0}]) + [{"tick": 100}],
    }


def rules(index, match_id, game_mode):
    values = {"m_pGameRules.m_unMatchID": match_id, "m_pGameRules.m_eGameMode": game_mode}
    return {"index": index, "class": RULES, "serial": 1, "values": values}


@pytest.fixture(scope="module")
def forged(tmp_path_factory):
    """The bytes of a complete replay whose game rules hold match 31415926535 in mode 1."""
    if demo_files.forge_binary() is None:
        pytest.skip("needs VESK_BUILD_DIR with bin/vesk-forge")
    path = tmp_path_factory.mktemp("forged") / "base.dem"
    demo_files.forge_scenario(
        scenario(ticks=[{"tick": 0, "create": [rules(3, 31415926535, 1)]}]), path
    )
    return path.read_bytes()


@pytest.fixture
def demo_path(tmp_path, forged):
    path = tmp_path / "match.dem"
    path.write_bytes(forged)
    return path


def raises_exactly(kind, text, *args, **kwargs):
    with pytest.raises(kind) as error:
        Demo(*args, **kwargs)
    assert type(error.value) is kind
    assert error.value.args == (text,)


@pytest.mark.parametrize(
    ("data", "kind", "text"),
    [
        (b"", InvalidDemoError, "Invalid demo file: file too small for demo header"),
        (MAGIC + bytes(7), InvalidDemoError, "Invalid demo file: file too small for demo header"),
        (MAGIC + bytes(8), InvalidDemoError, "Invalid demo file: DEM_FileHeader not found"),
        (
            bytes([80, 75, 3, 4, 20, 0, 0, 0]) + bytes(100),
            InvalidDemoError,
            "Invalid demo file: bad magic bytes [80, 75, 3, 4, 20, 0, 0, 0]",
        ),
        (
            b"PBDEMS2\x01" + bytes(8),
            InvalidDemoError,
            "Invalid demo file: bad magic bytes [80, 66, 68, 69, 77, 83, 50, 1]",
        ),
        # Both facts missing: the build number is checked first.
        (
            demo_bytes(header=file_header(build=None, map_name=None)),
            DemoHeaderError,
            "missing build number in file header",
        ),
        (
            demo_bytes(header=file_header(map_name=None)),
            DemoHeaderError,
            "missing map name in file header",
        ),
        # Header facts come before info facts, and ticks before time.
        (
            demo_bytes(header=file_header(build=None), info=file_info(ticks=None)),
            DemoHeaderError,
            "missing build number in file header",
        ),
        (
            demo_bytes(info=file_info(ticks=None, seconds=None)),
            DemoInfoError,
            "missing playback ticks in file info",
        ),
        (
            demo_bytes(info=file_info(seconds=None)),
            DemoInfoError,
            "missing playback time in file info",
        ),
    ],
    ids=[
        "empty",
        "15-bytes",
        "16-bytes",
        "zip-magic",
        "magic-last-byte",
        "no-build-no-map",
        "no-map",
        "no-build-no-ticks",
        "no-ticks-no-time",
        "no-time",
    ],
)
def test_invalid_files_fail_in_order(tmp_path, data, kind, text):
    path = tmp_path / "bad.dem"
    path.write_bytes(data)
    raises_exactly(kind, text, str(path))


def test_paths_that_name_no_demo_file(tmp_path):
    missing = str(tmp_path / "missing.dem")
    raises_exactly(FileNotFoundError, f"Demo file not found: {missing}", missing)
    # The text up to a NUL names an existing file; that file must not be the one opened.
    empty = tmp_path / "empty.dem"
    empty.write_bytes(b"")
    with_nul = f"{empty}\0.dem"
    raises_exactly(FileNotFoundError, f"Demo file not found: {with_nul}", with_nul)
    # A directory passes the existence check and fails when it is mapped.
    with pytest.raises(IsADirectoryError):
        Demo(str(tmp_path))
    # A FIFO without a writer must neither block the open nor be read as a demo.
    fifo = tmp_path / "pipe.dem"
    os.mkfifo(fifo)
    raises_exactly(
        InvalidDemoError, "Invalid demo file: file too small for demo header", str(fifo)
    )


@pytest.mark.parametrize(
    ("args", "kwargs", "names"),
    [
        ((pathlib.Path("x.dem"),), {}, "'path'"),
        ((b"x.dem",), {}, "'path'"),
        (("x.dem",), {"preload": 1}, "'preload'"),
        (("x.dem",), {"preload": None}, "'preload'"),
        # The first argument's type error comes first.
        ((pathlib.Path("x.dem"),), {"preload": 1}, "'path'"),
        (("x.dem", True), {}, "positional"),
        ((), {}, "'path'"),
        (("x.dem",), {"path": "x.dem"}, "'path'"),
        (("x.dem",), {"preloaded": True}, "'preloaded'"),
    ],
)
def test_argument_errors_come_before_the_file(args, kwargs, names):
    # x.dem does not exist: a TypeError shows that the arguments were checked first.
    with pytest.raises(TypeError, match=names):
        Demo(*args, **kwargs)


def test_signature_and_docstring():
    assert str(inspect.signature(Demo)) == "(path, *, preload=True)"
    assert str(inspect.signature(Demo.verify)) == "(self, /)"
    assert Demo.__doc__.startswith(
        "A Deadlock demo file.\n\nArgs:\n    path: Path to the demo file.\n"
    )


@needs_forge
def test_match_facts(demo_path):
    demo = Demo(str(demo_path), preload=False)
    facts = {
        "build": 5123,
        "map_name": "dl_midtown",
        "match_id": 31415926535,
        "game_mode": 1,
        "total_ticks": 100,
        "total_seconds": 1.5625,
        "total_clock_time": "0:01",
        "tick_rate": 64,
    }
    for name, value in facts.items():
        assert getattr(demo, name) == value, name
        assert type(getattr(demo, name)) is type(value), name
        with pytest.raises(AttributeError):
            setattr(demo, name, value)
    assert demo.verify() is True
    assert Demo(str(demo_path)).total_ticks == 100


@needs_forge
def test_synthetic_match_facts_agree_with_its_truth(tmp_path):
    path, truth_path = tmp_path / "tiny.dem", tmp_path / "truth.json"
    demo_files.forge("match", "--size", "tiny", "--seed", "3", "-o", path, "--truth", truth_path)
    truth = json.loads(truth_path.read_text())
    rules = {}
    for tick in truth["ticks"]:
        for change in tick["changes"]:
            if tick["tick"] <= 1 and change.get("class") == RULES:
                rules.update({f["name"]: f["value"]["value"] for f in change["fields"]})

    demo = Demo(str(path))
    assert (demo.build, demo.map_name) == (truth["build_num"], truth["map_name"])
    assert (demo.total_ticks, demo.total_seconds) == (
        truth["playback_ticks"],
        truth["playback_time"],
    )
    assert demo.tick_rate == round(truth["playback_ticks"] / truth["playback_time"])
    assert demo.match_id == rules["m_pGameRules.m_unMatchID"]
    assert demo.game_mode == rules["m_pGameRules.m_eGameMode"]


@needs_forge
@pytest.mark.parametrize(
    ("fields", "ticks", "match_id", "game_mode"),
    [
        # Values of other kinds do not count.
        (
            (("CUtlString", "m_unMatchID"), ("float32", "m_eGameMode")),
            [{"tick": 0, "create": [rules(3, "77", 4.0)]}],
            None,
            0,
        ),
        (None, [{"tick": 0, "create": [rules(3, 2**64 - 1, -2)]}], 2**64 - 1, -2),
        # A 64-bit game mode reads as its 64 bits, signed.
        (
            (("uint64", "m_unMatchID"), ("uint64", "m_eGameMode")),
            [{"tick": 0, "create": [rules(3, 5, 2**64 - 1)]}],
            5,
            -1,
        ),
        # No game-rules entity: none at all, or only after tick 1.
        (None, [{"tick": 0, "create": [{"index": 1, "class": "CCitadelPlayerPawn"}]}], None, 0),
        (None, [{"tick": 0}, {"tick": 5, "create": [rules(3, 9, 4)]}], None, 0),
        # The first one by entity index, not by creation order.
        (None, [{"tick": 0, "create": [rules(9, 1, 1), rules(2, 2, 4)]}], 2, 4),
        # A game-rules entity without those fields.
        (
            (("int32", "m_nOther"),),
            [{"tick": 0, "create": [{"index": 3, "class": RULES}]}],
            None,
            0,
        ),
    ],
    ids=[
        "other-kinds",
        "signed-mode",
        "64-bit-mode",
        "no-rules",
        "rules-later",
        "lowest-index",
        "no-fields",
    ],
)
def test_game_rules_at_tick_1(tmp_path, fields, ticks, match_id, game_mode):
    kwargs = {"ticks": ticks} if fields is None else {"rules_fields": fields, "ticks": ticks}
    path = demo_files.forge_scenario(scenario(**kwargs), tmp_path / "rules.dem")
    demo = Demo(str(path), preload=False)
    assert (demo.match_id, demo.game_mode) == (match_id, game_mode)


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


@needs_forge
@pytest.mark.parametrize(
    ("ticks", "seconds", "tick_rate", "clock"),
    [
        (38400, 600.0, 64, "10:00"),
        (1000, 15.9, 63, "0:15"),
        (127, 2.0, 64, "0:02"),  # 63.5 rounds away from zero
        (-127, 2.0, -64, "0:02"),
        (100, 0.0, 0, "0:00"),
        (100, -5.0, 0, "0:00"),
        (100, math.nan, 0, "0:00"),
        (100, math.inf, 0, "71582788:15"),
        (2**31 - 1, 1e-30, 2**31 - 1, "0:00"),  # saturated
        (-(2**31), 1e-30, -(2**31), "0:00"),
        (100, 0.4, 250, "0:00"),
        (100, 59.9, 2, "0:59"),
        (100, 194.0, 1, "3:14"),
        (100, 1799.9, 0, "29:59"),
        (100, 3600.0, 0, "60:00"),
        (100, 1e10, 0, "71582788:15"),  # whole seconds saturate at 2**32 - 1
    ],
)
def test_tick_rate_and_clock_from_file_info(tmp_path, forged, ticks, seconds, tick_rate, clock):
    path = tmp_path / "info.dem"
    path.write_bytes(demo_files.with_file_info(forged, file_info(ticks=ticks, seconds=seconds)))
    demo = Demo(str(path), preload=False)
    assert demo.total_ticks == ticks
    assert demo.total_seconds == f32(seconds) or math.isnan(seconds)
    assert demo.tick_rate == tick_rate
    assert demo.total_clock_time == clock


@needs_forge
def test_path_and_text_form(tmp_path, demo_path, monkeypatch):
    link = tmp_path / "link.dem"
    link.symlink_to(demo_path)
    monkeypatch.chdir(tmp_path)
    demo = Demo("link.dem")

    # The path as given, as a new pathlib.Path at each access.
    assert demo.path == pathlib.Path("link.dem")
    assert type(demo.path) is type(pathlib.Path())
    assert demo.path is not demo.path

    # The text form resolves links and relative parts while it can.
    expected = f'Demo(path="{os.path.realpath(demo_path)}", ticks=100)'
    assert repr(demo) == str(demo) == expected
    link.unlink()
    assert repr(demo) == str(demo) == 'Demo(path="link.dem", ticks=100)'
    # The mapping outlives the file's name.
    assert demo.verify() is True


@needs_forge
def test_path_raises_what_pathlib_raises(demo_path, monkeypatch):
    demo = Demo(str(demo_path), preload=False)

    def refuse(text):
        raise KeyError(text)

    monkeypatch.setattr(pathlib, "Path", refuse)
    with pytest.raises(KeyError) as error:
        demo.path
    assert error.value.args == (str(demo_path),)


@needs_forge
def test_shared_members_run_together_across_threads(demo_path, monkeypatch):
    demo = Demo(str(demo_path), preload=False)
    inside = threading.Event()
    leave = threading.Event()
    real_path = pathlib.Path

    def slow_path(text):
        inside.set()
        # Waiting releases the interpreter lock while `path` holds its shared borrow.
        assert leave.wait(timeout=60)
        return real_path(text)

    monkeypatch.setattr(pathlib, "Path", slow_path)
    results = []
    reader = threading.Thread(target=lambda: results.append(demo.path))
    reader.start()
    try:
        assert inside.wait(timeout=60)
        assert demo.verify() is True
        assert demo.total_ticks == 100
        assert repr(demo).endswith(", ticks=100)")
    finally:
        leave.set()
        reader.join()
    assert results == [real_path(str(demo_path))]
