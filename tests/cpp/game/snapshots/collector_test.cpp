// The collector's row rules on hand-built entity states: which entities make rows and how the
// values that are not plain field reads come out.
#include "game/snapshots/collector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::snapshots {
namespace {

using tarvel::Entity;
using tarvel::FieldValue;

// Every key k of a table is simply field key k.
template <class Keys>
Keys numbered() {
  // Setting each table entry to its own index makes constants such as pt::kPawnHandle usable
  // directly as the field keys written into the hand-built entities.
  Keys keys;
  for (size_t i = 0; i < keys.keys.size(); ++i) keys.keys[i] = i;
  return keys;
}

// The weapon class's owner, slot and ammo fraction keys, wired into the ammo table below.
constexpr tarvel::FieldKey kOwner = 0, kSlot = 1, kFraction = 2;

// A parser state at tick 100 with every key table numbered, into which each test places entities
// by hand.
struct State {
  tarvel::ParserState state = tarvel::ParserState::create();
  SnapKeys keys;

  State() {
    state.tick = 100;
    keys.players = numbered<PtKeys>();
    keys.world = numbered<WorldKeys>();
    keys.troopers = numbered<TkKeys>();
    keys.ammo.classes.emplace("CCitadel_Weapon", WeaponAmmoKeys{kOwner, kSlot, kFraction});
  }

  // Places an entity with id {index, 1} in the slot table and returns the stored entity, so
  // callers add fields to the one the collector will read.
  Entity& put(int32_t index, std::string class_name, bool active = true) {
    Entity entity;
    entity.class_name = std::make_shared<const std::string>(std::move(class_name));
    entity.active = active;
    entity.id = {index, 1};
    state.entities.put_entity(index, std::move(entity));
    return *state.entities.slots[static_cast<size_t>(index)];
  }
  // A controller at `index` whose pawn (hero 7) is at index + 10.
  void player(int32_t index, std::optional<uint32_t> handle = std::nullopt) {
    Entity& controller = put(index, std::string(kControllerClass));
    // The handle 0x40000 | n points at index n, so the default handle points at the pawn placed
    // below.
    const uint32_t pawn_index = static_cast<uint32_t>(index + 10);
    controller.fields.insert_or_assign(pt::kPawnHandle,
                                       FieldValue::u32(handle.value_or(0x40000 | pawn_index)));
    Entity& pawn = put(static_cast<int32_t>(pawn_index), std::string(kPawnClass));
    pawn.fields.insert_or_assign(pt::kHeroId, FieldValue::i32(7));
  }
  void weapon(int32_t index, uint32_t owner, FieldValue slot, FieldValue fraction) {
    Entity& weapon = put(index, "CCitadel_Weapon");
    weapon.fields.insert_or_assign(kOwner, FieldValue::u32(owner));
    weapon.fields.insert_or_assign(kSlot, std::move(slot));
    weapon.fields.insert_or_assign(kFraction, std::move(fraction));
  }

