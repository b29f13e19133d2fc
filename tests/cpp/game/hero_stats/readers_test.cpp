// The replay readers: numeric fields, ids, vector lengths, the hero pawn, the
// Steam id and the match start.
#include "game/hero_stats/readers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/hero_stats/player_fixture.hpp"

namespace vesk {
namespace {

using Readers = PlayerFixture;

// Tests the replay readers through PlayerFixture, aliased as Readers. Each case edits the
// fixture's replay builder, calls make() to rebuild the state and resolver, reads one field of an
// entity found by slot, and compares the value or error text. The required numeric read accepts
// any finite integer or float field. It turns NaN, infinity, booleans, vectors, absent fields and
// names the class lacks into the same "missing replay field" error. Other tests cover id bounds,
// vector length limits, the hero pawn fallback, Steam ids and the match start.
TEST_F(Readers, RequiredReadsFiniteNumbersOnly) {
  struct Case {
    const char* name;
    const char* field;
    std::optional<FieldValue> value;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"f32", "m_flGravityScale", FieldValue::f32(1.5f), "1.5"},
      {"i32", "m_flGravityScale", FieldValue::i32(-5), "-5"},
      {"u32", "m_flGravityScale", FieldValue::u32(4000000000u), "4e+09"},
      {"i64", "m_flGravityScale", FieldValue::i64(-7), "-7"},
      {"u64 to nearest", "m_flGravityScale", FieldValue::u64(18446744073709551615ull),
       "1.84467e+19"},
      {"nan", "m_flGravityScale", FieldValue::f32(static_cast<float>(nan)),
       "missing replay field m_flGravityScale"},
      {"infinity", "m_flGravityScale", FieldValue::f32(INFINITY),
       "missing replay field m_flGravityScale"},
      {"bool", "m_bInRegenerationZone", FieldValue::boolean(true),
       "missing replay field m_bInRegenerationZone"},
      {"vector", "m_vecVelocity", FieldValue::vector3({1, 2, 3}),
       "missing replay field m_vecVelocity"},
      {"absent", "m_flGravityScale", std::nullopt, "missing replay field m_flGravityScale"},
      {"no such field", "m_flNothing", std::nullopt, "missing replay field m_flNothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replay.pawn(2);
    if (c.value) replay.pawn(2).set(c.field, *c.value);
    // A name the class lacks cannot be set; it is read all the same.
    make();
    auto r = required(state, keys, *state.entities.find(2), c.field);
    std::ostringstream text;
    if (r) text << *r;
    EXPECT_EQ(r ? text.str() : r.error().to_string(), c.expected);
  }
  // An entity whose class has no serializer has no fields.
  replay.entity(3, "CUnknownClass");
  make();
  EXPECT_EQ(outcome(required(state, keys, *state.entities.find(3), "m_flGravityScale")),
            "missing replay field m_flGravityScale");
}

// Ids must be whole numbers from 0 to 4294967295. 4294967296, -1 and 2.5 are refused, and -0.0 is
// accepted as 0.
TEST_F(Readers, IdBounds) {
  struct Case {
    const char* name;
    FieldValue value;
    std::string expected;
  };
  const Case cases[] = {
      {"largest", FieldValue::u64(4294967295ull), "4294967295"},
      {"zero", FieldValue::u32(0), "0"},
      {"negative zero", FieldValue::f32(-0.0f), "0"},
      {"one past", FieldValue::u64(4294967296ull), "invalid ID in m_nSubclassID"},
      {"negative", FieldValue::i32(-1), "invalid ID in m_nSubclassID"},
      {"fraction", FieldValue::f32(2.5f), "invalid ID in m_nSubclassID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replay.ability(3, 0).set("m_nSubclassID", c.value);
    make();
    auto r = id(state, keys, *state.entities.find(3), "m_nSubclassID");
    EXPECT_EQ(r ? std::to_string(*r) : r.error().to_string(), c.expected);
  }
  EXPECT_EQ(checked_id(-0.0, "x"), 0u);
}

// Lengths from 0 to 256 are returned; anything above, a negative or a fraction is refused with the
// same error.
TEST_F(Readers, VectorLengthsAboveElementAddressingAreRefused) {
  const std::string name = "m_PlayerDataGlobal.m_vecUpgrades";
  struct Case {
    const char* name;
    FieldValue length;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", FieldValue::u32(0), "0"},
      {"256 elements", FieldValue::u32(256), "256"},
      // Element 256 would read element 0 again.
      {"257 elements", FieldValue::u32(257), "invalid vector length for " + name},
      {"65536 elements", FieldValue::u32(65536), "invalid vector length for " + name},
      {"negative", FieldValue::i32(-1), "invalid vector length for " + name},
      {"fraction", FieldValue::f32(1.5f), "invalid vector length for " + name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replay.controller(1).set(name, c.length);
    make();
    auto r = vector_length(state, keys, *state.entities.find(1), name);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().to_string(), c.expected);
  }
}

// m_hHeroPawn is used when it resolves to an entity present in its slot, even a dormant one.
// Otherwise m_hPawn is tried, and with neither usable the result is null. A 64-bit handle is read
// by its low bits, so the bit set at 40 is ignored.
TEST_F(Readers, HeroPawnFallsBackToPawnHandle) {
  struct Case {
    const char* name;
    std::optional<FieldValue> hero_pawn;
    std::optional<FieldValue> pawn;
    int expected;  // slot, or -1 for none
  };
  const Case cases[] = {
      {"hero pawn", vesk_test::handle_value(2), vesk_test::handle_value(4), 2},
      {"dormant hero pawn", vesk_test::handle_value(6), std::nullopt, 6},
      {"hero pawn slot empty", vesk_test::handle_value(3), vesk_test::handle_value(4), 4},
      {"hero pawn past the slots", vesk_test::handle_value(900), vesk_test::handle_value(4), 4},
      {"hero pawn of another kind", FieldValue::boolean(true), vesk_test::handle_value(4), 4},
      {"64-bit handle, low bits", FieldValue::u64((1ull << 40) | vesk_test::entity_handle(2)),
       std::nullopt, 2},
      {"only the pawn handle", std::nullopt, vesk_test::handle_value(2), 2},
      {"neither usable", vesk_test::handle_value(3), vesk_test::handle_value(3), -1},
      {"neither given", std::nullopt, std::nullopt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& controller = replay.controller(1);
    if (c.hero_pawn) controller.set("m_hHeroPawn", *c.hero_pawn);
    if (c.pawn) controller.set("m_hPawn", *c.pawn);
    replay.pawn(4);
    replay.pawn(6).dormant();
    make();
    const tarvel::Entity* pawn = hero_pawn(state, keys, *state.entities.find(1));
    EXPECT_EQ(pawn, c.expected < 0 ? nullptr : state.entities.find(c.expected));
  }
}

// Only a nonzero u64 value gives an id; an i64 or zero value gives none, and the resolver's
// steam_id agrees in every case.
TEST_F(Readers, SteamIdFromUnsigned64BitValuesOnly) {
  struct Case {
    const char* name;
    std::optional<FieldValue> value;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"u64", FieldValue::u64(76561198000000001ull), 76561198000000001ull},
      {"i64", FieldValue::i64(76561198000000001ll), std::nullopt},
      {"zero", FieldValue::u64(0), std::nullopt},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replay.controller(1);
    if (c.value) replay.controller(1).set("m_steamID", *c.value);
    make();
    EXPECT_EQ(steam_id(state, keys, *state.entities.find(1)), c.expected);
    EXPECT_EQ(resolver->steam_id, c.expected);
  }
}

// The match start is read from the rules proxy first in slot order, so the proxy in slot 3 hides
// the one in slot 5.
TEST_F(Readers, MatchStartFromTheFirstRulesProxy) {
  make();
  EXPECT_EQ(resolver->match_start, 60.0);
  // The first proxy in slot order is the one read, even without a start time.
  replay.rules_proxy(3);
  make();
  EXPECT_EQ(resolver->match_start, std::nullopt);
  // A NaN start time gives no match start, as an absent one does.
  replay.rules_proxy(3).set("m_pGameRules.m_flGameStartTime", FieldValue::f32(NAN));
  make();
  EXPECT_EQ(resolver->match_start, std::nullopt);
}

}  // namespace
}  // namespace vesk
