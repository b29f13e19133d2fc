// Every dotted field name the datasets, snapshots and statistics read from player
// controllers, pawns and the game rules, resolved by the reader on the match's own
// serializers (as the signon sends them) to the place where the forge writes the field.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/demo/parser.hpp"
#include "match.hpp"
#include "match_schema.hpp"
#include "schema.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_key.hpp"

namespace {

namespace mc = forge::match_class;

// A serializer class name paired with a dotted field name that the reader resolves against that
// class.
struct Name {
  const char* cls;
  std::string name;
};

// "{}" and "{:04}" element names: `name` with the placeholder filled with i.
std::string element(const std::string& pattern, int i, bool padded = false) {
  // Sixteen bytes hold any int; with padded set, 3 prints as "0003", otherwise as "3".
  char index[16];
  std::snprintf(index, sizeof index, padded ? "%04d" : "%d", i);
  // Replaces only the first "{}": "a.{}.b" with i = 7 gives "a.7.b".
  const size_t at = pattern.find("{}");
  return pattern.substr(0, at) + index + pattern.substr(at + 2);
}

// Builds the full list of names to check, expanding element names over fixed index ranges.
std::vector<Name> names_read() {
  std::vector<Name> out;
  auto add = [&](const char* cls, std::initializer_list<std::string> names) {
    for (const std::string& n : names) out.push_back({cls, n});
  };
  add(mc::kController, {"m_steamID", "m_iszPlayerName", "m_iTeamNum", "m_nOriginalLaneAssignment",
                        "m_nTickBase", "m_hPawn", "m_hHeroPawn"});
  // Scalar members of m_PlayerDataGlobal, together with the bare vector names that the readers use
  // to get each vector's length.
  for (const char* member :
       {"m_nHeroID", "m_unPackedRank", "m_iLevel", "m_iGoldNetWorth", "m_iAPNetWorth",
        "m_iPlayerKills", "m_iDeaths", "m_iPlayerAssists", "m_iLastHits", "m_iDenies",
        "m_iKillStreak", "m_iHeroDamage", "m_iHeroHealing", "m_iSelfHealing", "m_iObjectiveDamage",
        "m_iHealthMax", "m_flHealthRegen", "m_bAlive", "m_bHasRebirth", "m_bHasRejuvenator",
        "m_bUltimateTrained", "m_flUltimateCooldownStart", "m_flUltimateCooldownEnd",
        // The count keys of the vectors.
        "m_vecUpgrades", "m_vecAbilityUpgradeState", "m_vecStatViewerModifierValues",
        "m_vecDynamicAbilityValues", "m_vecImbuements"})
    add(mc::kController, {std::string("m_PlayerDataGlobal.") + member});
  const std::string global = "m_PlayerDataGlobal.";
  // Stat viewer entries 0 through 19, each with three members.
  for (int i = 0; i < 20; ++i)
    for (const char* member : {"m_eValType", "m_flValue", "m_SourceModifierID"})
      add(mc::kController, {element(global + "m_vecStatViewerModifierValues.{}." + member, i)});
  // Ability upgrade state elements are named with four-digit indexes, for example
  // "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0003.m_ItemID".
  for (int i = 0; i < 8; ++i)
    for (const char* member : {"m_ItemID", "m_nUpgradeInfo"})
      add(mc::kController, {element(global + "m_vecAbilityUpgradeState.{}." + member, i, true)});
  // For i in 0..2, the imbued-ability element read is also i, so dynamic value 2 is checked at its
  // imbued element 2 and the inner vectors are reached at three depths.
  for (int i = 0; i < 3; ++i) {
    add(mc::kController, {element(global + "m_vecUpgrades.{}", i)});
    const std::string dynamic = element(global + "m_vecDynamicAbilityValues.{}", i);
    const std::string imbuement = element(global + "m_vecImbuements.{}", i);
    add(mc::kController,
        {dynamic + ".m_SourceAbilityID", dynamic + ".m_eValType", dynamic + ".m_flValue",
         dynamic + ".m_vecImbuedAbilities", dynamic + ".m_vecImbuedAbilities." + std::to_string(i),
         imbuement + ".m_SourceItemID", imbuement + ".m_vecImbuedAbilities",
         imbuement + ".m_vecImbuedAbilities." + std::to_string(i)});
  }

  // Pawn fields, including the ability vector's length key and its elements 0 and 11.
  add(mc::kPawn, {"m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID",
                  "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX",
                  "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecY",
                  "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecZ",
                  "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX",
                  "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellY",
                  "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellZ",
                  "m_angClientCamera",
                  "m_bInRegenerationZone",
                  "m_bInItemShopZone",
                  "m_flDeathTime",
                  "m_flLastSpawnTime",
                  "m_flRespawnTime",
                  "m_iHealth",
                  "m_iMaxHealth",
                  "m_lifeState",
                  "m_iTeamNum",
                  "m_nCurrencies.m_nCurrencies",
                  "m_nSpentCurrencies.m_nSpentCurrencies",
                  "m_sInCombat.m_flEndTime",
                  "m_sInCombat.m_flLastDamageTime",
                  "m_sInCombat.m_flStartTime",
                  "m_sPlayerDamageDealt.m_flEndTime",
                  "m_sPlayerDamageDealt.m_flLastDamageTime",
                  "m_sPlayerDamageDealt.m_flStartTime",
                  "m_sPlayerDamageTaken.m_flEndTime",
                  "m_sPlayerDamageTaken.m_flLastDamageTime",
                  "m_sPlayerDamageTaken.m_flStartTime",
                  "m_timeRevealedOnMinimapByNPC",
                  "m_unHeroBuildID",
                  "m_CCitadelAbilityComponent.m_vecAbilities",
                  "m_CCitadelAbilityComponent.m_vecAbilities.0",
                  "m_CCitadelAbilityComponent.m_vecAbilities.11"});

  // Rules fields, all reached through the m_pGameRules member.
  for (const char* member :
       {"m_bGamePaused", "m_eGameMode", "m_flGameStartTime", "m_flMatchClockAtLastUpdate",
        "m_nKothScoringTeam", "m_nTotalPausedTicks", "m_tNextMidBossSpawnTime",
        "m_timeKothCashInStarted", "m_unMatchID", "m_vKothCashInCurrentLocation",
        "m_tStreetBrawl.m_eStreetBrawlState", "m_tStreetBrawl.m_flNextStateTime",
        "m_tStreetBrawl.m_flStreetBrawlStateStartTime",
        "m_tStreetBrawl.m_flStreetBrawlTotalNonCombatTime", "m_tStreetBrawl.m_iLastBuyCountDown",
        "m_tStreetBrawl.m_iRound", "m_tStreetBrawl.m_iTeamAmberScore",
        "m_tStreetBrawl.m_iTeamSapphireScore"})
    add(mc::kRules, {std::string("m_pGameRules.") + member});
  return out;
}

// Rebuilds a field path from a packed key, copying the last index and all seven components
// whatever the last index is, so that the path can be resolved against a serializer.
tarvel::FieldPath path_of_key(tarvel::FieldKey key) {
  tarvel::FieldPath p;
  p.last = tarvel::field_key_last_index(key);
  for (uint32_t k = 0; k < 7; ++k) p.components[k] = tarvel::field_key_component(key, k);
  return p;
}

// Writes a Tiny match with seed 5 and parses it to tick 0 once, on first call, as a function-local
// static shared by both tests. On failure the EXPECT records the error and abort ends the run
// rather than return an unusable state.
const tarvel::ParserState& signon() {
  static const auto state = [] {
    auto m = forge::Match::write(forge::match_options(forge::MatchSize::Tiny, 5));
    EXPECT_TRUE(m) << (m ? "" : m.error().message);
    if (!m) std::abort();
    auto s = vesk::Parser(m->demo).parse_to_tick(0);
    EXPECT_TRUE(s) << (s ? "" : s.error().to_string());
    if (!s) std::abort();
    return std::move(*s);
  }();
  return state;
}

// Each name resolves to a field, at the key the forge writes it under (a fixed array's
// first element for "m_nCurrencies.m_nCurrencies", whose elements carry the array's name).
TEST(MatchFieldNames, EveryNameTheReadersUseResolvesOnTheMatchSerializers) {
  // The forge's own schema, built from the serializer descriptions the match writes with; it is
  // compared below with the serializers the reader parsed from the signon.
  forge::Schema schema;
  for (forge::SerializerDesc& s : forge::match_serializers()) ASSERT_TRUE(schema.add(std::move(s)));
  const std::vector<Name> names = names_read();
  for (const Name& n : names) {
    SCOPED_TRACE(std::string(n.cls) + " " + n.name);
    // The reader's side: the serializer for the class as decoded from the demo.
    const tarvel::SharedSerializer serializer = signon().serializers.find(n.cls);
    ASSERT_TRUE(serializer);
    // Name to key, then key back to a resolvable path; both must succeed for every name.
    const std::optional<tarvel::FieldKey> key = serializer->resolve_field_key(n.name);
    ASSERT_TRUE(key);
    EXPECT_TRUE(tarvel::resolve_field_path(*serializer, path_of_key(*key)));
    // The forge names a fixed array's element by its index.
    std::string forge_name = n.name;
    // The reader names a fixed array's first element by repeating the array's name, while the
    // forge uses the index: "m_nCurrencies.m_nCurrencies" becomes "m_nCurrencies.0".
    for (const std::string array : {"m_nCurrencies", "m_nSpentCurrencies"})
      if (n.name == array + "." + array) forge_name = array + ".0";
    auto written = schema.path_of(*schema.find(n.cls), forge_name);
    ASSERT_TRUE(written) << written.error().message;
    // The key the forge writes the field under must equal the key the reader resolved, so the
    // readers find the values the forge wrote.
    EXPECT_EQ(written->key(), *key);
  }
}

// The state masks are fixed arrays of four words whose elements are addressed by appending
// the word's index to the array's key.
TEST(MatchFieldNames, StateMasksAreFixedArraysOfFourWords) {
  const tarvel::SharedSerializer pawn = signon().serializers.find(mc::kPawn);
  ASSERT_TRUE(pawn);
  const tarvel::Entity* entity = nullptr;
  // Takes the last pawn slot found at tick 0; any pawn will do, since only fields from the class
  // baseline are checked.
  for (const auto& slot : signon().entities.slots)
    if (slot && slot->class_name && *slot->class_name == mc::kPawn) entity = &*slot;
  ASSERT_TRUE(entity);
  for (const char* mask :
       {"m_pModifierProp.m_bvEnabledPredictedStateMask", "m_pModifierProp.m_bvEnabledStateMask",
        "m_pModifierProp.m_bvDisabledStateMask"}) {
    SCOPED_TRACE(mask);
    const std::optional<tarvel::FieldKey> key = pawn->resolve_field_key(mask);
    ASSERT_TRUE(key);
    auto field = tarvel::resolve_field_path(*pawn, path_of_key(*key));
    ASSERT_TRUE(field);
    // The field must be a fixed array, so that its type carries a count, and the count must be
    // four.
    ASSERT_TRUE((*field)->field_type->count);
    EXPECT_EQ(*(*field)->field_type->count, 4u);
    for (uint64_t w = 0; w < 4; ++w) {
      // Appends the word index to the array's key, giving for example the key of word 2 of the
      // mask; each of the four words must resolve and be present on the entity.
      const std::optional<tarvel::FieldKey> word = tarvel::field_key_append(*key, w);
      ASSERT_TRUE(word);
      EXPECT_TRUE(tarvel::resolve_field_path(*pawn, path_of_key(*word)));
      EXPECT_TRUE(entity->fields.find(*word)) << w;  // from the class baseline
    }
  }
}

}  // namespace