  // Runs a fresh collector over the single tick with an empty barrier timeline. If building the
  // frames fails, the failure is recorded and an empty SnapshotFrames comes back.
  SnapshotFrames collect(SnapshotFlags flags) {
    SegSnap collector;
    const BarrierTimeline barrier;
    collector.collect_tick(state, keys, flags, &barrier);
    auto frames = std::move(collector).into_frames(flags);
    EXPECT_TRUE(frames.has_value());
    return frames ? std::move(*frames) : SnapshotFrames{};
  }
};

// Nulls become nullopt, so a missing ammo value and a value of 0 stay distinct.
std::vector<std::optional<float>> ammo_column(const support::DataFrame& frame) {
  const support::Column& column = *frame.column("ammo_fraction");
  std::vector<std::optional<float>> out;
  for (size_t i = 0; i < column.size(); ++i) {
    if (column.is_null(i)) {
      out.push_back(std::nullopt);
    } else {
      out.push_back(column.values<float>()[i]);
    }
  }
  return out;
}

TEST(SegSnap, AmmoComesFromTheOneWeaponInSlot21) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Weapon {
    FieldValue slot;
    FieldValue fraction;
  };
  struct Case {
    const char* name;
    std::vector<Weapon> weapons;
    std::optional<float> expected;
  };
  // The slot must read as 21. A signed value counts directly; an unsigned one is zigzag-decoded,
  // so 42 becomes 21 while 21 becomes -11. The fraction must be a float that is neither negative
  // nor NaN, with -0.0 allowed and no upper bound. Two weapons in slot 21 leave the value null,
  // while a second weapon in another slot is ignored.
  const Case cases[] = {
      {"signed 21", {{FieldValue::i32(21), FieldValue::f32(0.25f)}}, 0.25f},
      {"signed 64-bit 21", {{FieldValue::i64(21), FieldValue::f32(0.5f)}}, 0.5f},
      {"zigzag 42 counts as 21", {{FieldValue::u64(42), FieldValue::f32(0.75f)}}, 0.75f},
      {"unsigned 21 is not 21", {{FieldValue::u64(21), FieldValue::f32(0.75f)}}, std::nullopt},
      {"another slot", {{FieldValue::i32(3), FieldValue::f32(0.75f)}}, std::nullopt},
      {"slot of another kind", {{FieldValue::f32(21.0f), FieldValue::f32(0.75f)}}, std::nullopt},
      {"no upper clamp", {{FieldValue::i32(21), FieldValue::f32(1.5f)}}, 1.5f},
      {"negative zero passes", {{FieldValue::i32(21), FieldValue::f32(-0.0f)}}, -0.0f},
      {"negative", {{FieldValue::i32(21), FieldValue::f32(-0.5f)}}, std::nullopt},
      {"NaN", {{FieldValue::i32(21), FieldValue::f32(kNaN)}}, std::nullopt},
      {"fraction of another kind", {{FieldValue::i32(21), FieldValue::i32(1)}}, std::nullopt},
      {"two weapons in the slot",
       {{FieldValue::i32(21), FieldValue::f32(0.25f)},
        {FieldValue::i32(21), FieldValue::f32(0.5f)}},
       std::nullopt},
      {"a second weapon in another slot",
       {{FieldValue::i32(21), FieldValue::f32(0.25f)}, {FieldValue::i32(4), FieldValue::f32(0.5f)}},
       0.25f},
  };
  for (const Case& c : cases) {
    State s;
    s.player(1);
    int32_t index = 40;
    // 0x40000 | 11 is the handle of player 1's pawn at index 11, the owner the collector matches.
    for (const Weapon& w : c.weapons) s.weapon(index++, 0x40000 | 11, w.slot, w.fraction);
    // A weapon of someone else never counts.
    s.weapon(index, 0x40000 | 99, FieldValue::i32(21), FieldValue::f32(0.125f));
    // The three flags pick the player, world and trooper frames in that order, as the tests below
    // use them.
    const SnapshotFrames frames = s.collect({true, false, false});
    ASSERT_EQ(frames.player_ticks->height(), 1u) << c.name;
    const auto got = ammo_column(*frames.player_ticks)[0];
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.name;
      // -0.0 compares equal to 0.0, so the sign is checked on its own.
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.expected)) << c.name;
    }
  }
}

