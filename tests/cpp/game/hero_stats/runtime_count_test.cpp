// Runtime counts: per stack of a modifier or per count in a replay field of
// the owning ability instance, divided by the catalog's divisor.
#include <gtest/gtest.h>

#include "game/hero_stats/player_fixture.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using vesk::testing::entry;

using RuntimeCount = PlayerFixture;

// Each case resolves one runtime-count declaration against the replay slots set up here and
// compares either the printed count or the error text; the owner argument is the ability id that
// the catalog names as owner of the counter.
TEST_F(RuntimeCount, Declarations) {
  // Ability 10's instance in slot 3, another ability's in slot 4.
  replay.ability(3, 10)
      .set("m_iStacks", FieldValue::i32(4))
      .set("m_iMaxAbilityCharges", FieldValue::f32(2.5f));
  // Slot 4 holds ability 11 with m_iStacks -1, the bad count in the divisor-before-count case;
  // pointing on4 at this slot also makes it mismatch owner 10.
  replay.ability(4, 11).set("m_iStacks", FieldValue::i32(-1));
  // Slot 6 holds ability 10 again, with a zero stack field and a negative charge field, for the
  // zero and negative count cases.
  replay.ability(6, 10)
      .set("m_iStacks", FieldValue::i32(0))
      .set("m_iMaxAbilityCharges", FieldValue::i32(-1));
  // Called once the replay fields are set; the entries built next only name entity handles of
  // these slots.
  make();
  // These modifier stack counts feed the modifier-source cases: on3 with stack 3 and divisor 2
  // gives 1.5, and on6 with stack 8 and divisor "4" gives 2.
  const auto on3 = entry().ability(vesk_test::entity_handle(3)).stack(3).build();
  const auto on4 = entry().ability(vesk_test::entity_handle(4)).build();
  const auto on6 = entry().ability(vesk_test::entity_handle(6)).stack(8).build();
  // Slot 7 was never filled, so this handle names no ability entity; bare carries neither a handle
  // nor a stack count.
  const auto empty_slot = entry().ability(vesk_test::entity_handle(7)).build();
  const auto bare = entry().build();
  // The largest int32 stack divided by the divisor 1e-310 is about 2.1e319, beyond the largest
  // double, so the quotient is infinite.
  const auto huge = entry().stack(2147483647).build();
  struct Case {
    const char* name;
    const char* declaration;
    std::optional<std::uint32_t> owner;
    // Refers to one of the entries above, which outlive the cases array.
    const proto::CModifierTableEntry& entry;
    std::string expected;
  };
  const Case cases[] = {
      {"field of the ability", R"("m_iStacks")", 10, on3, "4"},
      {"object, ability source", R"({"field":"m_iStacks","source":"ability"})", 10, on3, "4"},
      {"stacks halved", R"({"field":"stack_count","source":"modifier","divisor":2})", 10, on3,
       "1.5"},
      {"divisor as text", R"({"field":"stack_count","source":"modifier","divisor":"4"})", 10, on6,
       "2"},
      {"zero count", R"("m_iStacks")", 10, on6, "0"},
      {"no stack count", R"({"field":"stack_count","source":"modifier"})", 10, bare,
       "modifier counter is missing"},
      {"modifier field other than stacks", R"({"field":"stacks","source":"modifier"})", 10, on3,
       "unsupported modifier counter field"},
      {"no source", R"({"field":"m_iStacks"})", 10, on3,
       "unsupported catalog runtime count source"},
      {"unknown source", R"({"field":"m_iStacks","source":"pawn"})", 10, on3,
       "unsupported catalog runtime count source"},
      {"empty field", R"("")", 10, on3, "invalid catalog runtime count field"},
      {"number", "5", 10, on3, "invalid catalog runtime count field"},
      {"object without field", R"({"source":"ability"})", 10, on3,
       "invalid catalog runtime count field"},
      {"divisor zero", R"({"field":"stack_count","source":"modifier","divisor":0})", 10, on3,
       "invalid catalog runtime count divisor"},
      {"divisor negative", R"({"field":"stack_count","source":"modifier","divisor":-2})", 10, on3,
       "invalid catalog runtime count divisor"},
      {"divisor null", R"({"field":"stack_count","source":"modifier","divisor":null})", 10, on3,
       "invalid catalog runtime count divisor"},
      {"divisor word", R"({"field":"stack_count","source":"modifier","divisor":"two"})", 10, on3,
       "invalid catalog runtime count divisor"},
      // The divisor is judged after the count is read and before the count is.
      {"divisor after a missing count",
       R"({"field":"stack_count","source":"modifier","divisor":0})", 10, bare,
       "modifier counter is missing"},
      {"divisor before a bad count", R"({"field":"m_iStacks","source":"ability","divisor":0})", 11,
       on4, "invalid catalog runtime count divisor"},
      {"fractional count", R"("m_iMaxAbilityCharges")", 10, on3,
       "invalid runtime count m_iMaxAbilityCharges"},
      {"negative count", R"("m_iMaxAbilityCharges")", 10, on6,
       "invalid runtime count m_iMaxAbilityCharges"},
      {"missing field", R"("m_iNothing")", 10, on3, "missing replay field m_iNothing"},
      {"no owner", R"("m_iStacks")", std::nullopt, on3, "counter has no owning ability"},
      {"no ability handle", R"("m_iStacks")", 10, bare, "counter has no owning ability entity"},
      {"ability slot empty", R"("m_iStacks")", 10, empty_slot,
       "counter has no owning ability entity"},
      {"another ability", R"("m_iStacks")", 10, on4,
       "counter ability does not match the catalog owner"},
      {"quotient overflows", R"({"field":"stack_count","source":"modifier","divisor":1e-310})", 10,
       huge, "nonfinite normalized runtime count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // runtime_count returns either the normalized count or an error; a value is printed in the
    // default stream format, so 2.0 shows as "2" and 1.5 as "1.5".
    auto r = resolver->runtime_count(c.owner, c.entry, json(c.declaration));
    std::ostringstream text;
    if (r) text << *r;
    EXPECT_EQ(r ? text.str() : r.error().to_string(), c.expected);
  }
  // Negative zero passes the count check instead of being rejected as negative.
  EXPECT_EQ(outcome(checked_runtime_count(-0.0, "f")), "ok");
}

}  // namespace
}  // namespace vesk
