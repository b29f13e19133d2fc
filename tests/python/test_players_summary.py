"""`Demo.players`, `banned_heroes`, the game-over facts and `summary()` on scenario replays."""

import inspect
import json

import polars as pl
import pytest

import demo_files
import vesk
from vesk._vesk import Demo, DemoMessageError

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)

CONTROLLER = "CCitadelPlayerController"
STEAM_A = 76561198000000011
STEAM_B = 76561198000000022


def controller_fields():
    global_data = [("HeroID_t", "m_nHeroID"), ("uint32", "m_unPackedRank")]
    return [
        {"type": "uint64", "name": "m_steamID", "encoder": "fixed64"},
        {"type": "char[128]", "name": "m_iszPlayerName"},
        {"type": "uint8", "name": "m_iTeamNum"},
        {"type": "int32", "name": "m_nOriginalLaneAssignment"},
    ] + [{"type": t, "name": n, "send_node": "m_PlayerDataGlobal"} for t, n in global_data]


def controller(index, steam_id, name, hero, team=2, lane=1, rank=0):
    values = {
        "m_steamID": steam_id,
        "m_iszPlayerName": name,
        "m_iTeamNum": team,
        "m_nOriginalLaneAssignment": lane,
        "m_PlayerDataGlobal.m_nHeroID": hero,
        "m_PlayerDataGlobal.m_unPackedRank": rank,
    }
    return {"index": index, "class": CONTROLLER, "serial": 1, "values": values}


def message(tick, message_id, fields):
    return {"tick": tick, "user_messages": [{"id": message_id, "payload": {"proto": fields}}]}


def game_over(tick, team=None):
    return message(tick, 346, [] if team is None else [{"tag": 1, "uint": team}])


def banned(tick, ids):
    return message(tick, 366, [{"tag": 1, "uint": i} for i in ids])


def post_match(tick, match_info):
    """A PostMatchDetails message whose metadata holds `match_info` (a list of fields)."""
    return message(tick, 316, [{"tag": 1, "message": [{"tag": 2, "message": match_info}]}])


def metadata_player(account, slot, hero, last_hits, stats):
    fields = [{"tag": 1, "uint": account}, {"tag": 2, "uint": slot}]
    fields += [{"tag": 5, "message": s} for s in stats]
    fields += [{"tag": 12, "uint": hero}, {"tag": 13, "uint": last_hits}]
    return {"tag": 4, "message": fields}


def stats_entry(time, kills, gold):
    """A stats entry with its kills and gold-source entries (source, gold)."""
    fields = [{"tag": 1, "uint": time}, {"tag": 14, "uint": kills}]
    fields += [
        {"tag": 40, "message": [{"tag": 1, "uint": source}, {"tag": 4, "uint": amount}]}
        for source, amount in gold
    ]
    return fields


def damage_matrix(times, dealer_slot, target_slot, values, stat_type, name):
    target = [{"tag": 1, "uint": target_slot}] + [{"tag": 2, "uint": v} for v in values]
    source = [{"tag": 2, "message": target}, {"tag": 1, "uint": 0}]
    dealer = [{"tag": 1, "uint": dealer_slot}, {"tag": 2, "message": source}]
    details = [{"tag": 1, "uint": stat_type}, {"tag": 2, "string": name}]
    fields = [{"tag": 1, "message": dealer}] + [{"tag": 2, "uint": t} for t in times]
    return {"tag": 13, "message": fields + [{"tag": 3, "message": details}]}


# Two players: A (slot 0 in the metadata, hero 7) and B (slot 3, hero 9); a third controller
# without a Steam ID.
MATCH_INFO = [
    metadata_player(STEAM_A & 0xFFFFFFFF, 0, 7, 40, [stats_entry(60, 1, [(1, 300)])]),
    metadata_player(STEAM_B & 0xFFFFFFFF, 3, 9, 12, [stats_entry(60, 0, [(2, 150), (14, 5)])]),
    # An objective: id 3, team 16, destroyed at 900 s.
    {"tag": 11, "message": [
        {"tag": 9, "uint": 3}, {"tag": 10, "uint": 16}, {"tag": 2, "uint": 900}
    ]},
    damage_matrix([60, 120, 180], 3, 0, [5, 9], 1, "regen_pack"),
]


