"""Datasets: names, properties and their schemas, `load`, the build groups, caching and failures.

Whether a request ran a pass is seen from the file: the mapping follows the file's bytes, so
with the middle of the file overwritten a pass fails, while a cached dataset is still returned.
"""

import contextlib
import ctypes
import gc
import json
import pathlib

import polars as pl
import pytest

import demo_files
import vesk
from vesk._vesk import Demo, DemoMessageError, InvalidDemoError, NotStreetBrawlError

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)

NAMES = [
    "abilities", "ability_upgrades", "ability_ticks", "chat", "mid_boss", "objectives",
    "player_ticks", "world_ticks", "kills", "damage", "flex_slots", "item_purchases",
    "troopers", "neutrals", "breakables", "sinners_sacrifice", "stat_modifier_events",
    "active_modifiers", "urn", "rift", "street_brawl_ticks", "street_brawl_rounds",
]  # fmt: skip
CATALOG = pathlib.Path(__file__).resolve().parents[1] / "data" / "stat_catalog"
SNAPSHOTS = {"player_ticks": 52, "world_ticks": 3, "troopers": 10}

SCHEMAS = {
    "kills": [
        ("tick", pl.Int32), ("victim_hero_id", pl.Int64), ("attacker_hero_id", pl.Int64),
        ("assister_hero_ids", pl.List(pl.Int64)),
    ],
    "damage": [
        ("tick", pl.Int32), ("damage", pl.Int32), ("pre_damage", pl.Float32),
        ("victim_hero_id", pl.Int64), ("attacker_hero_id", pl.Int64),
        ("victim_health_new", pl.Int32), ("hitgroup_id", pl.Int32), ("crit_damage", pl.Float32),
        ("attacker_class", pl.UInt32), ("victim_class", pl.UInt32),
        ("victim_entity_id", pl.Int32), ("ability_id", pl.UInt32), ("damage_type", pl.Int32),
        ("citadel_type", pl.Int32), ("damage_flags", pl.UInt64), ("is_melee", pl.Boolean),
        ("melee_type", pl.String), ("damage_absorbed", pl.Float32),
        ("victim_shield_new", pl.Int32), ("victim_shield_max", pl.Int32),
        ("server_tick", pl.Int32),
    ],
    "abilities": [("tick", pl.Int32), ("hero_id", pl.Int64), ("ability", pl.String)],
}  # fmt: skip
NULLABLE = {
    "damage": {"melee_type", "damage_absorbed", "victim_shield_new", "victim_shield_max",
               "server_tick"},
}  # fmt: skip


def prop(name):
    return "_item_purchases" if name == "item_purchases" else name


@pytest.fixture(scope="module")
def match(tmp_path_factory):
    """A two-minute forge match."""
    path = tmp_path_factory.mktemp("match") / "short.dem"
    demo_files.forge("match", "--minutes", 2, "--seed", 1, "-o", path)
    return path


@pytest.fixture
def match_path(tmp_path, match):
    """A private copy, free to corrupt."""
    path = tmp_path / "match.dem"
    path.write_bytes(match.read_bytes())
    return path


@contextlib.contextmanager
def corrupted(path):
    """Overwrites the second half of the file in place (the signon stays intact)."""
    data = path.read_bytes()
    half = len(data) // 2
    with open(path, "r+b") as f:
        f.seek(half)
        f.write(b"\xff" * (len(data) - half))
    try:
        yield
    finally:
        with open(path, "r+b") as f:
            f.write(data)


def cached(demo, path, name):
    """Whether the dataset comes back without a pass."""
    with corrupted(path):
        try:
            getattr(demo, prop(name))
        except InvalidDemoError:
            return False
    return True


def test_available_datasets():
    names = Demo.available_datasets()
    assert names == NAMES
    assert names is not Demo.available_datasets()
    assert Demo.available_datasets.__doc__.startswith(
        "Return the list of dataset names that can be passed to ``load()`` or accessed as "
        "properties.\n\nReturns:\n    A list of valid dataset name strings."
    )
    assert Demo.available_datasets.__text_signature__ == "()"


