"""The message datasets chat, item purchases, flex slots, mid boss and street-brawl rounds of a
forge match, row for row against what the forge scripted (its facts), and the street-brawl
refusal on other game modes."""

import json

import polars as pl
import pytest

import demo_files
from test_datasets import cached
from vesk._vesk import Demo, NotStreetBrawlError

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)

SCHEMAS = {
    "chat": [("tick", pl.Int32), ("hero_id", pl.Int64), ("text", pl.String),
             ("chat_type", pl.String)],
    "_item_purchases": [("tick", pl.Int32), ("steam_id", pl.UInt64), ("hero_id", pl.Int64),
                        ("ability_id", pl.UInt32), ("change", pl.String)],
    "flex_slots": [("tick", pl.Int32), ("team_num", pl.Int32)],
    "mid_boss": [("tick", pl.Int32), ("team_num", pl.Int32), ("event", pl.String)],
    "street_brawl_rounds": [("round", pl.Int32), ("tick", pl.Int32), ("winning_team", pl.Int32),
                            ("amber_score", pl.Int32), ("sapphire_score", pl.Int32)],
}  # fmt: skip


def forge_match(directory, *mode):
    path = directory / "match.dem"
    facts = directory / "facts.json"
    demo_files.forge("match", "--size", "short", *mode, "-o", path, "--facts", facts)
    return path, json.loads(facts.read_text())


@pytest.fixture(scope="module")
def normal(tmp_path_factory):
    return forge_match(tmp_path_factory.mktemp("normal"))


@pytest.fixture(scope="module")
def brawl(tmp_path_factory):
    return forge_match(tmp_path_factory.mktemp("brawl"), "--mode", "street_brawl")


def scripted_rows(facts):
    """Each dataset's rows as the script played them."""
    players = {p["slot"]: p for p in facts["players"]}
    return {
        "chat": [
            (c["tick"], players[c["slot"]]["hero_id"], c["text"],
             "all" if c["all_chat"] else "team")
            for c in facts["chat"]
        ],
        "_item_purchases": [
            (c["tick"], players[c["slot"]]["steam_id"], players[c["slot"]]["hero_id"],
             c["ability_id"], c["change"])
            for c in facts["item_changes"]
        ],
        "flex_slots": [(f["tick"], f["team"]) for f in facts["flex_unlocks"]],
        "mid_boss": [(e["tick"], e["team"], e["event"]) for e in facts["mid_boss_events"]],
        "street_brawl_rounds": [
            (n, r["tick"], r["winning_team"], r["amber_score"], r["sapphire_score"])
            for n, r in enumerate(facts["rounds"], start=1)
        ],
    }  # fmt: skip


def check_frames(path, facts, names):
    demo = Demo(str(path), preload=False)
    expected = scripted_rows(facts)
    for name in names:
        frame = getattr(demo, name)
        assert list(frame.schema.items()) == SCHEMAS[name], name
        assert frame.rows() == expected[name], name
        assert frame.height > 0, name
        assert all(frame[c].null_count() == 0 for c in frame.columns), name


def test_frames_equal_the_script(normal):
    path, facts = normal
    assert {c["change"] for c in facts["item_changes"]} == {
        "purchased", "upgraded", "sold", "swapped", "leveled_up", "failure"
    }  # fmt: skip
    assert {c["all_chat"] for c in facts["chat"]} == {True, False}
    check_frames(path, facts, ["chat", "_item_purchases", "flex_slots", "mid_boss"])


def test_street_brawl_frames_equal_the_script(brawl):
    path, facts = brawl
    assert facts["game_mode"] == 4
    check_frames(path, facts, list(SCHEMAS))


def test_street_brawl_datasets_refuse_other_game_modes(normal, tmp_path):
    path = tmp_path / "match.dem"
    path.write_bytes(normal[0].read_bytes())
    demo = Demo(str(path), preload=False)
    for read in (
        lambda: demo.street_brawl_rounds,
        lambda: demo.street_brawl_ticks,
        lambda: demo.load("chat", "street_brawl_rounds"),
    ):
        with pytest.raises(NotStreetBrawlError) as raised:
            read()
        assert str(raised.value) == (
            "Street brawl datasets are only available for street brawl demos (game_mode=4)"
        )
    assert not cached(demo, path, "chat")