def scenario(events):
    return {
        "serializers": [{"name": CONTROLLER, "fields": controller_fields()}],
        "classes": [{"name": CONTROLLER}],
        "ticks": [
            {
                "tick": 0,
                "create": [
                    controller(1, STEAM_A, "Ann", 7, rank=42),
                    controller(2, 0, "nobody", 3),
                    controller(4, STEAM_B, "B\u00f6b", 9, team=3, lane=6),
                ],
            }
        ]
        + events
        + [{"tick": 200}],
    }


@pytest.fixture
def make_demo(tmp_path):
    def make(events, name="match.dem"):
        path = demo_files.forge_scenario(scenario(events), tmp_path / name)
        return Demo(str(path), preload=False)

    return make


PLAYERS = pl.DataFrame(
    {
        "player_name": ["Ann", "B\u00f6b"],
        "steam_id": [STEAM_A, STEAM_B],
        "hero_id": [7, 9],
        "team_num": [2, 3],
        "start_lane": [1, 6],
        "rank": [42, 0],
    },
    schema={
        "player_name": pl.String,
        "steam_id": pl.UInt64,
        "hero_id": pl.Int64,
        "team_num": pl.Int64,
        "start_lane": pl.Int64,
        "rank": pl.Int64,
    },
)


def test_players_and_the_last_game_over(make_demo):
    demo = make_demo([game_over(50), game_over(80, team=3)])
    assert (demo.game_over_tick, demo.winning_team_num) == (80, 3)
    first = demo.players
    assert first.equals(PLAYERS)
    assert first.schema == PLAYERS.schema
    second = demo.players
    assert second is not first and second.equals(first)


def test_a_dataset_pass_that_ran_first_keeps_the_first_game_over(tmp_path, monkeypatch):
    monkeypatch.setattr(vesk, "hero_names", lambda: {5: "Five"})
    path = demo_files.forge_scenario(
        scenario([banned(10, [5]), game_over(50, team=2), game_over(80, team=3)]),
        tmp_path / "two.dem",
    )
    # preload runs the kills, damage and abilities pass during construction.
    preloaded = Demo(str(path))
    assert (preloaded.game_over_tick, preloaded.winning_team_num) == (50, 2)
    scanned = Demo(str(path), preload=False)
    assert (scanned.game_over_tick, scanned.winning_team_num) == (80, 3)
    for demo in (preloaded, scanned):
        assert demo.banned_heroes["hero_id"].to_list() == [5]


@pytest.mark.parametrize(
    ("events", "facts"),
    [
        ([game_over(50)], (50, 0)),
        ([], (None, None)),
        # An undecodable payload is skipped.
        ([game_over(40, team=2), message(60, 346, [{"tag": 1, "hex": "00"}])], (40, 2)),
    ],
    ids=["no-winning-team", "no-game-over", "broken-later-message"],
)
def test_game_over_facts(make_demo, events, facts):
    demo = make_demo(events)
    assert (demo.game_over_tick, demo.winning_team_num) == facts
    # Without a game over, the players come from the end of the demo.
    assert demo.players.equals(PLAYERS)


def test_banned_heroes_ask_for_names_each_time(make_demo, monkeypatch):
    demo = make_demo([banned(10, [5, 9]), banned(20, [5])])
    calls = []

    def names():
        calls.append(1)
        return {5: "Five", 9: "Nine"} if len(calls) == 1 else {5: "Five"}

    monkeypatch.setattr(vesk, "hero_names", names)
    expected = pl.DataFrame({"hero_id": [5, 9, 5], "hero_name": ["Five", "Nine", "Five"]})
    assert demo.banned_heroes.equals(expected)
    assert demo.banned_heroes["hero_name"].to_list() == ["Five", "HERO_NOT_FOUND", "Five"]
    assert len(calls) == 2


