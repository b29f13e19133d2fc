"""Tick and clock conversions and the match clock at game over, on a forge match and scenarios."""

import json
import struct

import pytest

import demo_files
from vesk._vesk import Demo, InvalidDemoError

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)

RULES = "CCitadelGameRulesProxy"
CLOCK = "m_pGameRules.m_flMatchClockAtLastUpdate"


@pytest.fixture(scope="module")
def short_match(tmp_path_factory):
    folder = tmp_path_factory.mktemp("short")
    path, facts = folder / "short.dem", folder / "facts.json"
    demo_files.forge("match", "--size", "short", "--seed", "3", "-o", path, "--facts", facts)
    return Demo(str(path), preload=False), json.loads(facts.read_text())


def test_pauses_and_the_match_clock_of_a_forge_match(short_match):
    demo, facts = short_match
    start, over = facts["game_start_tick"], facts["game_over_tick"]
    (pause,) = facts["pauses"]
    pause_start, pause_ticks = pause["start_tick"], pause["ticks"]
    assert demo.tick_rate == 64

    # Paused ticks count strictly below a tick: the first paused tick costs nothing yet.
    assert demo.tick_to_seconds(pause_start) == pause_start / 64
    after = pause_start + pause_ticks + 64
    assert demo.tick_to_seconds(after) == (after - pause_ticks) / 64
    assert demo.tick_to_seconds(0) == demo.tick_to_seconds(-100) == 0.0

    # The forge's clock starts at its game-start tick and stops during the pause.
    assert demo.game_start_tick == start
    assert demo.pregame_seconds == start / 64
    assert demo.tick_to_match_seconds(0) == -start / 64
    assert demo.tick_to_match_seconds(start) == 0.0
    # 9.375 s and 0.40625 s before the start; 45 s in, before the pause.
    clocks = {start - 600: "-0:09", start - 26: "-0:00", start: "0:00", start + 64 * 45: "0:45"}
    assert {t: demo.tick_to_match_clock(t) for t in clocks} == clocks
    regulation = over - start - pause_ticks
    assert demo.regulation_ticks == regulation
    assert demo.regulation_seconds == regulation / 64
    assert demo.regulation_clock_time == f"{regulation // 64 // 60}:{regulation // 64 % 60:02}"


def rules_scenario(ticks, clock=0.0):
    """Rules with a match clock (0.0: as older builds leave it) and a pause flag; a game over at
    tick 600 with the clock as given; the demo ends at `ticks`."""
    fields = [
        {"type": "float32", "name": "m_flMatchClockAtLastUpdate", "send_node": "m_pGameRules"},
        {"type": "bool", "name": "m_bGamePaused", "send_node": "m_pGameRules"},
    ]
    values = {CLOCK: 0.0, "m_pGameRules.m_bGamePaused": False}
    scenario = {
        "serializers": [{"name": RULES, "fields": fields}],
        "classes": [{"name": RULES}],
        "ticks": [
            {"tick": 0, "create": [{"index": 1, "class": RULES, "serial": 1, "values": values}]},
            {"tick": 200, "set": [{"index": 1, "values": {"m_pGameRules.m_bGamePaused": True}}]},
            {"tick": 264, "set": [{"index": 1, "values": {"m_pGameRules.m_bGamePaused": False}}]},
            {
                "tick": 600,
                "set": [{"index": 1, "values": {CLOCK: clock}}],
                "user_messages": [{"id": 346, "payload": {"proto": [{"tag": 1, "uint": 2}]}}],
            },
            {"tick": ticks},
        ],
    }
    return scenario


@pytest.fixture
def scenario_demo(tmp_path):
    def make(scenario, playback_seconds=None):
        path = demo_files.forge_scenario(scenario, tmp_path / "rules.dem")
        if playback_seconds is not None:
            info = demo_files.file_info(ticks=640, seconds=playback_seconds)
            path.write_bytes(demo_files.with_file_info(path.read_bytes(), info))
        return Demo(str(path), preload=False)

    return make


