// Player inputs: what one player's replay fields and the effective modifiers
// give the hero-stat terms, and what baseline mode leaves out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/catalog_builder.hpp"
#include "common/replay_state.hpp"
#include "game/hero_stats/inputs.hpp"
#include "game/hero_stats/players.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using tarvel::FieldValue;
using vesk::testing::entry;
using vesk_test::entity_handle;
using vesk_test::handle_value;

// Tests how PlayerInputs::collect turns controller 1's replay fields and the pawn's modifier table
// entries into inputs, how select_mode trims those inputs for baseline, and how vesk::players
// picks and orders controllers. Player's collect() builds the state and writes any state masks
// onto pawn 2. It then builds the catalog, passes the test's entries to EffectiveModifierState and
// collects for controller 1 with the given hero. Each case starts from a fresh Player and changes
// one thing. It then checks the collected fields, the error text, or which modifiers survive the
// state-mask and baseline filters.
constexpr const char* kUpgrades = "m_PlayerDataGlobal.m_vecUpgrades";
constexpr const char* kViewer = "m_PlayerDataGlobal.m_vecStatViewerModifierValues";
constexpr const char* kAbilities = "m_CCitadelAbilityComponent.m_vecAbilities";

// Controller 1 with hero 7 at level 3, pawn 2 owning abilities 10 (slot 3),
// item 100 (slot 4, also bought), 10 again and an empty slot (6); one
// stat-viewer value.
struct Player {
  // The upgrade vector holds 0, 100 and 100. The viewer structs give source 5 with type 1 and
  // value 2.5, then source 6 with no type and value -1. State names are registered for bits 0 and
  // 33, and modifier 22's mask also names GHOST, which has no registered bit.
  Player() {
    replay.controller(1)
        .set("m_steamID", FieldValue::u64(76561198000000001ull))
        .handle("m_hHeroPawn", 2)
        .set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(7))
        .set("m_PlayerDataGlobal.m_iLevel", FieldValue::i32(3))
        .vector(kUpgrades, {FieldValue::u32(0), FieldValue::u32(100), FieldValue::u32(100)})
        .structs(kViewer, {{{"m_SourceModifierID", FieldValue::u32(5)},
                            {"m_eValType", FieldValue::i32(1)},
                            {"m_flValue", FieldValue::f32(2.5f)}},
                           {{"m_SourceModifierID", FieldValue::u32(6)},
                            {"m_flValue", FieldValue::f32(-1.0f)}}});
    replay.pawn(2).vector(kAbilities,
                          {handle_value(3), handle_value(4), handle_value(3), handle_value(6)});
    replay.ability(3, 10);
    replay.ability(4, 100);
    replay.slots(16);
    catalogs
        .hero(R"({"record_key":"hero_a","hero_id":7,
            "definition":{"m_mapBoundAbilities":{"ESlot_Weapon_Primary":"weapon_a"}}})")
        .ability(R"({"record_key":"weapon_a","ability_id":50,"ability_name":"weapon_a"})")
        .ability(R"({"record_key":"ability_x","ability_id":10})")
        .ability(R"({"record_key":"item_y","ability_id":100})")
        .ability(R"({"record_key":"ability_z","ability_id":11,
            "definition_path":"abilities/z"})")
        .modifier(R"({"record_key":"abilities/z/m_AutoIntrinsicModifiers/0","modifier_id":20,
            "ability_id":11,"definition_path":"abilities/z/m_AutoIntrinsicModifiers/0"})")
        .modifier(R"({"record_key":"stunned","modifier_id":21,
            "definition":{"m_nEnabledStateMask":"MODIFIER_STATE_STUNNED | MODIFIER_STATE_SILENCED"}})")
        .modifier(R"({"record_key":"ghost","modifier_id":22,
            "definition":{"m_nEnabledStateMask":"MODIFIER_STATE_STUNNED|MODIFIER_STATE_GHOST"}})")
        .modifier(R"({"record_key":"owned_intrinsic","modifier_id":23,"ability_id":10,
            "definition_path":"abilities/ability_x/m_AutoIntrinsicModifiers/1"})")
        .modifier(R"({"record_key":"owned_active","modifier_id":24,"ability_id":10,
            "definition_path":"abilities/ability_x/m_ActiveModifier"})")
        .modifier(R"({"record_key":"loose","modifier_id":25})")
        .modifier(R"({"record_key":"pickup","modifier_id":26,"misc_id":1})")
        .state(0, "MODIFIER_STATE_STUNNED")
        .state(33, "MODIFIER_STATE_SILENCED");
  }

  // The controller again with only its pawn handle.
  vesk_test::ReplayStateBuilder::EntityBuilder& bare_controller() {
    // Used by cases that must drop the level or replace the upgrade and viewer vectors with their
    // own.
    return replay.controller(1).handle("m_hHeroPawn", 2);
  }

  std::expected<PlayerInputs, CalculationError> collect(std::int64_t hero = 7,
                                                        std::vector<std::uint32_t> masks = {}) {
    state = replay.build();
    // Masks are written only when given, so an empty list leaves the pawn with no state-mask
    // evidence.
    if (!masks.empty()) vesk_test::set_state_masks(state, 2, masks);
    catalog = catalogs.build();
    const std::vector<CModifierTableEntry> list(entries.begin(), entries.end());
    modifiers.update_entries(list, std::nullopt);
    // Every case relies on controller 1 existing, since the found entity is dereferenced directly.
    return PlayerInputs::collect(state, catalog, keys, *state.entities.find(1), hero, modifiers);
  }

  static std::vector<std::string> keys_of(const std::vector<const Record*>& records) {
    std::vector<std::string> out;
    for (const Record* r : records) out.push_back(r->record_key);
    return out;
  }
  std::vector<std::uint32_t> serials(const PlayerInputs& inputs) const {
    std::vector<std::uint32_t> out;
    // An entry without a serial number is shown as 0.
    for (const auto* e : inputs.modifiers) out.push_back(e->serial_number().value_or(0));
    return out;
  }

  vesk_test::ReplayStateBuilder replay;
  vesk_test::CatalogBuilder catalogs;
  std::vector<CModifierTableEntry> entries;
  tarvel::ParserState state;
  StatCatalog catalog;
  EffectiveModifierState modifiers;
  FieldKeyCache keys;
};