def test_docstrings():
    first_lines = {
        "abilities": "Ability usage events as a Polars DataFrame.",
        "kills": "Hero kill events as a Polars DataFrame.",
        "_item_purchases": "Recorded item changes before catalog component matching.",
        "rift": "Rift lifecycle as a Polars DataFrame \u2014 one row per Rift.",
        "troopers": "Per-tick alive lane trooper state as a Polars DataFrame.",
    }
    for name, line in first_lines.items():
        assert getattr(Demo, name).__doc__.split("\n")[:2] == [line, ""], name
    for name in NAMES:
        assert getattr(Demo, prop(name)).__doc__, name
    damage = Demo.damage.__doc__
    assert all(f"    {column} (" in damage for column, _ in SCHEMAS["damage"])
    assert damage.endswith(
        "Vesk preloads this dataset unless ``preload=False``.\n"
        "With preloading disabled, the first access loads and caches the data."
    )
    assert "NotStreetBrawlError: If the demo is not a street brawl game." in (
        Demo.street_brawl_rounds.__doc__
    )
    assert Demo.load.__doc__ == (
        "Load and cache one or more datasets using compatible parser passes.\n\n"
        "Already-loaded datasets are skipped. Event/entity datasets requested\n"
        "together share one filtered pass; snapshot datasets share one parallel\n"
        "keyframe-segmented pass, including when both groups are requested."
    )
    assert Demo.load.__text_signature__ == "($self, *datasets)"


def test_schemas_and_new_objects(match_path):
    demo = Demo(str(match_path))
    for name, schema in SCHEMAS.items():
        frame = getattr(demo, name)
        assert isinstance(frame, pl.DataFrame)
        assert list(frame.schema.items()) == schema, name
        assert frame.height > 0, name
        nullable = NULLABLE.get(name, set())
        for column in frame.columns:
            if column not in nullable:
                assert frame[column].null_count() == 0, (name, column)
        again = getattr(demo, name)
        assert again is not frame and again.equals(frame)
    assert demo.damage["melee_type"].null_count() > 0


def test_preload_builds_all_three_in_construction(match_path):
    demo = Demo(str(match_path))
    assert all(cached(demo, match_path, name) for name in SCHEMAS)
    lazy = Demo(str(match_path), preload=False)
    assert not cached(lazy, match_path, "damage")


def test_groups_and_repeats(match_path):
    demo = Demo(str(match_path), preload=False)
    demo.kills
    assert cached(demo, match_path, "abilities")
    assert not cached(demo, match_path, "damage")
    demo.load("damage", "damage")
    assert cached(demo, match_path, "damage")


def test_snapshot_datasets_go_to_the_snapshot_pass(match_path, monkeypatch):
    demo = Demo(str(match_path), preload=False)

    def refuse():
        raise AssertionError("called")

    monkeypatch.setattr(vesk, "breakable_names", refuse)
    monkeypatch.setattr(vesk.data, "update", refuse)
    demo.load("kills", "player_ticks")
    assert cached(demo, match_path, "kills") and cached(demo, match_path, "abilities")
    assert cached(demo, match_path, "player_ticks")
    assert not cached(demo, match_path, "damage")
    for name, width in SNAPSHOTS.items():
        frame = getattr(demo, name)
        assert isinstance(frame, pl.DataFrame) and frame.width == width
        assert frame.columns[0] == "tick"
    assert demo.world_ticks.height > 0


def test_load_with_nothing_needed_reads_and_calls_nothing(match_path, monkeypatch):
    demo = Demo(str(match_path))

    def refuse():
        raise AssertionError("called")

    monkeypatch.setattr(vesk, "breakable_names", refuse)
    monkeypatch.setattr(vesk.data, "update", refuse)
    with corrupted(match_path):
        assert demo.load() is None
        assert demo.load("kills", "abilities", "damage") is None


