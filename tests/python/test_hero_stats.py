"""Demo._calculate_hero_stats on forged matches, with the catalog that matches them."""

import json
import pathlib

import pytest

import demo_files
from vesk._vesk import Demo

CATALOG = pathlib.Path(__file__).resolve().parents[1] / "data" / "hero_catalog"
STATS = [
    "clip_size", "bullet_velocity", "melee_distance", "reload_time", "fire_rate",
    "falloff_start", "falloff_end", "light_melee_damage", "heavy_melee_damage",
    "slide_distance", "bullet_evasion", "debuff_resist", "weapon_damage", "bullet_resist",
    "spirit_resist", "melee_resist", "bullet_lifesteal", "spirit_lifesteal", "melee_lifesteal",
    "gravity_scale", "stamina", "stamina_cooldown", "dash_speed", "dash_duration",
    "air_dash_speed", "air_dash_duration", "move_speed", "sprint_speed",
]  # fmt: skip

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)


@pytest.fixture(scope="module")
def short(tmp_path_factory):
    path = tmp_path_factory.mktemp("hero_stats") / "short.dem"
    demo_files.forge("match", "--size", "short", "--seed", "1", "-o", path)
    return Demo(str(path))


def calculate(demo, ticks=(3000,), **kwargs):
    kwargs.setdefault("stats", ["gravity_scale"])
    return json.loads(demo._calculate_hero_stats(CATALOG, list(ticks), **kwargs))


def test_signature():
    assert Demo._calculate_hero_stats.__text_signature__ == (
        '($self, directory, ticks, *, stats, mode="current", steam_ids=None, heroes=None, '
        "explain=False, strict=True)"
    )


