"""Demo._calculate_ability_stats on a forged match, with the catalog that matches it."""

import json
import pathlib

import pytest

import demo_files
from vesk._vesk import Demo

CATALOG = pathlib.Path(__file__).resolve().parents[1] / "data" / "hero_catalog"
MISSING = str(CATALOG / "missing")
STATS = ["cooldown_reduction", "item_cooldown_reduction", "duration_bonus", "range_bonus",
         "radius_bonus"]  # fmt: skip

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)


@pytest.fixture(scope="module")
def forged(tmp_path_factory):
    folder = tmp_path_factory.mktemp("ability_stats")
    path, facts = folder / "short.dem", folder / "facts.json"
    demo_files.forge("match", "--size", "short", "--seed", "1", "-o", path, "--facts", facts)
    return Demo(str(path)), json.loads(facts.read_text())


@pytest.fixture(scope="module")
def short(forged):
    return forged[0]


def calculate(demo, ticks=(3000,), **kwargs):
    kwargs.setdefault("stats", ["cooldown_reduction"])
    return json.loads(demo._calculate_ability_stats(CATALOG, list(ticks), **kwargs))


def test_signature():
    assert Demo._calculate_ability_stats.__text_signature__ == (
        '($self, directory, ticks, *, stats, mode="current", steam_ids=None, abilities=None, '
        "include_items=False, explain=False, strict=True)"
    )
    assert Demo._calculate_ability_stats.__doc__ is None


