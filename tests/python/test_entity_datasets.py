"""Entity datasets of forge matches against what their script set."""

import json
from collections import Counter

import polars as pl
import pytest

import demo_files
import vesk
from vesk._vesk import Demo

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)

SCHEMAS = {
    "objectives": [
        ("tick", pl.Int32), ("objective_type", pl.String), ("team_num", pl.Int64),
        ("lane", pl.Int64), ("health", pl.Int64), ("max_health", pl.Int64), ("phase", pl.Int64),
        ("x", pl.Float32), ("y", pl.Float32), ("z", pl.Float32), ("entity_id", pl.Int32),
    ],
    "neutrals": [
        ("tick", pl.Int32), ("team_num", pl.Int64), ("health", pl.Int64),
        ("max_health", pl.Int64), ("x", pl.Float32), ("y", pl.Float32), ("z", pl.Float32),
        ("entity_id", pl.Int32),
    ],
    "breakables": [
        ("tick", pl.Int32), ("event", pl.String), ("entity_id", pl.Int32),
        ("entity_serial", pl.UInt32), ("subclass_id", pl.UInt32), ("subclass_name", pl.String),
        ("team_num", pl.Int64), ("x", pl.Float32), ("y", pl.Float32), ("z", pl.Float32),
    ],
    "ability_ticks": [
        ("tick", pl.Int32), ("hero_id", pl.Int64), ("ability_id", pl.UInt32), ("slot", pl.Int32),
        ("cooldown_start", pl.Float32), ("cooldown_end", pl.Float32),
        ("remaining_charges", pl.Int32), ("charge_recharge_start", pl.Float32),
        ("charge_recharge_end", pl.Float32),
    ],
    "sinners_sacrifice": [
        ("tick", pl.Int32), ("event", pl.String), ("entity_id", pl.Int32),
        ("entity_serial", pl.UInt32), ("attacker_hero_id", pl.Int64), ("damage", pl.Int32),
        ("health", pl.Int64), ("max_health", pl.Int64), ("team_num", pl.Int64),
        ("x", pl.Float32), ("y", pl.Float32), ("z", pl.Float32),
    ],
    "rift": [
        ("rift_num", pl.Int32), ("announce_tick", pl.Int32), ("active_tick", pl.Int32),
        ("capture_tick", pl.Int32), ("expire_tick", pl.Int32), ("winning_team", pl.Int32),
        ("lane", pl.Int64), ("x", pl.Float32), ("y", pl.Float32), ("z", pl.Float32),
    ],
}  # fmt: skip
NAMES = {401: "crate", 402: "barrel"}
# Positions go over the wire as cells and 15-bit offsets within 512 units.
POSITION_STEP = 512 / 32767


@pytest.fixture(scope="module")
def short_match(tmp_path_factory):
    folder = tmp_path_factory.mktemp("short")
    path, facts = folder / "short.dem", folder / "facts.json"
    demo_files.forge("match", "--size", "short", "--seed", "3", "-o", path, "--facts", facts)
    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(vesk, "breakable_names", lambda: dict(NAMES))
        demo = Demo(str(path), preload=False)
        demo.load(*SCHEMAS, "ability_upgrades")
    return demo, json.loads(facts.read_text())


def rows(frame, columns):
    return sorted(zip(*(frame[c].to_list() for c in columns)))


def assert_positions(frame, facts, key):
    by_key = {key(f): f for f in facts}
    for row in frame.iter_rows(named=True):
        fact = by_key[(row["tick"], row["entity_id"])]
        for axis in "xyz":
            assert abs(row[axis] - fact[axis]) <= POSITION_STEP, (row, fact)


def test_schemas(short_match):
    demo, _ = short_match
    for name, schema in SCHEMAS.items():
        frame = getattr(demo, name)
        assert list(frame.schema.items()) == schema, name
        nullable = {"announce_tick", "capture_tick", "expire_tick", "winning_team"}
        for column in frame.columns:
            if name != "rift" or column not in nullable:
                assert frame[column].null_count() == 0, (name, column)
    assert demo.ability_ticks.height > 0


def test_objectives_follow_the_scripted_health_and_phase_steps(short_match):
    demo, facts = short_match
    frame = demo.objectives
    scripted = facts["objectives"]
    columns = ["tick", "entity_id", "objective_type", "team_num", "lane", "health",
               "max_health", "phase"]  # fmt: skip
    assert rows(frame, columns) == sorted(
        (f["tick"], f["entity"], f["kind"], f["team"], f["lane"], f["health"], f["max_health"],
         f["phase"])
        for f in scripted
    )  # fmt: skip
    assert_positions(frame, scripted, lambda f: (f["tick"], f["entity"]))
    # The script's phase change without a health change is a row of its own; its walker's team
    # change is none.
    kinds = set(frame["objective_type"])
    assert kinds == {"walker", "patron", "barracks", "shrine", "mid_boss"}
    assert 2 in frame.filter(pl.col("objective_type") == "patron")["phase"].to_list()


def test_neutrals_follow_their_spawns_and_hits(short_match):
    demo, facts = short_match
    frame = demo.neutrals
    scripted = facts["neutrals"]
    columns = ["tick", "entity_id", "team_num", "health", "max_health"]
    assert rows(frame, columns) == sorted(
        (f["tick"], f["entity"], f["team"], f["health"], f["max_health"]) for f in scripted
    )
    assert_positions(frame, scripted, lambda f: (f["tick"], f["entity"]))