@pytest.mark.parametrize(
    "args, kwargs, kind, text",
    [
        (("kills", "Kills"), {}, ValueError, 'Unknown dataset: "Kills". Valid datasets: ['),
        (("_item_purchases",), {}, ValueError, 'Unknown dataset: "_item_purchases".'),
        (("kills", 1), {}, TypeError, "argument 'datasets': 'int' object cannot be converted"),
        ((), {"datasets": "kills"}, TypeError,
         "load() got an unexpected keyword argument 'datasets'"),
        (("kills", "street_brawl_rounds"), {}, NotStreetBrawlError,
         "Street brawl datasets are only available for street brawl demos (game_mode=4)"),
    ],
)  # fmt: skip
def test_load_argument_errors_build_nothing(match_path, args, kwargs, kind, text):
    demo = Demo(str(match_path), preload=False)
    with pytest.raises(kind) as raised:
        demo.load(*args, **kwargs)
    assert str(raised.value).startswith(text)
    assert not cached(demo, match_path, "kills")


@pytest.mark.parametrize(
    "result, kind, text",
    [
        ([], TypeError, "'list' object cannot be cast as 'dict'"),
        ({"1": "x"}, TypeError, "'str' object cannot be interpreted as an integer"),
        ({-1: "x"}, OverflowError, ""),
        ({1: 2}, TypeError, "'int' object cannot be converted to 'str'"),
    ],
)
def test_breakable_names_of_the_wrong_type(match_path, monkeypatch, result, kind, text):
    demo = Demo(str(match_path), preload=False)
    monkeypatch.setattr(vesk, "breakable_names", lambda: result)
    with pytest.raises(kind) as raised:
        demo.breakables
    assert str(raised.value).startswith(text)


def test_callback_exceptions_pass_through(match_path, monkeypatch):
    demo = Demo(str(match_path), preload=False)

    def broken():
        raise KeyError("no catalog")

    monkeypatch.setattr(vesk.data, "update", broken)
    with pytest.raises(KeyError):
        demo.stat_modifier_events
    monkeypatch.setattr(vesk, "breakable_names", broken)
    with pytest.raises(KeyError):
        demo.breakables
    # A catalog without the modifier value types fails with the catalog's text.
    monkeypatch.setattr(vesk.data, "update", lambda: CATALOG.parent / "catalog_names")
    with pytest.raises(ValueError, match="modifier_value_types"):
        demo.stat_modifier_events


def test_mid_file_corruption_raises_and_the_next_request_walks_again(match_path):
    demo = Demo(str(match_path), preload=False)
    with corrupted(match_path):
        with pytest.raises(InvalidDemoError):
            demo.kills
        with pytest.raises(InvalidDemoError):
            demo.kills
    assert demo.kills.height > 0


def bad_message_scenario(bad_id):
    """A pawn, a kill, a damage event and an ability use at tick 1, then the message `bad_id`
    with a payload that does not decode at tick 2."""
    pawn = "CCitadelPlayerPawn"
    hero = "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID"
    good = [
        {"id": 319, "payload": {"proto": [{"tag": 1, "int": 1}]}},
        {"id": 300, "payload": {"proto": [{"tag": 1, "int": 10}, {"tag": 6, "int": 1}]}},
        {"id": 365, "payload": {"proto": [{"tag": 1, "int": 1}, {"tag": 3, "string": "x"}]}},
        {"id": 346, "payload": {"proto": [{"tag": 1, "int": 2}]}},
    ]
    return {
        "map_name": "dl_midtown",
        "build_num": 5123,
        "serializers": [
            {"name": pawn, "fields": [{"type": "uint32", "name": "m_nHeroID",
                                        "send_node": "m_CCitadelHeroComponent.m_spawnedHero"}]},
        ],
        "classes": [{"name": pawn}],
        "ticks": [
            {"tick": 0, "create": [{"index": 1, "class": pawn, "serial": 1,
                                    "values": {hero: 7}}]},
            {"tick": 1, "user_messages": good},
            {"tick": 2, "user_messages": [{"id": bad_id, "payload": {"hex": "ff"}}]},
            {"tick": 3},
        ],
    }  # fmt: skip