TEST(PlayerInputs, CollectsItemsAbilitiesViewerValuesAndLevel) {
  Player p;
  auto inputs = p.collect();
  ASSERT_TRUE(inputs) << inputs.error().to_string();
  EXPECT_EQ(inputs->hero->record_key, "hero_a");
  EXPECT_EQ(inputs->primary_weapon->record_key, "weapon_a");
  // Upgrade id 0 adds no item, while each 100 adds item_y, so the repeated purchase appears twice.
  EXPECT_EQ(Player::keys_of(inputs->items), (std::vector<std::string>{"item_y", "item_y"}));
  // The bought item and the repeat are left out, the empty slot skipped.
  EXPECT_EQ(Player::keys_of(inputs->abilities), (std::vector<std::string>{"ability_x"}));
  // Both viewer structs are kept; the second lacks m_eValType, so it has no value type but keeps
  // its source id 6.
  ASSERT_EQ(inputs->stat_viewer_values.size(), 2u);
  EXPECT_EQ(inputs->stat_viewer_values[0].value_type, 1u);
  EXPECT_EQ(inputs->stat_viewer_values[0].value, 2.5);
  EXPECT_EQ(inputs->stat_viewer_values[1].value_type, std::nullopt);
  EXPECT_EQ(inputs->stat_viewer_values[1].source_modifier_id, 6u);
  EXPECT_EQ(inputs->level, 3.0);

  // This controller keeps only its pawn handle and empty vectors, so m_iLevel is absent; a missing
  // level gives no level rather than an error.
  Player missing_level;
  missing_level.bare_controller().vector(kUpgrades, {}).structs(kViewer, {});
  auto without = missing_level.collect();
  ASSERT_TRUE(without) << without.error().to_string();
  EXPECT_EQ(without->level, std::nullopt);
}