TEST(SegSnap, PlayerRowsNeedAControllerWithAHeroPawn) {
  struct Case {
    const char* name;
    void (*arrange)(State&);
    size_t rows;
  };
  // A row needs the controller's pawn handle to be an integer that points at a filled slot holding
  // a pawn with a nonzero hero id. The active flag does not matter. The no-entity handle is
  // refused even though a pawn sits at the index it would point to.
  const Case cases[] = {
      {"a player", [](State& s) { s.player(1); }, 1},
      {"dormant controller and pawn still count",
       [](State& s) {
         s.player(1);
         s.state.entities.slots[1]->active = false;
         s.state.entities.slots[11]->active = false;
       },
       1},
      {"hero id 0",
       [](State& s) {
         s.player(1);
         s.state.entities.slots[11]->fields.insert_or_assign(pt::kHeroId, FieldValue::i32(0));
       },
       0},
      {"no-entity handle, even with a pawn at its index",
       [](State& s) {
         s.player(1, kNoEntityHandle);
         Entity& pawn = s.put(0x3FFF, std::string(kPawnClass));
         pawn.fields.insert_or_assign(pt::kHeroId, FieldValue::i32(7));
       },
       0},
      {"handle past the slots", [](State& s) { s.player(1, 0x40000 | 5000); }, 0},
      {"handle to an empty slot", [](State& s) { s.player(1, 0x40000 | 3); }, 0},
      {"handle to another class",
       [](State& s) {
         s.player(1, 0x40000 | 2);
         s.put(2, std::string(kGameRulesClass));
       },
       0},
      {"handle not an integer",
       [](State& s) {
         s.player(1);
         s.state.entities.slots[1]->fields.insert_or_assign(pt::kPawnHandle,
                                                            FieldValue::f32(11.0f));
       },
       0},
  };
  for (const Case& c : cases) {
    State s;
    c.arrange(s);
    EXPECT_EQ(s.collect({true, false, false}).player_ticks->height(), c.rows) << c.name;
  }
}

TEST(SegSnap, MaxHealthSteamIdAndBarrierRules) {
  State s;
  for (int32_t i = 1; i <= 4; ++i) s.player(i);
  constexpr uint8_t kControllerMax = 31, kPawnMax = 15;
  auto& slots = s.state.entities.slots;
  // A positive controller value wins (900). A controller value of 0, -4 or none falls back to the
  // pawn's 600, 700 and 800.
  slots[1]->fields.insert_or_assign(kControllerMax, FieldValue::i32(900));
  slots[11]->fields.insert_or_assign(kPawnMax, FieldValue::i32(500));
  slots[2]->fields.insert_or_assign(kControllerMax, FieldValue::i32(0));
  slots[12]->fields.insert_or_assign(kPawnMax, FieldValue::i32(600));
  slots[3]->fields.insert_or_assign(kControllerMax, FieldValue::i32(-4));
  slots[13]->fields.insert_or_assign(kPawnMax, FieldValue::i32(700));
  slots[14]->fields.insert_or_assign(kPawnMax, FieldValue::i32(800));  // controller has none

  // Only a nonzero unsigned 64-bit Steam ID is kept; 0, a signed value and a missing one all give
  // null.
  slots[1]->fields.insert_or_assign(pt::kSteamId, FieldValue::u64(76561198000000001ull));
  slots[2]->fields.insert_or_assign(pt::kSteamId, FieldValue::u64(0));
  slots[3]->fields.insert_or_assign(pt::kSteamId, FieldValue::i64(5));

  // At tick 100, pawn 11 reads 50 from its point at 50, since the bare index 11 is another handle.
  // Pawn 12 reads 20, recorded at that very tick. Pawn 13 reads 0 because its point comes at 101,
  // and pawn 14 has no points.
  BarrierTimeline barrier;
  barrier.record(50, 0x40000 | 11, 50.0f);
  barrier.record(50, 11, 99.0f);  // the index alone is another handle
  barrier.record(100, 0x40000 | 12, 20.0f);
  barrier.record(101, 0x40000 | 13, 30.0f);

  SegSnap collector;
  collector.collect_tick(s.state, s.keys, {true, false, false}, &barrier);
  auto frames = std::move(collector).into_frames({true, false, false});
  ASSERT_TRUE(frames);
  const support::DataFrame& pt = *frames->player_ticks;
  ASSERT_EQ(pt.height(), 4u);
  const auto max_health = pt.column("max_health")->values<int64_t>();
  EXPECT_EQ(std::vector<int64_t>(max_health.begin(), max_health.end()),
            (std::vector<int64_t>{900, 600, 700, 800}));
  const support::Column& steam = *pt.column("steam_id");
  EXPECT_FALSE(steam.is_null(0));
  EXPECT_EQ(steam.values<uint64_t>()[0], 76561198000000001ull);
  EXPECT_TRUE(steam.is_null(1));
  EXPECT_TRUE(steam.is_null(2));
  EXPECT_TRUE(steam.is_null(3));
  const auto barriers = pt.column("barrier")->values<float>();
  EXPECT_EQ(std::vector<float>(barriers.begin(), barriers.end()),
            (std::vector<float>{50.0f, 20.0f, 0.0f, 0.0f}));
}