def test_without_a_match_clock_regulation_falls_back_to_active_ticks(scenario_demo):
    demo = scenario_demo(rules_scenario(640))
    assert demo.game_over_tick == 600
    assert demo.pregame_seconds is None
    assert demo.game_start_tick is None
    assert demo.tick_to_match_seconds(300) is None
    assert demo.tick_to_match_clock(300) is None
    # 600 ticks less the 64 paused ones.
    assert demo.regulation_seconds == 536 / 64
    assert demo.regulation_ticks == 536
    assert demo.regulation_clock_time == "0:08"


def test_a_clock_that_leads_the_recording_gives_no_pregame(scenario_demo):
    # 536 active ticks are 8.375 s; a clock of 10 s would mean the recording began late.
    late = scenario_demo(rules_scenario(640, clock=10.0))
    assert late.pregame_seconds is None
    assert late.regulation_seconds == 10.0
    exact = scenario_demo(rules_scenario(640, clock=8.375))
    assert exact.pregame_seconds == 0.0
    assert exact.game_start_tick == 0


@pytest.mark.parametrize(
    ("clock", "ticks", "text"),
    [(1965.4, 125786, "32:45"), (1800.5, 115232, "30:00"), (59.99, 3839, "0:59")],
)
def test_regulation_from_the_match_clock(scenario_demo, clock, ticks, text):
    demo = scenario_demo(rules_scenario(640, clock=clock))
    assert demo.regulation_seconds == struct.unpack("<f", struct.pack("<f", clock))[0]
    assert demo.regulation_ticks == ticks
    assert demo.regulation_clock_time == text


def test_a_tick_rate_of_zero(scenario_demo):
    demo = scenario_demo(rules_scenario(640), playback_seconds=0.0)
    assert demo.tick_rate == 0
    assert demo.tick_to_seconds(500) == 0.0
    assert demo.tick_to_clock_time(500) == "0:00"
    assert demo.tick_to_match_seconds(500) is None
    assert demo.tick_to_match_clock(500) is None
    assert demo.pregame_seconds is None
    assert demo.regulation_seconds is None
    assert demo.regulation_clock_time is None
    # The game-over facts need no tick rate.
    assert demo.game_over_tick == 600


def test_a_failed_decode_at_game_over_is_tried_again(scenario_demo):
    scenario = rules_scenario(640, clock=5.0)
    # A string-table update that does not decode, after tick 1 and before the game over: the
    # message scan passes it by, the decode up to the game-over tick stops at it.
    broken = {"id": 45, "wrapped": False, "payload": {"hex": "ff"}}
    scenario["ticks"].insert(1, {"tick": 50, "user_messages": [broken]})
    demo = scenario_demo(scenario)
    assert demo.game_over_tick == 600
    for _ in range(2):
        with pytest.raises(InvalidDemoError, match="protobuf decode error"):
            demo.pregame_seconds


def test_arguments_and_docstrings():
    for name in ("tick_to_seconds", "tick_to_clock_time", "tick_to_match_seconds",
                 "tick_to_match_clock"):
        method = getattr(Demo, name)
        assert method.__text_signature__ == "($self, tick)"
    assert Demo.tick_to_seconds.__doc__ == (
        "Convert a tick number to seconds elapsed, excluding paused time.\n\n"
        "Automatically loads ``world_ticks`` on first call to determine pauses."
    )
    assert Demo.tick_to_clock_time.__doc__.startswith(
        'Convert a tick number to a clock time string (for example, ``"03:14"``),\n'
        "excluding paused time.\n\n"
    )
    assert Demo.regulation_clock_time.__doc__.startswith(
        'The match-clock value at game over (for example, ``"32:45"``).\n\n'
    )


def test_tick_arguments(short_match):
    demo, _ = short_match
    assert demo.tick_to_seconds(tick=640) == demo.tick_to_seconds(640)
    with pytest.raises(OverflowError):
        demo.tick_to_seconds(1 << 31)
    with pytest.raises(TypeError):
        demo.tick_to_seconds("640")
    with pytest.raises(TypeError):
        demo.tick_to_seconds()