// change edits a fresh Player before collect runs with the given hero id.
struct Failure {
  const char* name;
  std::function<void(Player&)> change;
  std::int64_t hero;
  const char* message;
};

// Each case must fail with exactly its message. The cases go hero, weapon, pawn, items, owned
// abilities, then viewer values, each leaving the earlier inputs valid.
TEST(PlayerInputs, FailuresInOrderOfCollection) {
  const Failure cases[] = {
      {"hero_not_in_catalog", [](Player&) {}, 99, "missing hero 99"},
      {"no_weapon_slot",
       [](Player& p) { p.catalogs.hero(R"({"record_key":"hero_b","hero_id":8})"); }, 8,
       "hero has no primary weapon definition"},
      {"weapon_not_in_catalog",
       [](Player& p) {
         // Hero 8 binds a primary weapon name that no catalog ability has.
         p.catalogs.hero(R"({"record_key":"hero_b","hero_id":8,
             "definition":{"m_mapBoundAbilities":{"ESlot_Weapon_Primary":"weapon_gone"}}})");
       },
       8, "missing primary weapon weapon_gone"},
      {"stale_pawn", [](Player& p) { p.replay.controller(1).handle("m_hHeroPawn", 9); }, 7,
       "player has no current pawn"},
      {"fractional_item",
       [](Player& p) {
         // The second upgrade is a fraction, so the error names element 1.
         p.bare_controller().vector(kUpgrades, {FieldValue::u32(0), FieldValue::f32(2.5f)});
       },
       7, "invalid ID in m_PlayerDataGlobal.m_vecUpgrades.1"},
      {"unknown_item",
       [](Player& p) { p.bare_controller().vector(kUpgrades, {FieldValue::u32(555)}); }, 7,
       "missing item 555"},
      {"too_many_items",
       [](Player& p) { p.bare_controller().set(kUpgrades, FieldValue::u32(300)); }, 7,
       "invalid vector length for m_PlayerDataGlobal.m_vecUpgrades"},
      {"unknown_ability", [](Player& p) { p.replay.ability(3, 777); }, 7,
       "missing owned ability 777"},
      {"negative_value_type",
       [](Player& p) {
         // A value type of -1 is not a valid id, and the error path reaches element 0's field.
         p.bare_controller()
             .vector(kUpgrades, {})
             .structs(kViewer, {{{"m_SourceModifierID", FieldValue::u32(5)},
                                 {"m_eValType", FieldValue::i32(-1)},
                                 {"m_flValue", FieldValue::f32(1.0f)}}});
       },
       7, "invalid ID in m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_eValType"},
      {"viewer_value_missing",
       [](Player& p) {
         // A viewer struct without m_flValue fails even though its source is set.
         p.bare_controller()
             .vector(kUpgrades, {})
             .structs(kViewer, {{{"m_SourceModifierID", FieldValue::u32(5)}}});
       },
       7, "missing replay field m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_flValue"},
  };
  for (const Failure& c : cases) {
    Player p;
    c.change(p);
    auto inputs = p.collect(c.hero);
    ASSERT_FALSE(inputs) << c.name;
    EXPECT_EQ(inputs.error().to_string(), c.message) << c.name;
  }
}