def test_no_bans_make_no_call(make_demo, monkeypatch):
    demo = make_demo([game_over(50)])

    def broken():
        raise AssertionError("hero_names was called")

    monkeypatch.setattr(vesk, "hero_names", broken)
    frame = demo.banned_heroes
    assert frame.columns == ["hero_id", "hero_name"]
    assert frame.dtypes == [pl.Int64, pl.String]
    assert frame.height == 0


@pytest.mark.parametrize(
    ("names", "error"),
    [
        (lambda: [(5, "Five")], TypeError),
        (lambda: {5: 5.0}, TypeError),
        (lambda: {"5": "Five"}, TypeError),
        (lambda: {1 << 64: "Five"}, OverflowError),
        (lambda: 1 / 0, ZeroDivisionError),
    ],
    ids=["list", "value-not-str", "key-not-int", "key-too-large", "raises"],
)
def test_hero_names_that_cannot_be_used(make_demo, monkeypatch, names, error):
    demo = make_demo([banned(10, [5])])
    monkeypatch.setattr(vesk, "hero_names", names)
    with pytest.raises(error):
        demo.banned_heroes
    # Nothing is kept: a working catalog afterwards gives the names.
    monkeypatch.setattr(vesk, "hero_names", lambda: {5: "Five"})
    assert demo.banned_heroes["hero_name"].to_list() == ["Five"]


def test_summary_frames(make_demo):
    demo = make_demo([game_over(150), post_match(160, MATCH_INFO), post_match(170, [])])
    first = demo.summary()
    assert list(first) == [
        "snapshots", "last_hits", "objectives", "damage", "healing", "gold_sources"
    ]
    second = demo.summary()
    assert second is not first
    for key in first:
        assert second[key] is not first[key]
        assert second[key].equals(first[key])
    assert first["last_hits"].rows() == [(STEAM_A, 7, 40), (STEAM_B, 9, 12)]
    assert first["snapshots"].select("snapshot_time_s", "steam_id", "kills", "player_gold",
                                     "lane_creep_gold").rows() == [
        (60, STEAM_A, 1, 300, 0),
        (60, STEAM_B, 0, 0, 150),
    ]
    assert first["objectives"].rows() == [(3, 16, 900, None, 0, 0, 0)]
    assert first["damage"].select("dealer_steam_id", "target_hero_id", "sample_time_s", "damage",
                                  "total", "interval_start_s").rows() == [
        (STEAM_B, 7, 120, 5, 5, 60),
        (STEAM_B, 7, 180, 4, 9, 120),
    ]
    assert first["healing"].select("healer_steam_id", "stat_type", "amount").rows() == [
        (STEAM_B, "healing", 5),
        (STEAM_B, "healing", 4),
    ]
    assert first["gold_sources"].select("steam_id", "source_id", "source_name", "gold").rows() == [
        (STEAM_A, 1, "k_ePlayers", 300),
        (STEAM_B, 2, "k_eLaneCreeps", 150),
        (STEAM_B, 14, "unknown_14", 5),
    ]


@pytest.mark.parametrize(
    ("events", "text"),
    [
        ([game_over(150)], "no PostMatchDetails event found in demo"),
        ([message(160, 316, [])], "PostMatchDetails has no match_details bytes"),
        ([message(160, 316, [{"tag": 1, "string": ""}])], "match metadata has no match_info"),
        (
            [post_match(160, [damage_matrix([60, 60], 0, 3, [1], 0, "gun")])],
            "failed to build summary: damage matrix sample times are not strictly increasing",
        ),
    ],
    ids=["no-message", "no-bytes", "empty-bytes", "bad-matrix"],
)
def test_summary_errors_every_call(make_demo, events, text):
    demo = make_demo(events)
    for _ in range(2):
        with pytest.raises(DemoMessageError) as error:
            demo.summary()
        assert error.value.args == (text,)


