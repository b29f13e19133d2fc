"""The module `_vesk`: initialisation, attributes, exception types and name maps."""

import importlib
import inspect
import os
import subprocess
import sys

import pytest

import vesk._vesk as m

EXCEPTIONS = [
    "InvalidDemoError",
    "DemoHeaderError",
    "DemoInfoError",
    "DemoMessageError",
    "NotStreetBrawlError",
]
MAP_FUNCTIONS = [
    "team_names",
    "game_mode_names",
    "patron_phase_names",
    "hitgroup_names",
    "lifestate_names",
]


def test_module_attributes_in_order():
    assert m.__doc__ == "Python bindings for the Vesk Deadlock demo parser."
    names = [n for n in vars(m) if not n.startswith("__")]
    assert names == ["Demo", "_read_catalog_names", *MAP_FUNCTIONS, *EXCEPTIONS]
    assert isinstance(m.Demo, type) and m.Demo.__name__ == "Demo"


def test_exception_classes():
    classes = [getattr(m, name) for name in EXCEPTIONS]
    for cls, name in zip(classes, EXCEPTIONS):
        assert cls.__name__ == name
        assert cls.__module__ == "_vesk"
        assert cls.__doc__ is None
        assert cls.__bases__ == (Exception,)
        assert all(not issubclass(cls, other) for other in classes if other is not cls)


def test_repeated_import_returns_the_same_module():
    saved = sys.modules.pop("vesk._vesk")
    try:
        again = importlib.import_module("vesk._vesk")
        assert again is saved
        assert again.InvalidDemoError is saved.InvalidDemoError
    finally:
        sys.modules["vesk._vesk"] = saved


def test_second_interpreter_is_refused():
    pytest.importorskip("_interpreters")
    # In a child process, so a misbehaving interpreter cannot take pytest down.
    code = """
import _interpreters
import vesk._vesk
interp = _interpreters.create(_interpreters.new_config("legacy"))
failure = _interpreters.run_string(interp, "import vesk._vesk")
print(failure.type.__name__)
print(failure.msg)
"""
    done = subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)},
        check=True,
    )
    kind, message = done.stdout.splitlines()
    assert kind == "ImportError"
    assert message.startswith("vesk._vesk does not support subinterpreters")


FIXED_MAPS = {
    "team_names": {1: "Spectator", 2: "Hidden King", 3: "Archmother"},
    "game_mode_names": {1: "6v6", 4: "street_brawl"},
    "lifestate_names": {0: "alive", 1: "dying", 2: "dead", 3: "respawnable", 4: "respawning"},
    "patron_phase_names": {0: "normal", 1: "final", 2: "transforming"},
    "hitgroup_names": {
        -1: "invalid",
        0: "generic",
        1: "head",
        2: "chest",
        3: "stomach",
        4: "left_arm",
        5: "right_arm",
        6: "left_leg",
        7: "right_leg",
        8: "neck",
        9: "unused",
        10: "gear",
        11: "special",
        12: "t2_boss_front_left_leg_weakpoint",
        13: "t2_boss_front_right_leg_weakpoint",
        14: "t2_boss_rear_left_leg_weakpoint",
        15: "t2_boss_rear_right_leg_weakpoint",
        16: "t2_boss_head_weakpoint",
        17: "t2_boss_back_weakpoint",
        18: "drone_boss_drone_weakpoint",
        19: "head_no_resist",
    },
}

SUMMARIES = {
    "team_names": (
        "Return a mapping of team number to team name.",
        "A dict mapping team numbers (int) to team names (str).",
    ),
    "game_mode_names": (
        "Return a mapping of game mode ID to game mode name.",
        "A dict mapping game mode IDs (int) to game mode names (str).",
    ),
    "lifestate_names": (
        "Return a mapping of life state ID to life state name.",
        "A dict mapping life state IDs (int) to life state names (str).",
    ),
    "patron_phase_names": (
        "Return a mapping of patron phase ID to phase name.",
        "A dict mapping patron phase IDs (int) to phase names (str).",
    ),
    "hitgroup_names": (
        "Return a mapping of hit group ID to hit group name.",
        "A dict mapping hit group IDs (int) to hit group names (str).",
    ),
}


@pytest.mark.parametrize("name", MAP_FUNCTIONS)
def test_fixed_maps(name):
    function = getattr(m, name)
    first = function()
    assert first == FIXED_MAPS[name]
    first[99] = "changed"
    assert function() == FIXED_MAPS[name]
    assert str(inspect.signature(function)) == "()"
    summary, returns = SUMMARIES[name]
    doc = function.__doc__.splitlines()
    assert doc[0] == summary
    assert doc[-2:] == ["Returns:", "    " + returns]
    with pytest.raises(TypeError):
        function(1)
