"""Demo._imbues on a forged match: the bindings its script imbued, with the catalog that matches."""

import json
import pathlib

import pytest

import demo_files
from vesk._vesk import Demo

CATALOG = pathlib.Path(__file__).resolve().parents[1] / "data" / "hero_catalog"
MISSING = str(CATALOG / "missing")
IMBUED = "EApplyFilter_OnlyIfImbued"
MISSING_RECORD = "imbue is recorded; catalog source or target is missing"
TICKS = [7600, 4000]

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)


@pytest.fixture(scope="module")
def short(tmp_path_factory):
    folder = tmp_path_factory.mktemp("imbues")
    path, facts = folder / "short.dem", folder / "facts.json"
    demo_files.forge("match", "--size", "short", "--seed", "1", "-o", path, "--facts", facts)
    return Demo(str(path)), json.loads(facts.read_text())


def test_signature():
    assert Demo._imbues.__text_signature__ == "($self, directory, ticks, *, steam_ids=None)"
    assert Demo._imbues.__doc__ is None


@pytest.mark.parametrize(
    ("args", "kwargs", "error", "message"),
    [
        ((CATALOG,), {}, TypeError, "missing 1 required positional argument: 'ticks'"),
        ((CATALOG, [3000], [1]), {}, TypeError, "takes 2 positional arguments but 3 were given"),
        ((CATALOG, [3000]), {"heroes": [1]}, TypeError, "unexpected keyword argument 'heroes'"),
        ((3, [3000]), {}, TypeError, "argument 'directory': "),
        ((CATALOG, "3000"), {}, TypeError, "argument 'ticks': "),
        ((CATALOG, (3000.0,)), {}, TypeError, "argument 'ticks': "),
        ((CATALOG, [2**31]), {}, OverflowError, "."),
        ((CATALOG, [3000]), {"steam_ids": "11"}, TypeError, "argument 'steam_ids': "),
        ((CATALOG, [3000]), {"steam_ids": 11}, TypeError, "argument 'steam_ids': "),
        ((CATALOG, [3000]), {"steam_ids": [-1]}, OverflowError, "."),
        # Conversions run in argument order, before any work.
        ((3, "3000"), {"steam_ids": "11"}, TypeError, "argument 'directory': "),
        ((MISSING, "3000"), {"steam_ids": "11"}, TypeError, "argument 'ticks': "),
    ],
    ids=[
        "missing_ticks", "too_many_positional", "unknown_keyword", "directory_int", "ticks_str",
        "tick_float", "tick_overflow", "steam_ids_str", "steam_ids_int", "negative_steam_id",
        "directory_first", "ticks_before_steam_ids",
    ],
)  # fmt: skip
def test_argument_conversion_errors(short, args, kwargs, error, message):
    demo, _ = short
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")) as raised:
        demo._imbues(*args, **kwargs)
    assert type(raised.value) is error


@pytest.mark.parametrize(
    ("directory", "ticks", "kwargs", "message"),
    [
        (MISSING, [-1], {}, "No such file or directory (os error 2)"),
        (CATALOG, [3000, -1], {}, "provide nonnegative ticks"),
        (CATALOG, [], {}, "provide nonnegative ticks"),
        (CATALOG, [3000, 999999], {}, "demo has no tick 999999"),
        (CATALOG, [3000], {"steam_ids": [12345]}, "Steam ID 12345 has no hero at tick 3000"),
    ],
    ids=["catalog_first", "negative_tick", "no_ticks", "unknown_tick", "unknown_steam_id"],
)
def test_order_of_errors(short, directory, ticks, kwargs, message):
    demo, _ = short
    with pytest.raises(ValueError) as raised:
        demo._imbues(directory, ticks, **kwargs)
    assert str(raised.value) == message


def catalog_abilities():
    records = json.loads((CATALOG / "abilities.json").read_text())["records"]
    return {r["ability_id"]: r for r in records}