def test_bad_hero_killed_caches_nothing_on_every_retry(tmp_path):
    path = demo_files.forge_scenario(bad_message_scenario(319), tmp_path / "bad_kill.dem")
    demo = Demo(str(path), preload=False)
    for _ in range(2):
        for read in (lambda: demo.kills, lambda: demo.abilities):
            with pytest.raises(DemoMessageError) as raised:
                read()
            assert str(raised.value).startswith("Failed to decode HeroKilled event: ")
    assert demo.damage["victim_hero_id"].to_list() == [7]
    for _ in range(2):
        with pytest.raises(DemoMessageError, match="^Failed to decode HeroKilled event: "):
            Demo(str(path))


def test_bad_damage_keeps_kills_and_fails_construction_every_time(tmp_path):
    path = demo_files.forge_scenario(bad_message_scenario(300), tmp_path / "bad_damage.dem")
    for _ in range(2):
        with pytest.raises(DemoMessageError, match="^Failed to decode Damage event: "):
            Demo(str(path))
    demo = Demo(str(path), preload=False)
    for _ in range(2):
        with pytest.raises(DemoMessageError, match="^Failed to decode Damage event: "):
            demo.load("kills", "damage", "abilities")
    # kills came first and stayed; abilities, built after damage, did not.
    assert cached(demo, path, "kills")
    assert not cached(demo, path, "abilities")
    assert demo.kills.to_dicts() == [
        {"tick": 1, "victim_hero_id": 7, "attacker_hero_id": 0, "assister_hero_ids": []}
    ]
    with pytest.raises(DemoMessageError):
        demo.damage
    assert demo.abilities.to_dicts() == [{"tick": 1, "hero_id": 7, "ability": "x"}]


def test_bad_damage_with_sinners_sacrifice_stores_nothing_on_every_call(tmp_path):
    path = demo_files.forge_scenario(bad_message_scenario(300), tmp_path / "bad_damage.dem")
    demo = Demo(str(path), preload=False)
    for read in (lambda: demo.load("kills", "sinners_sacrifice"), lambda: demo.sinners_sacrifice,
                 lambda: demo.load("sinners_sacrifice", "chat")):  # fmt: skip
        with pytest.raises(DemoMessageError, match="^Failed to decode Damage event: "):
            read()
    # Unlike a bad Damage message met for the damage dataset alone, not even the datasets
    # built before damage are kept.
    for name in ("kills", "abilities", "chat", "ability_upgrades"):
        assert not cached(demo, path, name)


def two_pass_scenario(bad_pawn=False, bad_kill=False, bad_trooper=False):
    """A pawn and a trooper, each with a text field (field key 0x1 of the pawn, 0x2 of the
    trooper), and a kill at tick 1. The faults: the pawn's text past the decode limit at tick 2
    (only the filtered pass of kills decodes pawns), a HeroKilled message that does not decode at
    tick 3, the trooper's text past the limit at tick 4 (only the snapshot pass of troopers
    decodes troopers)."""
    pawn, trooper = "CCitadelPlayerPawn", "CNPC_Trooper"
    hero = "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID"
    too_long = "x" * ((1 << 20) + 1)
    kill = {"id": 319, "payload": {"proto": [{"tag": 1, "int": 1}]}}
    ticks = [
        {"tick": 0, "create": [
            {"index": 1, "class": pawn, "serial": 1, "values": {hero: 7, "m_szNote": ""}},
            {"index": 2, "class": trooper, "serial": 1,
             "values": {"m_iMaxHealth": 100, "m_szNote": ""}},
        ]},
        {"tick": 1, "user_messages": [kill]},
        {"tick": 2, "set": [{"index": 1, "values": {"m_szNote": too_long}}] if bad_pawn else []},
        {"tick": 3, "user_messages": [{"id": 319, "payload": {"hex": "ff"}}] if bad_kill else []},
        {"tick": 4,
         "set": [{"index": 2, "values": {"m_szNote": too_long}}] if bad_trooper else []},
        {"tick": 5},
    ]  # fmt: skip
    note = {"type": "CUtlString", "name": "m_szNote"}
    return {
        "map_name": "dl_midtown",
        "build_num": 5123,
        "serializers": [
            {"name": pawn, "fields": [{"type": "uint32", "name": "m_nHeroID",
                                        "send_node": "m_CCitadelHeroComponent.m_spawnedHero"},
                                       note]},
            {"name": trooper, "fields": [{"type": "int32", "name": "m_iMaxHealth"},
                                          {"type": "int32", "name": "m_iTeamNum"}, note]},
        ],
        "classes": [{"name": pawn}, {"name": trooper}],
        "ticks": ticks,
    }  # fmt: skip


