// The readers of decoded entities: game clock, state masks, hero ids and positions, on
// hand-built entities of installed serializers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/players/heroes.hpp"
#include "game/modifiers/modifier_clock.hpp"
#include "game/players/player_states.hpp"
#include "game/players/position.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/flattened.hpp"

namespace vesk {
namespace {

using tarvel::Entity;
using tarvel::EntityContainer;
using tarvel::FieldKey;
using tarvel::FieldValue;

// Installs serializers shared by every test; entities are then built by hand from field keys
// resolved against them, with no decoding.
class EntityReaders : public ::testing::Test {
 protected:
  // The serializers include fields of the wrong shape (257 elements, a scalar uint32) for the
  // rejection checks, and the pawn's masks sit behind the m_pModifierProp pointer; a failed
  // install stops the fixture with its error.
  void SetUp() override {
    entity_test::Flattened f;
    f.serializer("CModifierProperty",
                 {f.field({"uint32[3]", "m_bvEnabledPredictedStateMask"}),
                  f.field({"uint32[2]", "m_bvEnabledStateMask"}),
                  f.field({"uint32[1]", "m_bvDisabledStateMask"}),
                  f.field({"uint32[257]", "m_bvTooLong"}), f.field({"uint32", "m_nPlain"})});
    f.serializer("CCitadelPlayerPawn",
                 {f.field({"int32", "m_iHealth"}),
                  f.field({"CModifierProperty*", "m_pModifierProp", "CModifierProperty"})});
    f.serializer("CPlayerDataGlobal", {f.field({"int32", "m_nHeroID"})});
    f.serializer("CCitadelPlayerController",
                 {f.field({"uint64", "m_steamID"}), f.field({"uint32", "m_nTickBase"}),
                  f.field({"CHandle< CCitadelPlayerPawn >", "m_hHeroPawn"}),
                  f.field({"CHandle< CBasePlayerPawn >", "m_hPawn"}),
                  f.field({"CPlayerDataGlobal", "m_PlayerDataGlobal", "CPlayerDataGlobal"})});
    f.serializer("CCitadelGameRules", {f.field({"int32", "m_nTotalPausedTicks"})});
    f.serializer("CCitadelGameRulesProxy",
                 {f.field({"CCitadelGameRules*", "m_pGameRules", "CCitadelGameRules"})});
    auto installed = f.install(entity_test::game_profile());
    ASSERT_TRUE(installed) << installed.error().to_string();
    serializers_ = std::move(*installed);
    pawn_ = serializers_.find("CCitadelPlayerPawn");
    controller_ = serializers_.find("CCitadelPlayerController");
    ASSERT_TRUE(pawn_ && controller_);
  }

  // A key that failed to resolve is a test failure and its value is dropped, so a wrong field name
  // cannot pass unnoticed.
  static Entity make(const std::string& class_name,
                     std::vector<std::pair<std::optional<FieldKey>, FieldValue>> fields) {
    Entity e;
    e.class_name = std::make_shared<const std::string>(class_name);
    for (auto& [key, value] : fields) {
      EXPECT_TRUE(key.has_value());
      if (key) e.fields.insert_or_assign(*key, std::move(value));
    }
    return e;
  }
  // Grows the slots as needed, leaving skipped indices empty.
  static void put(EntityContainer& c, std::size_t index, Entity e) {
    if (c.slots.size() <= index) c.slots.resize(index + 1);
    c.slots[index] = std::move(e);
  }

  std::optional<FieldKey> controller_key(std::string_view name) const {
    return controller_->resolve_field_key(name);
  }
  // A pawn whose three masks hold these words.
  Entity pawn_with(const std::vector<std::vector<FieldValue>>& masks) const {
    // Mask m's words go in order to the element keys of player_states::kMaskFields[m]; extra words
    // are dropped and a short list leaves later elements unset.
    Entity e = make("CCitadelPlayerPawn", {});
    for (std::size_t m = 0; m < masks.size(); ++m) {
      const auto keys = MaskKeys::resolve(*pawn_, player_states::kMaskFields[m]);
      EXPECT_TRUE(keys);
      for (std::size_t i = 0; keys && i < masks[m].size() && i < keys->keys.size(); ++i) {
        e.fields.insert_or_assign(keys->keys[i], FieldValue(masks[m][i]));
      }
    }
    return e;
  }