// Index 3 comes before index 5 in slot order, so the row is read from index 3. is_paused comes
// from its key 0, and next_midboss is 0 because that entity lacks key 1.
TEST(SegSnap, WorldRowComesFromTheFirstGameRulesEntity) {
  State s;
  s.put(5, std::string(kGameRulesClass)).fields.insert_or_assign(1, FieldValue::f32(30.0f));
  s.put(3, std::string(kGameRulesClass)).fields.insert_or_assign(0, FieldValue::boolean(true));
  SnapshotFrames frames = s.collect({false, true, false});
  // Frames whose flags are off are absent rather than empty.
  EXPECT_FALSE(frames.player_ticks);
  EXPECT_FALSE(frames.troopers);
  ASSERT_EQ(frames.world_ticks->height(), 1u);
  EXPECT_TRUE(frames.world_ticks->column("is_paused")->bool_at(0));
  EXPECT_EQ(frames.world_ticks->column("next_midboss")->values<float>()[0], 0.0f);

  // With no game rules entity, the world frame is empty.
  State none;
  EXPECT_EQ(none.collect({false, true, false}).world_ticks->height(), 0u);
}

TEST(SegSnap, TrooperRowsSkipDormantDeadAndHealthlessTroopers) {
  State s;
  // Places an entity of the given class, setting max health and life state only when they are
  // given.
  const auto trooper = [&](int32_t index, std::string_view cls, std::optional<int32_t> max,
                           std::optional<int32_t> life, bool active = true) {
    Entity& e = s.put(index, std::string(cls), active);
    if (max) e.fields.insert_or_assign(tk::kMaxHealth, FieldValue::i32(*max));
    if (life) e.fields.insert_or_assign(tk::kLifeState, FieldValue::i32(*life));
  };
  // Traced: 20 is kept, and 21 has no life state and is kept too. 22 has max health 0, 23 has life
  // state 1, 24 is dormant and 25 has no max health, so all four are dropped. Rows come in index
  // order, with the type named from the class.
  trooper(20, kTrooperClass, 300, 0);
  trooper(21, kTrooperBossClass, 2000, std::nullopt);  // no life state: kept
  trooper(22, kTrooperClass, 0, 0);
  trooper(23, kTrooperClass, 300, 1);
  trooper(24, kTrooperClass, 300, 0, false);
  trooper(25, kTrooperClass, std::nullopt, 0);
  SnapshotFrames frames = s.collect({false, false, true});
  const support::DataFrame& tr = *frames.troopers;
  ASSERT_EQ(tr.height(), 2u);
  EXPECT_EQ(tr.column("trooper_type")->string_at(0), "trooper");
  EXPECT_EQ(tr.column("trooper_type")->string_at(1), "trooper_boss");
  EXPECT_EQ(tr.column("entity_id")->values<int32_t>()[1], 21);
  EXPECT_EQ(tr.column("max_health")->values<int64_t>()[1], 2000);

  // With no max-health key in the table, no trooper qualifies.
  s.keys.troopers.keys[tk::kMaxHealth].reset();
  EXPECT_EQ(s.collect({false, false, true}).troopers->height(), 0u) << "no max-health key";
}

// Even an empty collector produces every requested frame with its full schema, so column types
// such as steam_id's UInt64 do not depend on the data.
TEST(SegSnap, EmptyFramesCarryTheFullSchema) {
  SegSnap collector;
  auto frames = std::move(collector).into_frames({true, true, true});
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->player_ticks->width(), 52u);
  EXPECT_EQ(frames->world_ticks->width(), 3u);
  EXPECT_EQ(frames->troopers->width(), 10u);
  EXPECT_EQ(frames->player_ticks->height(), 0u);
  EXPECT_EQ(frames->player_ticks->column("steam_id")->type(), support::ColumnType::UInt64);
}

}  // namespace
}  // namespace vesk::snapshots