@pytest.mark.parametrize(
    ("args", "kwargs", "error", "message"),
    [
        ((CATALOG, [3000]), {}, TypeError, "missing 1 required keyword-only argument: 'stats'"),
        ((CATALOG, [3000], ["x"]), {}, TypeError, "takes 2 positional arguments but 3 were given"),
        ((CATALOG, [3000]), {"stats": [], "colour": 1}, TypeError, "unexpected keyword argument"),
        ((CATALOG, "3000"), {"stats": []}, TypeError, "argument 'ticks': "),
        ((CATALOG, 3000), {"stats": []}, TypeError, "argument 'ticks': "),
        ((CATALOG, [1.5]), {"stats": []}, TypeError, "argument 'ticks': "),
        ((CATALOG, [2**31]), {"stats": []}, OverflowError, "."),
        ((CATALOG, [3000]), {"stats": "clip_size"}, TypeError, "argument 'stats': "),
        ((CATALOG, [3000]), {"stats": [5]}, TypeError, "argument 'stats': "),
        ((CATALOG, [3000]), {"stats": [], "steam_ids": [-1]}, OverflowError, "."),
        ((CATALOG, [3000]), {"stats": [], "heroes": "7"}, TypeError, "argument 'heroes': "),
        ((CATALOG, [3000]), {"stats": [], "mode": 1}, TypeError, "argument 'mode': "),
        ((CATALOG, [3000]), {"stats": [], "explain": 1}, TypeError, "argument 'explain': "),
        ((3, [3000]), {"stats": []}, TypeError, "argument 'directory': "),
    ],
    ids=[
        "missing_stats", "too_many_positional", "unknown_keyword", "ticks_str", "ticks_int",
        "tick_float", "tick_overflow", "stats_str", "stat_int", "negative_steam_id",
        "heroes_str", "mode_int", "explain_int", "directory_int",
    ],
)  # fmt: skip
def test_argument_conversion_errors(short, args, kwargs, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")) as raised:
        short._calculate_hero_stats(*args, **kwargs)
    assert type(raised.value) is error


MISSING = str(CATALOG / "missing")


@pytest.mark.parametrize(
    ("directory", "ticks", "kwargs", "message"),
    [
        # The mode is checked first, then the stat names, then the catalog.
        (MISSING, [-1], {"stats": ["nope"], "mode": "Current"},
         "unsupported stat mode Current; use current or baseline"),
        (MISSING, [-1], {"stats": ["clip_size", "nope", "bad"]}, "unsupported hero stat nope"),
        # The catalog before the ticks and the empty stat list.
        (CATALOG, [-1], {"stats": []}, "provide nonnegative ticks"),
        (CATALOG, [], {"stats": ["clip_size"]}, "provide nonnegative ticks"),
        (CATALOG, [3000], {"stats": []}, "provide at least one stat"),
        (CATALOG, [3000, 999999], {"stats": ["clip_size"]}, "demo has no tick 999999"),
        (CATALOG, [2147483647], {"stats": ["clip_size"]}, "demo has no tick 2147483647"),
        (CATALOG, [3000], {"stats": ["gravity_scale"], "steam_ids": [12345]},
         "Steam ID 12345 has no selected hero at tick 3000"),
    ],
    ids=[
        "mode_first", "first_bad_stat", "negative_tick", "no_ticks", "no_stats", "unknown_tick",
        "largest_tick", "unknown_steam_id",
    ],
)  # fmt: skip
def test_order_of_errors(short, directory, ticks, kwargs, message):
    with pytest.raises(ValueError) as raised:
        short._calculate_hero_stats(directory, ticks, **kwargs)
    assert str(raised.value) == message


def test_a_bad_catalog_is_reported_before_the_empty_stat_list(short):
    with pytest.raises(ValueError) as raised:
        short._calculate_hero_stats(MISSING, [-1], stats=[])
    assert str(raised.value) == "No such file or directory (os error 2)"


def test_filters(short):
    everyone = calculate(short)["values"]
    assert len(everyone) == 12
    steam_ids = [row["steam_id"] for row in everyone]
    hero_ids = [row["hero_id"] for row in everyone]
    assert steam_ids == sorted(steam_ids)

    assert calculate(short, steam_ids=[])["values"] == []
    assert calculate(short, heroes=[999999])["values"] == []
    picked = calculate(short, steam_ids=[steam_ids[3], steam_ids[1]], heroes=None)["values"]
    assert [row["steam_id"] for row in picked] == [steam_ids[1], steam_ids[3]]
    by_hero = calculate(short, heroes=[hero_ids[5]])["values"]
    assert [row["steam_id"] for row in by_hero] == [steam_ids[5]]

    # A listed player whose hero the hero filter leaves out is not selected.
    with pytest.raises(ValueError) as raised:
        calculate(short, steam_ids=[steam_ids[0]], heroes=[hero_ids[1]])
    assert str(raised.value) == f"Steam ID {steam_ids[0]} has no selected hero at tick 3000"


def test_rows_sorted_with_contributions_and_metadata(short):
    result = calculate(short, ticks=[6000, 3000, 6000], stats=["gravity_scale"], explain=True)
    assert list(result) == ["values", "contributions", "metadata"]
    rows = result["values"]
    assert [row["tick"] for row in rows] == [3000] * 12 + [6000] * 12
    assert {row["value"] for row in rows} == {1.0}
    assert rows[0] == {
        "mode": "current",
        "tick": 3000,
        "steam_id": rows[0]["steam_id"],
        "hero_id": rows[0]["hero_id"],
        "stat": "gravity_scale",
        "value": 1.0,
        "unit": "multiplier",
        "ruleset": "gravity_scale.v1",
        "status": "calculated",
        "diagnostic": None,
    }
    # Contributions keep the order they were recorded in: tick, then player by slot.
    assert len(result["contributions"]) == 24
    assert result["contributions"][0] == {
        "mode": "current",
        "tick": 3000,
        "steam_id": result["contributions"][0]["steam_id"],
        "hero_id": result["contributions"][0]["hero_id"],
        "stat": "gravity_scale",
        "input": "gravity_scale",
        "kind": "base",
        "value": 1.0,
        "source": "replay/player_pawn",
        "definition_path": "m_flGravityScale",
        "modifier_serial": None,
    }
    assert result["metadata"] == {
        "mode": "current",
        "data_version": "6100",
        "snapshot_version": "6100",
        "source_commit": "f0e1d2c",
        "rulesets": [
            {"stat": "gravity_scale", "id": "gravity_scale.v1", "version": 1,
             "documented_on": "2026-09-27"},
        ],
    }  # fmt: skip
    assert calculate(short, stats=["gravity_scale"])["contributions"] == []


def test_strict_failure_and_unresolved_rows(short):
    with pytest.raises(ValueError) as raised:
        calculate(short, stats=["gravity_scale"], mode="baseline")
    rows = calculate(short, stats=["gravity_scale"], mode="baseline", strict=False)["values"]
    assert len(rows) == 12
    assert {(row["mode"], row["value"], row["status"]) for row in rows} == {
        ("baseline", None, "unresolved")
    }
    messages = []
    for row in rows:
        message = (
            f"tick 3000 player {row['steam_id']} hero {row['hero_id']} gravity_scale: "
            "baseline gravity scale is unavailable: the replay records only the current pawn value"
        )
        messages.append(message)
        # The notes of baseline mode follow the message: the modifiers that belong to no
        # ability have no known role.
        assert row["diagnostic"].startswith(message + "; unmapped inputs: baseline excludes ")
        assert row["diagnostic"].endswith("; its passive or active role is unknown")
    # Strict mode fails on the first player in slot order, without the notes.
    assert str(raised.value) in messages


def test_every_stat_is_calculated_for_some_player(short):
    rows = calculate(short, ticks=[7000, 3000], stats=list(reversed(STATS)), strict=False)["values"]
    assert len(rows) == 2 * 12 * len(STATS)
    assert {row["stat"] for row in rows if row["status"] == "calculated"} == set(STATS)
    keys = [(row["tick"], row["steam_id"], row["hero_id"], STATS.index(row["stat"])) for row in rows]
    assert keys == sorted(keys)
    assert {row["ruleset"] for row in rows} == {f"{stat}.v1" for stat in STATS}
    for row in rows:
        assert (row["value"] is None) == (row["status"] == "unresolved")
        assert (row["diagnostic"] is None) == (row["status"] == "calculated")


def test_explain_trail_of_clip_size(short):
    abilities = json.loads((CATALOG / "abilities.json").read_text())["records"]
    clip = {r["record_key"]: r["definition"]["m_mapWeaponInfos"]["primary"]["m_iClipSize"]
            for r in abilities if r["record_key"].startswith("weapon_")}  # fmt: skip
    result = calculate(short, stats=["clip_size"], explain=True)
    plain = 0
    for row in result["values"]:
        weapon = f"weapon_{row['hero_id']}"
        trail = [c for c in result["contributions"] if c["steam_id"] == row["steam_id"]]
        assert trail[0] == {
            "mode": "current",
            "tick": 3000,
            "steam_id": row["steam_id"],
            "hero_id": row["hero_id"],
            "stat": "clip_size",
            "input": "clip_size",
            "kind": "base",
            "value": float(clip[weapon]),
            "source": weapon,
            "definition_path": f"abilities/{weapon}/m_mapWeaponInfos/primary/m_iClipSize",
            "modifier_serial": None,
        }
        assert {c["input"] for c in trail} == {"clip_size"}
        if len(trail) == 1:  # nothing but the weapon's own clip
            plain += 1
            assert row["value"] == clip[weapon]
    assert plain > 0