  tarvel::SerializerContainer serializers_;
  tarvel::SharedSerializer pawn_;
  tarvel::SharedSerializer controller_;
};

TEST_F(EntityReaders, GameClock) {
  const ModifierClock clock = ModifierClock::resolve(serializers_);
  ASSERT_TRUE(clock.tick_base && clock.hero_pawn && clock.pawn && clock.paused_ticks);
  const auto controller = [&](FieldValue tick_base, std::uint32_t hero_pawn, std::uint32_t pawn) {
    return make("CCitadelPlayerController", {{clock.tick_base, std::move(tick_base)},
                                             {clock.hero_pawn, FieldValue::u64(hero_pawn)},
                                             {clock.pawn, FieldValue::u64(pawn)}});
  };
  // The low part, 6, is the pawn's slot; to_rules points at the proxy in slot 5, and to_nothing at
  // slot 12, left empty by the resize to 20.
  const std::uint32_t to_pawn = (77u << 14) | 6;  // serial bits above the index
  const std::uint32_t to_rules = 5;
  const std::uint32_t to_nothing = 12;

  const auto build = [&](std::uint64_t paused) {
    EntityContainer c;
    put(c, 1, controller(FieldValue::u64(3200), to_pawn, to_nothing));
    put(c, 2, controller(FieldValue::u64(9999), to_rules, to_nothing));  // no live pawn
    put(c, 3, controller(FieldValue::i32(-5), to_nothing, to_pawn));     // not a count
    put(c, 4, controller(FieldValue::u64(100), to_rules, to_pawn));      // pawn handle counts
    put(c, 5, make("CCitadelGameRulesProxy", {{clock.paused_ticks, FieldValue::u64(paused)}}));
    put(c, 6, make("CCitadelPlayerPawn", {}));
    c.slots.resize(20);
    return c;
  };
  // Only controller 1 matches 40: (3200 - 640 paused ticks) x 0.015625 = 40.
  EXPECT_EQ(clock.game_time(build(640), 0.015625f), 40.0f);
  tarvel::ParserState state = tarvel::ParserState::create();
  state.serializers = serializers_;
  state.entities = build(640);
  state.tick_interval = 0.015625f;
  EXPECT_EQ(ModifierClock::resolve(state).game_time(state), 40.0f);
  // A zero tick interval gives no time, as does a paused count of 2^32, one past the uint32 range.
  EXPECT_EQ(clock.game_time(build(640), 0.0f), std::nullopt);
  EXPECT_EQ(clock.game_time(build(4294967296ull), 0.015625f), std::nullopt);

  EntityContainer no_rules = build(0);
  // Emptying slot 5 removes the proxy that holds the paused count.
  no_rules.slots[5].reset();
  EXPECT_EQ(clock.game_time(no_rules, 0.015625f), std::nullopt);

  EntityContainer no_pawn = build(0);
  // Slot 6 now holds another class, so no controller's handle reaches a pawn.
  no_pawn.slots[6] = make("CCitadelPlayerPawnShadow", {});
  EXPECT_EQ(clock.game_time(no_pawn, 0.015625f), std::nullopt);

  ModifierClock unresolved = clock;
  // A clock with one key unresolved reads nothing, as do an empty container and a clock resolved
  // from no serializers.
  unresolved.tick_base.reset();
  EXPECT_EQ(unresolved.game_time(build(0), 0.015625f), std::nullopt);
  EXPECT_EQ(clock.game_time(EntityContainer{}, 0.015625f), std::nullopt);
  EXPECT_EQ(ModifierClock::resolve(tarvel::SerializerContainer{}).tick_base, std::nullopt);
}

TEST_F(EntityReaders, MaskKeysResolveOnlyFixedArraysOfUpTo256Elements) {
  // The enabled mask is uint32[2], so it yields the array key with 0 and then 1 appended.
  const auto enabled = MaskKeys::resolve(*pawn_, "m_pModifierProp.m_bvEnabledStateMask");
  ASSERT_TRUE(enabled);
  const auto array_key = pawn_->resolve_field_key("m_pModifierProp.m_bvEnabledStateMask");
  ASSERT_TRUE(array_key);
  EXPECT_EQ(enabled->keys, (std::vector<FieldKey>{*tarvel::field_key_append(*array_key, 0),
                                                  *tarvel::field_key_append(*array_key, 1)}));
  // Rejected: 257 elements, a scalar, an absent member and a field outside m_pModifierProp; the
  // evidence keys resolve on the pawn but not on the controller, which has no m_pModifierProp.
  EXPECT_FALSE(MaskKeys::resolve(*pawn_, "m_pModifierProp.m_bvTooLong"));
  EXPECT_FALSE(MaskKeys::resolve(*pawn_, "m_pModifierProp.m_nPlain"));
  EXPECT_FALSE(MaskKeys::resolve(*pawn_, "m_pModifierProp.m_bvMissing"));
  EXPECT_FALSE(MaskKeys::resolve(*pawn_, "m_iHealth"));
  EXPECT_TRUE(StateEvidenceKeys::resolve(*pawn_));
  EXPECT_FALSE(StateEvidenceKeys::resolve(*controller_));
}

TEST_F(EntityReaders, MaskReadsAndDecodes) {
  auto catalog = std::make_shared<StateCatalog>();
  // Word i carries bits 32i to 32i + 31, so bit 64 is bit 0 of the third word.
  catalog->states.emplace(0, std::make_shared<const std::string>("STUNNED"));
  catalog->states.emplace(64, std::make_shared<const std::string>("SILENCED"));
  tarvel::ParserState state = tarvel::ParserState::create();
  state.serializers = serializers_;
  player_states::Reader reader(state, catalog);
  EXPECT_TRUE(reader.steam_id && reader.hero_id && reader.hero_pawn && reader.pawn);

  // Mask 0 is {5, 0, 1}: 5 sets bits 0 and 2 and the third word sets bit 64, giving STUNNED and
  // SILENCED with bit 2, absent from the catalog, left unknown; SILENCED coming first shows the
  // names are not in bit order.
  const Entity pawn = pawn_with({{FieldValue::u64(5), FieldValue::u64(0), FieldValue::u32(1)},
                                 {FieldValue::u64(0), FieldValue::i64(0)},
                                 {FieldValue::i32(-1)}});
  const auto predicted = reader.mask(0, &pawn);
  ASSERT_TRUE(predicted);
  EXPECT_EQ(predicted->names.size(), 2u);
  EXPECT_EQ(*predicted->names[0], "SILENCED");
  EXPECT_EQ(predicted->unknown_bits, (std::vector<std::uint32_t>{2}));
  // The same words again: the memoised value itself.
  const Entity same = pawn_with({{FieldValue::u64(5), FieldValue::u64(0), FieldValue::u64(1)}});
  // The last word is now u64 instead of u32 with the same value, and the same shared object comes
  // back, so the memo does not depend on element types.
  EXPECT_EQ(reader.mask(0, &same).get(), predicted.get());

  // Mask 1 holds only zeros, one an i64, and still reads as an empty mask.
  const auto enabled = reader.mask(1, &pawn);
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(enabled->names.empty() && enabled->unknown_bits.empty());
  EXPECT_FALSE(reader.mask(2, &pawn));  // -1 as a signed element
  // Also rejected: a null pawn and a mask index past the three fields.
  EXPECT_FALSE(reader.mask(0, nullptr));
  EXPECT_FALSE(reader.mask(3, &pawn));
  const Entity partial = pawn_with({{FieldValue::u64(5)}});  // elements 1 and 2 missing
  EXPECT_FALSE(reader.mask(0, &partial));
  const Entity floats =
      pawn_with({{FieldValue::u64(5), FieldValue::f32(1.0f), FieldValue::u64(0)}});
  EXPECT_FALSE(reader.mask(0, &floats));

  // A reader built on no serializers resolves no keys.
  player_states::Reader blind(tarvel::SerializerContainer{}, catalog);
  EXPECT_FALSE(blind.mask(1, &pawn));
  EXPECT_FALSE(blind.steam_id);
}

TEST_F(EntityReaders, EvidenceIsTheUnionOfReadableMasks) {
  const auto keys = StateEvidenceKeys::resolve(*pawn_);
  ASSERT_TRUE(keys);
  const Entity pawn = pawn_with({{FieldValue::u64(1), FieldValue::u64(0), FieldValue::u64(0)},
                                 {FieldValue::u64(2), FieldValue::u64(4)},
                                 {FieldValue::u64(8)}});
  // The masks are ORed word by word over the longest one: word 0 is 1 | 2 | 8 = 11, word 1 is 0 |
  // 4 = 4, word 2 is 0.
  EXPECT_EQ(keys->read(pawn), (std::vector<std::uint32_t>{11, 4, 0}));
  const Entity bad = pawn_with({{FieldValue::u64(1), FieldValue::u64(0), FieldValue::u64(0)},
                                {FieldValue::u64(2), FieldValue::u64(4)},
                                {FieldValue::u64(4294967296ull)}});
  // One word of 2^32, too wide for uint32, voids the whole result, as does a pawn with no mask
  // fields.
  EXPECT_EQ(keys->read(bad), std::nullopt);
  EXPECT_EQ(keys->read(make("CCitadelPlayerPawn", {})), std::nullopt);
}

TEST_F(EntityReaders, HeroIdForPlayerSlot) {
  const auto key = controller_key("m_PlayerDataGlobal.m_nHeroID");
  ASSERT_TRUE(key);
  EntityContainer c;
  put(c, 1, make("CCitadelPlayerController", {{key, FieldValue::i32(-1)}}));
  put(c, 2, make("CCitadelPlayerController", {{key, FieldValue::u32(4294967295u)}}));
  put(c, 3, make("CCitadelPlayerPawn", {{key, FieldValue::i32(7)}}));
  put(c, 4, make("CCitadelPlayerController", {{key, FieldValue::f32(7.0f)}}));
  put(c, 5, make("CCitadelPlayerController", {}));
  put(c, 6, make("CCitadelPlayerController", {{key, FieldValue::u64(15)}}));
  c.slots[6]->active = false;  // dormant still counts

  struct Case {
    std::optional<std::int32_t> slot;
    // Wide enough to hold both -1 and the uint32 maximum unchanged.
    std::int64_t hero;
  };
  // Player slot n reads entity n + 1: slot 0 gives -1 and slot 5 the dormant entity's 15; a pawn,
  // a float value, a missing field, a negative, absent or out-of-range slot each give 0.
  const std::vector<Case> cases = {
      {0, -1}, {1, 4294967295},   {2, 0},          {3, 0},
      {4, 0},  {5, 15},           {6, 0},  // index 7 is past the last slot
      {-1, 0}, {std::nullopt, 0}, {2147483647, 0},
  };
  for (const auto& c2 : cases) {
    EXPECT_EQ(hero_id_for_player_slot(c, c2.slot, key), c2.hero) << c2.slot.value_or(-99);
  }
  // Without a resolved key the id is 0 even for a slot that holds one.
  EXPECT_EQ(hero_id_for_player_slot(c, 0, std::nullopt), 0);
}

TEST_F(EntityReaders, WorldPosition) {
  const AxisKeys cells = {FieldKey{0}, FieldKey{1}, FieldKey{2}};
  const AxisKeys offsets = {FieldKey{3}, FieldKey{4}, FieldKey{5}};
  Entity e = make("CCitadelPlayerPawn", {{FieldKey{0}, FieldValue::u64(64)},
                                         {FieldKey{1}, FieldValue::u32(65)},
                                         {FieldKey{4}, FieldValue::f32(12.5f)},
                                         {FieldKey{2}, FieldValue::f32(3.0f)},  // not a cell
                                         {FieldKey{5}, FieldValue::i32(9)}});   // not an offset
  // The rows fit cell x 512 - 32768 + offset: x is 64 x 512 - 32768 = 0 with no offset, y is 65 x
  // 512 - 32768 + 12.5 = 524.5, and z's float cell and int offset are both ignored, leaving
  // -32768.
  EXPECT_EQ(world_position(e, cells, offsets), (std::array<float, 3>{0.0f, 524.5f, -32768.0f}));
  EXPECT_EQ(world_position(e, {}, {}), (std::array<float, 3>{-32768.0f, -32768.0f, -32768.0f}));
  // A cell is the low 32 bits taken as signed.
  Entity negative = make("X", {{FieldKey{0}, FieldValue::u32(0xFFFFFFFFu)}});
  // 0xFFFFFFFF reads as cell -1, so -512 - 32768 = -33280.
  EXPECT_EQ(world_position(negative, cells, offsets)[0], -33280.0f);
}

}  // namespace
}  // namespace vesk