def test_docstrings_and_signatures():
    assert Demo.summary.__text_signature__ == "($self)"
    assert Demo.summary.__doc__.startswith("Read the recorded ``PostMatchDetails`` message.\n\n")
    assert Demo.summary.__doc__.endswith(
        "Raises ``DemoMessageError`` if the post-match message is absent or invalid."
    )
    assert inspect.getdoc(Demo.players).splitlines()[0] == (
        "Get player information as a Polars DataFrame."
    )
    assert Demo.banned_heroes.__doc__.splitlines()[4] == (
        '- hero_name: The resolved hero name, or ``"HERO_NOT_FOUND"`` for an ID'
    )
    assert Demo.game_over_tick.__doc__.startswith("The tick when the game ended.\n\n")
    assert Demo.winning_team_num.__doc__.startswith("The team number of the winning team.\n\n")


@pytest.fixture(scope="module")
def short_match(tmp_path_factory):
    """A two-minute forge match and the facts the forge wrote for it."""
    folder = tmp_path_factory.mktemp("short")
    path, facts = folder / "short.dem", folder / "facts.json"
    demo_files.forge("match", "--size", "short", "--seed", "7", "-o", path, "--facts", facts)
    return Demo(str(path), preload=False), json.loads(facts.read_text())


def test_short_match_players_and_game_over(short_match):
    demo, facts = short_match
    assert demo.game_over_tick == facts["game_over_tick"]
    assert demo.winning_team_num == facts["winning_team"]
    rows = [
        (p["name"], p["steam_id"], p["hero_id"], p["team"], p["lane"], p["rank"])
        for p in facts["players"]
    ]
    assert demo.players.rows() == rows


def test_short_match_summary(short_match):
    demo, facts = short_match
    frames = demo.summary()
    record = facts["post_match"]
    player = {p["slot"]: (p["steam_id"], p["hero_id"]) for p in facts["players"]}
    assert frames["last_hits"].rows() == [
        (*player[p["slot"]], p["last_hits"]) for p in record["players"]
    ]

    counters = ["kills", "deaths", "assists", "net_worth", "creep_damage", "neutral_damage",
                "boss_damage", "player_damage_taken", "player_healing", "self_healing"]
    # By snapshot time, then in the players' order.
    expected = sorted(
        ((s["time_stamp_s"], *player[p["slot"]], *(s[c] for c in counters))
         for p in record["players"]
         for s in p["stats"]),
        key=lambda row: row[0],
    )
    snapshots = frames["snapshots"].select("snapshot_time_s", "steam_id", "hero_id", *counters)
    assert snapshots.rows() == expected

    gold = sorted(
        (s["time_stamp_s"], *player[p["slot"]], g["source"], g["gold"], g["gold_orbs"])
        for p in record["players"]
        for s in p["stats"]
        for g in s["gold_sources"]
    )
    gold_sources = frames["gold_sources"].select(
        "snapshot_time_s", "steam_id", "hero_id", "source_id", "gold", "gold_orbs"
    )
    assert gold_sources.rows() == gold

    def with_players(interval):
        return (*player[interval["dealer_slot"]], *player[interval["target_slot"]],
                interval["source"], interval["sample_time_s"], interval["amount"],
                interval["total"])

    damage = frames["damage"].select(
        "dealer_steam_id", "dealer_hero_id", "target_steam_id", "target_hero_id", "source_name",
        "sample_time_s", "damage", "total",
    )
    assert sorted(damage.rows()) == sorted(map(with_players, facts["matrix_intervals"]))
    healing = frames["healing"].select(
        "healer_steam_id", "healer_hero_id", "target_steam_id", "target_hero_id", "source_name",
        "interval_end_s", "amount", "total",
    )
    regen = [i for i in facts["matrix_intervals"] if i["source"] == "health_regen"]
    assert regen and sorted(healing.rows()) == sorted(map(with_players, regen))

    objectives = [
        (o["team_objective_id"], o["team"], o["destroyed_time_s"], o["first_damage_time_s"], 0,
         o["player_damage"], o["player_spirit_damage"])
        for o in record["objectives"]
    ]
    assert frames["objectives"].rows() == objectives