TEST(PlayerInputs, KeepsThePawnsModifiersThatTheStateMasksDoNotRuleOut) {
  struct Case {
    const char* name;
    CModifierTableEntry entry;
    std::vector<std::uint32_t> masks;
    bool kept;
  };
  const std::uint32_t pawn = entity_handle(2);
  // Modifier 21 enables bits 0 and 33. Masks {0, 2} set word 1 bit 1, which is bit 33, so it is
  // kept. Masks {4, 0} set only word 0 bit 2, so both bits are clear and it is dropped. Modifier
  // 22 names GHOST, which has no bit, so zero masks do not rule it out. No masks means no
  // evidence, so it is kept. The intrinsic of ability 11 is kept only when its ability handle
  // points at a present entity (slot 3, not 13).
  const Case cases[] = {
      {"on_pawn", entry().serial(1).parent(pawn).subclass(25).build(), {}, true},
      {"without_subclass", entry().serial(1).parent(pawn).build(), {}, true},
      {"on_other_entity",
       entry().serial(1).parent(entity_handle(1)).subclass(25).build(),
       {},
       false},
      {"on_empty_slot",
       entry().serial(1).parent(entity_handle(12)).subclass(25).build(),
       {},
       false},
      {"stale_intrinsic",
       entry()
           .serial(1)
           .parent(pawn)
           .subclass(20)
           .ability_subclass(11)
           .ability(entity_handle(13))
           .build(),
       {},
       false},
      {"live_intrinsic",
       entry()
           .serial(1)
           .parent(pawn)
           .subclass(20)
           .ability_subclass(11)
           .ability(entity_handle(3))
           .build(),
       {},
       true},
      {"one_state_bit_set", entry().serial(1).parent(pawn).subclass(21).build(), {0, 2}, true},
      {"both_state_bits_clear", entry().serial(1).parent(pawn).subclass(21).build(), {4, 0}, false},
      {"unknown_state_name", entry().serial(1).parent(pawn).subclass(22).build(), {0, 0}, true},
      {"no_evidence", entry().serial(1).parent(pawn).subclass(21).build(), {}, true},
  };
  for (const Case& c : cases) {
    Player p;
    p.entries = {c.entry};
    auto inputs = p.collect(7, c.masks);
    ASSERT_TRUE(inputs) << c.name << ": " << inputs.error().to_string();
    EXPECT_EQ(inputs->modifiers.size(), c.kept ? 1u : 0u) << c.name;
  }

  // Entries come out sorted by serial number, whatever order they were given in.
  Player sorted;
  sorted.entries = {entry().serial(9).parent(pawn).subclass(25).build(),
                    entry().serial(3).parent(pawn).subclass(25).build(),
                    entry().serial(5).parent(pawn).subclass(25).build()};
  auto inputs = sorted.collect();
  ASSERT_TRUE(inputs);
  EXPECT_EQ(sorted.serials(*inputs), (std::vector<std::uint32_t>{3, 5, 9}));
}