@pytest.mark.parametrize(
    ("args", "kwargs", "error", "message"),
    [
        ((CATALOG, [3000]), {}, TypeError, "missing 1 required keyword-only argument: 'stats'"),
        ((CATALOG, [3000], ["x"]), {}, TypeError, "takes 2 positional arguments but 3 were given"),
        ((CATALOG, [3000]), {"stats": [], "items": 1}, TypeError, "unexpected keyword argument"),
        ((3, [3000]), {"stats": []}, TypeError, "argument 'directory': "),
        ((CATALOG, "3000"), {"stats": []}, TypeError, "argument 'ticks': "),
        ((CATALOG, [2**31]), {"stats": []}, OverflowError, "."),
        ((CATALOG, [3000]), {"stats": "range_bonus"}, TypeError, "argument 'stats': "),
        ((CATALOG, [3000]), {"stats": [4]}, TypeError, "argument 'stats': "),
        ((CATALOG, [3000]), {"stats": [], "mode": None}, TypeError, "argument 'mode': "),
        ((CATALOG, [3000]), {"stats": [], "steam_ids": 7}, TypeError, "argument 'steam_ids': "),
        ((CATALOG, [3000]), {"stats": [], "abilities": "1001"}, TypeError,
         "argument 'abilities': "),
        ((CATALOG, [3000]), {"stats": [], "abilities": 1001}, TypeError,
         "argument 'abilities': "),
        ((CATALOG, [3000]), {"stats": [], "abilities": [1.0]}, TypeError,
         "argument 'abilities': "),
        ((CATALOG, [3000]), {"stats": [], "abilities": [2**32]}, OverflowError, "."),
        ((CATALOG, [3000]), {"stats": [], "include_items": 1}, TypeError,
         "argument 'include_items': "),
        ((CATALOG, [3000]), {"stats": [], "explain": None}, TypeError, "argument 'explain': "),
        ((CATALOG, [3000]), {"stats": [], "strict": "yes"}, TypeError, "argument 'strict': "),
    ],
    ids=[
        "missing_stats", "too_many_positional", "unknown_keyword", "directory_int", "ticks_str",
        "tick_overflow", "stats_str", "stat_int", "mode_none", "steam_ids_int", "abilities_str",
        "abilities_int", "ability_float", "ability_overflow", "include_items_int", "explain_none",
        "strict_str",
    ],
)  # fmt: skip
def test_argument_conversion_errors(short, args, kwargs, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")) as raised:
        short._calculate_ability_stats(*args, **kwargs)
    assert type(raised.value) is error


@pytest.mark.parametrize(
    ("directory", "ticks", "kwargs", "message"),
    [
        (MISSING, [-1], {"stats": ["nope"], "mode": "Baseline"},
         "unsupported stat mode Baseline; use current or baseline"),
        (MISSING, [-1], {"stats": ["range_bonus", "Cooldown_Reduction", "bad"]},
         "unsupported ability stat Cooldown_Reduction"),
        (MISSING, [-1], {"stats": []}, "No such file or directory (os error 2)"),
        (CATALOG, [], {"stats": []}, "provide nonnegative ticks"),
        (CATALOG, [3000, -1], {"stats": ["range_bonus"]}, "provide nonnegative ticks"),
        (CATALOG, [3000], {"stats": []}, "provide at least one ability stat"),
        (CATALOG, [3000, 999999], {"stats": ["range_bonus"]}, "demo has no tick 999999"),
        (CATALOG, [3000], {"stats": ["range_bonus"], "steam_ids": [0]},
         "Steam ID 0 has no hero at tick 3000"),
        (CATALOG, [3000], {"stats": ["range_bonus"], "abilities": [424242]},
         "ability 424242 is not owned by a selected player"),
    ],
    ids=[
        "mode_first", "first_bad_stat", "catalog", "no_ticks_before_no_stats", "negative_tick",
        "no_stats", "unknown_tick", "steam_id_zero", "unowned_ability",
    ],
)  # fmt: skip
def test_order_of_errors(short, directory, ticks, kwargs, message):
    with pytest.raises(ValueError) as raised:
        short._calculate_ability_stats(directory, ticks, **kwargs)
    assert str(raised.value) == message


def keys_of(rows):
    return [(row["tick"], row["steam_id"], row["hero_id"], row["ability_id"],
             STATS.index(row["stat"])) for row in rows]  # fmt: skip


def test_rows_for_every_ability_stat(short):
    result = calculate(short, ticks=[7600, 3000, 7600], stats=list(reversed(STATS)),
                       strict=False)  # fmt: skip
    assert list(result) == ["values", "contributions", "metadata"]
    rows = result["values"]
    # Each player's four signature abilities (hero id * 1000 + 1..4), five stats each, in
    # production order: tick, player, ability, stat.
    assert len(rows) == 2 * 12 * 4 * len(STATS)
    assert keys_of(rows) == sorted(keys_of(rows))
    for row in rows:
        assert row["ability_id"] // 1000 == row["hero_id"]
        assert row["ability_name"] == f"ability_{row['hero_id']}_{row['ability_id'] % 1000}"
        assert (row["mode"], row["unit"], row["ruleset"]) == ("current", "%", f"{row['stat']}.v1")
        assert (row["value"] is None) == (row["status"] in ("unresolved", "not_applicable"))
        assert (row["diagnostic"] is None) == (row["status"] in ("calculated", "not_applicable"))
        # A hero ability is no item.
        assert (row["status"] == "not_applicable") == (row["stat"] == "item_cooldown_reduction")
        if row["status"] == "unresolved":
            assert (f"tick {row['tick']} player {row['steam_id']} ability {row['ability_id']} "
                    f"{row['stat']}: ") in row["diagnostic"]
    assert {row["stat"] for row in rows if row["status"] in ("calculated", "partial")} >= {
        "cooldown_reduction", "duration_bonus", "radius_bonus"}
    assert result["contributions"] == []
    assert result["metadata"] == {
        "mode": "current",
        "data_version": "6100",
        "snapshot_version": "6100",
        "source_commit": "f0e1d2c",
        "rulesets": [{"stat": stat, "id": f"{stat}.v1", "version": 1,
                      "documented_on": "2026-09-28"} for stat in STATS],
    }  # fmt: skip


def test_stats_are_sorted_and_deduplicated(short):
    result = calculate(short, stats=["radius_bonus", "cooldown_reduction", "radius_bonus"],
                       strict=False)  # fmt: skip
    stats = [row["stat"] for row in result["values"]]
    assert stats == ["cooldown_reduction", "radius_bonus"] * (len(stats) // 2)
    assert [r["id"] for r in result["metadata"]["rulesets"]] == [
        "cooldown_reduction.v1", "radius_bonus.v1"]


def test_filters(short):
    everyone = calculate(short, strict=False)["values"]
    steam_ids = sorted({row["steam_id"] for row in everyone})
    assert len(steam_ids) == 12
    picked = calculate(short, steam_ids=[steam_ids[4], steam_ids[2]], strict=False)["values"]
    assert sorted({row["steam_id"] for row in picked}) == [steam_ids[2], steam_ids[4]]
    assert calculate(short, steam_ids=[])["values"] == []

    # An empty ability filter gives no rows and passes the check; a repeated id is fine.
    assert calculate(short, abilities=[])["values"] == []
    owned = everyone[5]["ability_id"]
    only = calculate(short, abilities=[owned, owned], strict=False)["values"]
    assert {row["ability_id"] for row in only} == {owned}
    assert only == [row for row in everyone if row["ability_id"] == owned]
    # The check runs over the selected players only.
    other = next(row["steam_id"] for row in everyone if row["ability_id"] != owned
                 and owned // 1000 != row["hero_id"])  # fmt: skip
    with pytest.raises(ValueError) as raised:
        calculate(short, steam_ids=[other], abilities=[owned])
    assert str(raised.value) == f"ability {owned} is not owned by a selected player"


def test_baseline_mode_is_written_everywhere(short):
    result = calculate(short, stats=STATS, mode="baseline", explain=True, strict=False)
    assert result["metadata"]["mode"] == "baseline"
    assert result["values"]
    assert {row["mode"] for row in result["values"] + result["contributions"]} == {"baseline"}


def test_bought_items_are_targets(forged):
    demo, facts = forged
    held = {}  # (slot, item) -> bought and not sold before tick 3000
    for change in facts["item_changes"]:
        key = (change["slot"], change["ability_id"])
        if change["tick"] < 3000 and change["change"] in ("purchased", "sold"):
            held[key] = change["change"] == "purchased"
    slot, item = next(key for key, kept in held.items() if kept)
    player = next(p for p in facts["players"] if p["slot"] == slot)
    rows = calculate(demo, stats=STATS, steam_ids=[player["steam_id"]], abilities=[item],
                     strict=False)["values"]  # fmt: skip
    assert [(row["ability_id"], row["ability_name"]) for row in rows] == [
        (item, f"item_{item}")] * len(STATS)
    # An item's own cooldown is changed by item cooldown reduction only.
    assert [row["status"] == "not_applicable" for row in rows] == [True, False, False, False,
                                                                   False]  # fmt: skip

    # Without a filter the items are targets only when asked for.
    def targets(**kwargs):
        return {row["ability_id"] for row in calculate(
            demo, steam_ids=[player["steam_id"]], strict=False, **kwargs)["values"]}

    signature = {player["hero_id"] * 1000 + k for k in range(1, 5)}
    assert targets() == signature
    assert item in targets(include_items=True) - signature


# The forge's network stat types of the ability stats that reach whole abilities
# (tools/forge/lib/match_dynamic_values.cpp): the range values overlap and item cooldowns reach
# no hero ability.
ULTIMATE_COOLDOWN = 62
REACHING_TYPES = {61: "cooldown_reduction", ULTIMATE_COOLDOWN: "cooldown_reduction",
                  64: "duration_bonus", 66: "radius_bonus"}  # fmt: skip


def live_dynamic_values(facts, hero_id, tick):
    """The hero's dynamic ability values at the tick, by list index, as the script left them."""
    values = []
    for event in facts["dynamic_values"]:
        if event["hero_id"] != hero_id or event["tick"] > tick:
            continue
        if event["event"] == "added":
            values.insert(event["index"], event)
        elif event["event"] == "changed":
            values[event["index"]] = event
        else:
            del values[event["index"]]
    return values


def test_dynamic_values_reach_the_scripted_abilities(forged):
    demo, facts = forged
    if "dynamic_values" not in facts:
        pytest.skip("this forge scripts no dynamic ability values")
    checked = 0
    for tick in (3000, 5000):
        result = calculate(demo, ticks=[tick], stats=STATS, explain=True, strict=False)
        for hero_id in {row["hero_id"] for row in result["values"]}:
            for index, value in enumerate(live_dynamic_values(facts, hero_id, tick)):
                stat = REACHING_TYPES.get(value["value_type"])
                if stat is None:
                    continue
                path = f"m_PlayerDataGlobal.m_vecDynamicAbilityValues.{index}.m_flValue"
                reached = {c["ability_id"] for c in result["contributions"]
                           if c["hero_id"] == hero_id and c["definition_path"] == path
                           and c["stat"] == stat and c["included"]
                           and c["value"] == value["value"]}  # fmt: skip
                owned = {hero_id * 1000 + k for k in range(1, 5)}
                if value["value_type"] == ULTIMATE_COOLDOWN:
                    expected = {hero_id * 1000 + 4}
                elif value["imbued_abilities"]:
                    expected = owned & set(value["imbued_abilities"])
                else:
                    expected = owned
                assert reached == expected, (tick, hero_id, value)
                checked += 1
    assert checked > 0