def expected_bindings(facts, tick, steam_ids=None):
    """The (steam id, hero id, item, ability) pairs the script had imbued by `tick`, in the
    result's order: players by Steam id, then pairs by item and ability."""
    players = {p["slot"]: p for p in facts["players"]}
    pairs = set()
    for f in facts["imbuements"]:
        player = players[f["slot"]]
        if f["tick"] <= tick and (steam_ids is None or player["steam_id"] in steam_ids):
            pairs |= {(player["steam_id"], player["hero_id"], f["item_id"], a)
                      for a in f["ability_ids"]}  # fmt: skip
    return sorted(pairs)


def test_the_script_imbues_every_shape(short):
    _, facts = short
    abilities = catalog_abilities()
    imbuements = facts["imbuements"]
    listed = [(f["slot"], f["item_id"], a) for f in imbuements for a in f["ability_ids"]]
    assert len(set(listed)) < len(listed)  # a pair imbued again
    assert any(len(set(f["ability_ids"])) == 2 for f in imbuements)
    assert any(a not in abilities for f in imbuements for a in f["ability_ids"])
    assert any(abilities.get(f["item_id"], {}).get("stat_changes") for f in imbuements)


def test_bindings_and_effects_follow_the_script(short):
    demo, facts = short
    abilities = catalog_abilities()
    result = json.loads(demo._imbues(CATALOG, TICKS))
    assert list(result) == ["bindings", "effects", "metadata"]
    assert result["metadata"] == {
        "data_version": "6100",
        "snapshot_version": "6100",
        "source_commit": "f0e1d2c",
        "rulesets": [],
    }

    expected = []
    for tick in sorted(TICKS):
        for steam_id, hero_id, item, ability in expected_bindings(facts, tick):
            known = item in abilities and ability in abilities
            expected.append({
                "tick": tick, "steam_id": steam_id, "hero_id": hero_id,
                "item_id": item, "item_name": abilities.get(item, {}).get("ability_name"),
                "ability_id": ability, "ability_name": abilities.get(ability, {}).get("ability_name"),
                "status": "recorded" if known else "unresolved",
                "diagnostic": None if known else MISSING_RECORD,
            })  # fmt: skip
    assert result["bindings"] == expected
    assert {b["status"] for b in result["bindings"]} == {"recorded", "unresolved"}

    # Each binding lists its item's imbue-only values (the filter on the value or on the
    # item's ability property), in the record's order.
    effects = []
    for binding in result["bindings"]:
        record = abilities.get(binding["item_id"])
        if record is None:
            continue
        properties = record["definition"].get("m_mapAbilityProperties", {})
        for value in record["stat_changes"]:
            own = properties.get(value.get("property_name"), {}).get("m_eApplyFilter")
            if value.get("apply_filter", own) != IMBUED:
                continue
            stat = value.get("stat")
            effects.append(dict(binding, **{
                "stat": stat, "property_name": value.get("property_name"),
                "value": float(value["value"]),
                "unit": "%" if stat in ("MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE",
                                        "MODIFIER_VALUE_TECH_RANGE_PERCENT") else None,
                "apply_filter": IMBUED, "source": record["record_key"],
                "definition_path": value.get("definition_path", record["definition_path"]),
            }))  # fmt: skip
    assert result["effects"] == effects
    assert {e["unit"] for e in effects} == {"%", None}
    assert any(e["stat"] is None for e in effects)


def test_steam_id_filter(short):
    demo, facts = short
    assert json.loads(demo._imbues(CATALOG, TICKS, steam_ids=[])) == {
        "bindings": [],
        "effects": [],
        "metadata": json.loads(demo._imbues(CATALOG, TICKS))["metadata"],
    }
    owners = sorted({b[0] for b in expected_bindings(facts, max(TICKS))})
    picked = owners[-2:]
    bindings = json.loads(demo._imbues(CATALOG, TICKS, steam_ids=picked[::-1]))["bindings"]
    assert [(b["steam_id"], b["hero_id"], b["item_id"], b["ability_id"])
            for b in bindings if b["tick"] == max(TICKS)] == expected_bindings(
        facts, max(TICKS), picked
    )  # fmt: skip