TEST(PlayerInputs, BaselineKeepsUntimedOwnIntrinsicModifiersOnly) {
  struct Case {
    const char* name;
    CModifierTableEntry entry;
    bool kept;
    std::vector<std::string> notes;
  };
  const std::uint32_t pawn = entity_handle(2);
  // Baseline keeps modifier 23, an intrinsic owned by ability 10, only when it is untimed (no
  // duration or 0) and cast by the pawn or by no one. Entries with no id, an unknown id or no
  // owner are dropped with a note. The active modifier of the same ability, the ignored id and the
  // pickup are dropped silently.
  const Case cases[] = {
      {"own_intrinsic", entry().serial(1).parent(pawn).caster(pawn).subclass(23).build(), true, {}},
      {"own_intrinsic_zero_duration",
       entry().serial(1).parent(pawn).subclass(23).duration(0.0f).build(),
       true,
       {}},
      {"intrinsic_cast_by_another",
       entry().serial(1).parent(pawn).caster(entity_handle(7)).subclass(23).build(),
       false,
       {}},
      {"timed", entry().serial(1).parent(pawn).subclass(23).duration(5.0f).build(), false, {}},
      {"owned_but_not_intrinsic", entry().serial(1).parent(pawn).subclass(24).build(), false, {}},
      {"no_id",
       entry().serial(1).parent(pawn).build(),
       false,
       {"baseline excludes a modifier with no ID; its role is unknown"}},
      {"ignored_id", entry().serial(1).parent(pawn).subclass(1215616703).build(), false, {}},
      {"unknown_id",
       entry().serial(1).parent(pawn).subclass(99).build(),
       false,
       {"baseline excludes unresolved modifier ID 99; its role is unknown"}},
      {"no_owner",
       entry().serial(1).parent(pawn).subclass(25).build(),
       false,
       {"baseline excludes loose; its passive or active role is unknown"}},
      {"pickup", entry().serial(1).parent(pawn).subclass(26).build(), false, {}},
  };
  for (const Case& c : cases) {
    Player p;
    p.entries = {c.entry};
    auto inputs = p.collect();
    ASSERT_TRUE(inputs) << c.name;
    ASSERT_EQ(inputs->modifiers.size(), 1u) << c.name;
    // Current mode keeps the entry and returns no notes.
    EXPECT_TRUE(inputs->select_mode(p.catalog, StatMode::current).empty());
    EXPECT_EQ(inputs->modifiers.size(), 1u) << c.name;
    const auto notes = inputs->select_mode(p.catalog, StatMode::baseline);
    EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.end()), c.notes) << c.name;
    EXPECT_EQ(inputs->modifiers.size(), c.kept ? 1u : 0u) << c.name;
  }
}

// Controller 4 has hero 0 and is left out. Controller 2's float hero id 12.9 is read as 12. With a
// filter, the result follows ascending Steam id: {30, 10} gives hero 9 (Steam 10) before hero 4
// (Steam 30). A listed Steam id whose controller has hero 0, or which no controller has, is an
// error.
TEST(StatPlayers, SelectsSortsAndChecksTheListedSteamIds) {
  vesk_test::ReplayStateBuilder replay;
  replay.controller(1)
      .set("m_steamID", FieldValue::u64(30))
      .set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(4));
  replay.controller(2).set("m_PlayerDataGlobal.m_nHeroID", FieldValue::f32(12.9f));
  replay.controller(4)
      .set("m_steamID", FieldValue::u64(20))
      .set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(0));
  replay.controller(5).set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(3));
  replay.controller(6)
      .set("m_steamID", FieldValue::u64(10))
      .set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(9));
  replay.slots(8);
  const tarvel::ParserState state = replay.build();
  FieldKeyCache keys;
  const auto order = [&](const std::optional<std::vector<std::uint64_t>>& filter) {
    std::string out;
    auto players = vesk::players(state, keys, filter);
    if (!players) return players.error().to_string();
    for (const StatPlayer& p : *players) out += std::to_string(p.hero_id) + " ";
    return out;
  };
  EXPECT_EQ(order(std::nullopt), "3 12 9 4 ");
  EXPECT_EQ(order(std::vector<std::uint64_t>{30, 10}), "9 4 ");
  EXPECT_EQ(order(std::vector<std::uint64_t>{}), "");
  EXPECT_EQ(order(std::vector<std::uint64_t>{20}), "Steam ID 20 has no hero at tick 100");
  EXPECT_EQ(order(std::vector<std::uint64_t>{0}), "Steam ID 0 has no hero at tick 100");

  // Controller 7 has a Steam id but no hero field. The unfiltered call fails on it, while a filter
  // that omits it still returns one player.
  replay.controller(7).set("m_steamID", FieldValue::u64(40));
  const tarvel::ParserState broken = replay.build();
  EXPECT_EQ(vesk::players(broken, keys, std::nullopt).error().to_string(),
            "missing replay field m_PlayerDataGlobal.m_nHeroID");
  EXPECT_EQ(vesk::players(broken, keys, std::vector<std::uint64_t>{10})->size(), 1u);
}

}  // namespace
}  // namespace vesk