def test_breakables_are_the_props_the_script_broke(short_match):
    demo, facts = short_match
    frame = demo.breakables
    scripted = facts["broken_props"]
    assert scripted, "the short match breaks props"
    expected = sorted(
        (f["tick"], f["entity"], f["serial"], f["subclass"], NAMES.get(f["subclass"],
         "BREAKABLE_NOT_FOUND"), f["team"])
        for f in scripted
    )  # fmt: skip
    columns = ["tick", "entity_id", "entity_serial", "subclass_id", "subclass_name", "team_num"]
    # Already in (tick, index, serial) order.
    assert list(zip(*(frame[c].to_list() for c in columns))) == expected
    assert set(frame["event"]) == {"broken"}
    assert_positions(frame, scripted, lambda f: (f["tick"], f["entity"]))


def test_sinners_sacrifice_rows_are_the_scripted_ones(short_match):
    demo, facts = short_match
    frame = demo.sinners_sacrifice
    scripted = facts["sinners_sacrifice"]
    columns = ["tick", "event", "entity_id", "entity_serial", "attacker_hero_id", "damage",
               "health", "max_health", "team_num"]  # fmt: skip
    assert rows(frame, columns) == sorted(
        (f["tick"], f["kind"], f["entity"], f["serial"], f["attacker_hero"], f["damage"],
         f["health"], f["max_health"], f["team"])
        for f in scripted
    )  # fmt: skip
    assert_positions(frame, scripted, lambda f: (f["tick"], f["entity"]))
    # Hits without a message are written once the next tick is visited, before its rows.
    assert frame["tick"].is_sorted()
    # The script covers: a machine asleep until the game starts, a machine coming back with a
    # new serial, resets, hits from heroes, from troopers (attacker 0) and without a message,
    # two messages on one machine in a tick, and machines losing health together in one tick.
    spawned = [f for f in scripted if f["kind"] == "spawned"]
    assert any(f["tick"] > 0 for f in spawned) and any(f["serial"] > 1 for f in spawned)
    assert any(f["kind"] == "reset" for f in scripted)
    hits = [(f["tick"], f["entity"]) for f in scripted if f["kind"] == "hit"]
    assert {f["attacker_hero"] != 0 for f in scripted if f["kind"] == "hit"} == {True, False}
    assert len(hits) > len(set(hits))
    assert max(Counter(tick for tick, _ in set(hits)).values()) > 1


def test_rifts_are_the_scripted_ones(short_match):
    demo, facts = short_match
    frame = demo.rift
    scripted = facts["rifts"]
    assert {r["lane"] for r in scripted} == {0, 1, 6}
    assert any(r["announce"] < 0 for r in scripted) and any(r["expire"] >= 0 for r in scripted)

    def tick(value):
        return None if value < 0 else value

    expected = [
        (n, tick(r["announce"]), r["active"], tick(r["capture"]), tick(r["expire"]),
         tick(r["winner"]), r["lane"], r["x"], r["y"], r["z"])
        for n, r in enumerate(scripted, start=1)
    ]  # fmt: skip
    assert list(frame.iter_rows()) == expected


def test_street_brawl_ticks_follow_the_scripted_rounds(tmp_path):
    path, facts_path = tmp_path / "brawl.dem", tmp_path / "facts.json"
    demo_files.forge("match", "--size", "short", "--mode", "street_brawl", "--seed", "2",
                     "-o", path, "--facts", facts_path)  # fmt: skip
    facts = json.loads(facts_path.read_text())
    frame = Demo(str(path), preload=False).street_brawl_ticks
    start, over, rounds = facts["game_start_tick"], facts["game_over_tick"], facts["rounds"]
    assert len(rounds) >= 2
    ticks = frame["tick"].to_list()
    assert ticks == list(range(ticks[0], ticks[-1] + 1)) and ticks[0] == 0  # one row per tick
    expected = []
    for t in ticks:
        done = [r for r in rounds if r["tick"] <= t]
        later = [r["tick"] for r in rounds if r["tick"] > t]
        last = done[-1] if done else {"amber_score": 0, "sapphire_score": 0}
        next_state = start if t < start else (later[0] if later else over)
        countdown = 0 if start <= t < rounds[0]["tick"] else 10
        expected.append((t, len(done) + 1, last["amber_score"], last["sapphire_score"], countdown,
                         next_state / 64))  # fmt: skip
    columns = ["tick", "round", "amber_score", "sapphire_score", "buy_countdown", "next_state_time"]
    assert list(zip(*(frame[c].to_list() for c in columns))) == expected
    # The state is the same between the script's changes: buy, combat from the start, buy again
    # from the first round on.
    states = frame["state"].to_list()
    assert states[0] == states[rounds[0]["tick"]] != states[start]


def test_ability_ticks_and_upgrades_follow_the_scripted_cooldowns_and_tiers(short_match):
    demo, facts = short_match
    frame = demo.ability_ticks
    columns = ["tick", "hero_id", "ability_id", "cooldown_start", "cooldown_end",
               "remaining_charges"]  # fmt: skip
    assert rows(frame, columns) == sorted(
        (a["tick"], a["hero"], a["ability_id"], a["cooldown_start"], a["cooldown_end"],
         a["charges"])
        for a in facts["ability_cooldowns"]
    )  # fmt: skip
    upgrades = demo.ability_upgrades
    scripted = facts["ability_upgrades"]
    assert {a["tier"] for a in scripted} == {0, 1, 2}
    assert rows(upgrades, ["tick", "hero_id", "ability_id", "tier"]) == sorted(
        (a["tick"], a["hero"], a["ability_id"], a["tier"]) for a in scripted
    )