def stored(demo, path, name):
    """Whether the dataset is cached: with every command overwritten, a pass cannot run."""
    data = path.read_bytes()
    with open(path, "r+b") as f:
        f.seek(16)
        f.write(b"\xff" * (len(data) - 16))
    try:
        getattr(demo, prop(name))
        return True
    except (InvalidDemoError, DemoMessageError):
        return False
    finally:
        path.write_bytes(data)


@pytest.mark.parametrize(
    "faults, kind, text, kept",
    [
        ({}, None, None, {"kills", "abilities", "troopers"}),
        ({"bad_trooper": True}, InvalidDemoError, "key=0x2 ", set()),
        ({"bad_pawn": True}, InvalidDemoError, "key=0x1 ", {"troopers"}),
        ({"bad_kill": True}, DemoMessageError, "Failed to decode HeroKilled event: ", {"troopers"}),
        # Whichever pass ends first, the snapshot pass's failure is the one raised.
        ({"bad_pawn": True, "bad_trooper": True}, InvalidDemoError, "key=0x2 ", set()),
        ({"bad_kill": True, "bad_trooper": True}, InvalidDemoError, "key=0x2 ", set()),
    ],
    ids=["none", "snapshot", "walk", "completion", "walk-and-snapshot",
         "completion-and-snapshot"],
)  # fmt: skip
def test_one_load_takes_the_snapshot_pass_first(tmp_path, faults, kind, text, kept):
    path = demo_files.forge_scenario(two_pass_scenario(**faults), tmp_path / "two_passes.dem")
    for segments in ("1", "4"):
        demo = Demo(str(path), preload=False)
        with pytest.MonkeyPatch.context() as patch:
            patch.setenv("VESK_TICK_SEGMENTS", segments)
            if kind is None:
                demo.load("kills", "troopers")
            else:
                with pytest.raises(kind) as raised:
                    demo.load("kills", "troopers")
                assert text in str(raised.value)
                if kind is InvalidDemoError:
                    assert "decoded field string exceeds decode limit" in str(raised.value)
        for name in ("kills", "abilities", "troopers"):
            assert stored(demo, path, name) == (name in kept), (segments, name)
    if not faults:
        assert demo.troopers["max_health"].to_list() == [100] * 6
        assert demo.kills["victim_hero_id"].to_list() == [7]


@pytest.fixture(scope="module")
def scripted(tmp_path_factory):
    """A two-minute forge match and the script behind its kills, damage and abilities."""
    folder = tmp_path_factory.mktemp("scripted")
    path, truth = folder / "short.dem", folder / "truth.json"
    demo_files.forge(
        "match", "--minutes", 2, "--seed", 3, "-o", path, "--truth", truth, "--no-entity-changes"
    )
    return Demo(str(path)), json.loads(truth.read_text())["script"]


def test_kills_are_the_scripted_kills(scripted):
    demo, script = scripted
    expected = [
        {"tick": k["tick"], "victim_hero_id": k["victim_hero"],
         "attacker_hero_id": k["attacker_hero"], "assister_hero_ids": k["assister_heroes"]}
        for k in script["kills"]
    ]  # fmt: skip
    assert expected and any(k["assister_hero_ids"] for k in expected)
    assert demo.kills.to_dicts() == expected


def test_abilities_are_the_scripted_uses(scripted):
    demo, script = scripted
    expected = [
        {"tick": a["tick"], "hero_id": a["hero"], "ability": a["ability"]}
        for a in script["abilities"]
    ]
    assert expected
    assert demo.abilities.to_dicts() == expected


def test_damage_is_the_scripted_damage(scripted):
    demo, script = scripted
    expected = []
    for d in script["damage"]:
        w = d["written"]
        expected.append({
            "tick": d["tick"], "damage": w["damage"], "pre_damage": w["pre_damage"],
            "victim_hero_id": d["victim_hero"], "attacker_hero_id": d["attacker_hero"],
            "victim_health_new": w["victim_health_new"], "hitgroup_id": w["hitgroup_id"] or 0,
            "crit_damage": w["crit_damage"], "attacker_class": w["attacker_class"],
            "victim_class": w["victim_class"], "victim_entity_id": w["victim"],
            "ability_id": w["ability_id"], "damage_type": w["type"],
            "citadel_type": w["citadel_type"], "damage_flags": w["flags"],
            "is_melee": d["melee"] is not None, "melee_type": d["melee"],
            "damage_absorbed": w["damage_absorbed"],
            "victim_shield_new": w["victim_shield_new"],
            "victim_shield_max": w["victim_shield_max"], "server_tick": w["server_tick"],
        })  # fmt: skip
    frame = demo.damage
    # Hero hits with and without shields, troopers' fights, and both kinds of melee.
    assert {row["melee_type"] for row in expected} == {None, "heavy", "other"}
    assert any(row["victim_shield_max"] is None for row in expected if row["victim_hero_id"])
    assert any(row["victim_shield_max"] is not None for row in expected)
    assert any(row["attacker_hero_id"] == 0 for row in expected)
    assert frame.height == len(expected)
    assert frame.to_dicts() == expected


def test_the_request_holds_the_demo_exclusively(match_path, monkeypatch):
    demo = Demo(str(match_path), preload=False)
    seen = []

    def names():
        for read in (lambda: demo.kills, lambda: demo.load(), lambda: demo.build):
            try:
                read()
            except RuntimeError as error:
                seen.append(str(error))
        return {}

    monkeypatch.setattr(vesk, "breakable_names", names)
    assert set(demo.breakables["subclass_name"]) <= {"BREAKABLE_NOT_FOUND"}
    assert seen == ["Already borrowed", "Already borrowed", "Already mutably borrowed"]
    assert demo.kills.height > 0


class ArrowArray(ctypes.Structure):
    _fields_ = [
        ("length", ctypes.c_int64),
        ("null_count", ctypes.c_int64),
        ("offset", ctypes.c_int64),
        ("n_buffers", ctypes.c_int64),
        ("n_children", ctypes.c_int64),
        ("buffers", ctypes.POINTER(ctypes.c_void_p)),
    ]


def string_buffers(series):
    """Addresses of the views and data buffers under a one-chunk string series (the trailing
    buffer of sizes is polars' own)."""
    record = (ctypes.c_uint64 * 5)()
    series._s._export(ctypes.addressof(record))
    _field, arrays, count, _release, _private = record
    assert count == 1
    array = ArrowArray.from_address((ctypes.c_uint64 * 1).from_address(arrays)[0])
    addresses = [array.buffers[i] for i in range(1, array.n_buffers - 1)]
    pl.Series._import(ctypes.addressof(record))  # hands the record back to be released
    return addresses


@pytest.mark.parametrize(
    ("name", "column"), [("abilities", "ability"), ("troopers", "trooper_type")]
)
def test_reads_share_the_cached_string_buffers(match, name, column):
    demo = Demo(str(match), preload=False)
    first = getattr(demo, name)
    second = getattr(demo, name)
    assert second is not first
    assert string_buffers(second[column]) == string_buffers(first[column])
    texts = first[column].to_list()
    assert any(len(text) > 12 for text in texts) or name == "troopers"
    # The frames outlive each other and the Demo in either order.
    del first
    gc.collect()
    third = getattr(demo, name)
    del demo
    gc.collect()
    assert second[column].to_list() == texts
    assert third[column].to_list() == texts
