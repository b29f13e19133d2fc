// Modifier lifetimes: a modifier whose declared states were seen on its pawn
// and are later all clear leaves the effective state.
#include "game/hero_stats/lifetimes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/catalog_builder.hpp"
#include "common/replay_state.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using tarvel::FieldValue;
using vesk::testing::entry;
using vesk_test::entity_handle;

// Tests that ModifierLifetimes takes a modifier out of the effective set once every state bit its
// m_nEnabledStateMask names has been seen on its parent pawn and then all cleared. Each case
// replays a list of ticks. The modifier entry goes through EffectiveModifierState::update_entries
// only when its applied time changes, and the resulting changes and the tick's entities go to
// lifetimes.update. The effective and ended sets are then checked. The lifetimes object is created
// from a tick with no enabled words, before any entry is sent.
constexpr std::uint32_t kSerial = 40;

// One decoded tick: the pawn's enabled-state words and the modifier's
// last-applied time (a change of it is sent as an update).
struct Step {
  // There is one 32-bit word per state-mask word, so state bit 33 lands in word 1.
  std::vector<std::uint32_t> enabled;
  float applied;
  bool in_effect;
};

struct Case {
  const char* name;
  const char* mask;     // the modifier's "m_nEnabledStateMask"
  std::int32_t parent;  // slot the entry names as its parent
  std::vector<Step> steps;
};

StatCatalog catalog_with(const char* mask) {
  vesk_test::CatalogBuilder b;
  // STUNNED is bit 0, which is word 0, mask 1. SILENCED is bit 33, which is word 1, mask 1 << 1 =
  // 2.
  b.state(0, "MODIFIER_STATE_STUNNED").state(33, "MODIFIER_STATE_SILENCED");
  // A null mask gives a definition with no m_nEnabledStateMask at all.
  std::string definition =
      mask == nullptr ? "{}" : std::string(R"({"m_nEnabledStateMask":")") + mask + "\"}";
  // modifier_id 9 matches the subclass the test sends with the first entry.
  b.modifier(R"({"record_key":"modifier_watched","modifier_id":9,"definition":)" + definition +
             "}");
  return b.build();
}

// The pawn in slot 2 with two words per state mask; the enabled words given.
tarvel::ParserState tick_state(const std::vector<std::uint32_t>& enabled) {
  vesk_test::ReplayStateBuilder b;
  // Slot 1 holds the controller, whose m_hHeroPawn points at the pawn in slot 2. Eight slots make
  // slot 6 exist but stay empty, which the parent cases rely on.
  b.controller(1).handle("m_hHeroPawn", 2);
  b.pawn(2);
  b.slots(8);
  tarvel::ParserState state = b.build();
  vesk_test::set_state_masks(state, 2, enabled);
  return state;
}

class Lifetimes : public ::testing::TestWithParam<Case> {};

TEST_P(Lifetimes, EndsOnlyWhatWasSeenOnThenOff) {
  const Case& c = GetParam();
  const StatCatalog catalog = catalog_with(c.mask);
  EffectiveModifierState modifiers;
  ModifierLifetimes lifetimes =
      ModifierLifetimes::create(tick_state({}), catalog, modifiers.effective());
  std::optional<float> sent;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    std::vector<ModifierChange> changes;
    // The first send carries parent and subclass. Later sends carry only serial and applied time,
    // like an update. A tick with an unchanged time sends nothing, so changes stays empty.
    if (sent != step.applied) {
      auto e = entry().serial(kSerial).applied(step.applied);
      if (!sent) e.parent(entity_handle(c.parent)).subclass(9);
      const std::vector<CModifierTableEntry> entries = {e.build()};
      changes = modifiers.update_entries(entries, std::nullopt);
      sent = step.applied;
    }
    const tarvel::ParserState state = tick_state(step.enabled);
    lifetimes.update(state.entities, catalog, modifiers, changes);
    EXPECT_EQ(modifiers.effective().contains(kSerial), step.in_effect) << c.name << " step " << i;
  }
  // Only the final step decides whether the modifier should have ended. When it has, its record
  // keeps the applied time last sent.
  const bool ended = !c.steps.back().in_effect;
  ASSERT_EQ(modifiers.ended().contains(kSerial), ended) << c.name;
  if (ended) {
    EXPECT_EQ(modifiers.ended().at(kSerial).last_applied_time, c.steps.back().applied);
  }
}

// A new applied time forgets that the bits were seen on. So refreshed_before_off stays even though
// its bit clears in that same tick, while refreshed_and_seen_again ends after the bit shows again.
// A mask naming a state absent from the catalog, no mask, a controller parent or an empty parent
// slot never end the modifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lifetimes,
    ::testing::Values(Case{"on_then_off_ends",
                           "MODIFIER_STATE_STUNNED",
                           2,
                           {{{1}, 1.0f, true}, {{0}, 1.0f, false}}},
                      Case{"second_word_on_then_off_ends",
                           " MODIFIER_STATE_STUNNED | | MODIFIER_STATE_SILENCED ",
                           2,
                           {{{0, 2}, 1.0f, true}, {{0, 0}, 1.0f, false}}},
                      Case{"never_seen_on_stays",
                           "MODIFIER_STATE_STUNNED",
                           2,
                           {{{0}, 1.0f, true}, {{0}, 1.0f, true}}},
                      Case{"refreshed_before_off_stays",
                           "MODIFIER_STATE_STUNNED",
                           2,
                           {{{1}, 1.0f, true}, {{0}, 2.0f, true}, {{0}, 2.0f, true}}},
                      Case{"refreshed_and_seen_again_ends",
                           "MODIFIER_STATE_STUNNED",
                           2,
                           {{{1}, 1.0f, true}, {{1}, 2.0f, true}, {{0}, 2.0f, false}}},
                      Case{"unknown_state_never_ends",
                           "MODIFIER_STATE_STUNNED|MODIFIER_STATE_ROOTED",
                           2,
                           {{{1}, 1.0f, true}, {{0}, 1.0f, true}}},
                      Case{
                          "no_mask_never_ends", nullptr, 2, {{{1}, 1.0f, true}, {{0}, 1.0f, true}}},
                      Case{"parent_not_a_pawn_stays",
                           "MODIFIER_STATE_STUNNED",
                           1,
                           {{{1}, 1.0f, true}, {{0}, 1.0f, true}}},
                      Case{"parent_empty_slot_stays",
                           "MODIFIER_STATE_STUNNED",
                           6,
                           {{{1}, 1.0f, true}, {{0}, 1.0f, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StateMaskBits, NamesInOrderWithBlankPiecesSkipped) {
  const StatCatalog catalog = catalog_with(nullptr);
  // Spaces around names are trimmed and empty pieces between pipes are skipped. Bits come back in
  // the order named, so SILENCED (word 1, mask 2) precedes STUNNED (word 0, mask 1).
  const auto bits = state_mask_bits(catalog, " MODIFIER_STATE_SILENCED ||MODIFIER_STATE_STUNNED| ");
  ASSERT_TRUE(bits.has_value());
  ASSERT_EQ(bits->size(), 2u);
  EXPECT_EQ((*bits)[0].word, 1u);
  EXPECT_EQ((*bits)[0].mask, 2u);
  EXPECT_EQ((*bits)[1].word, 0u);
  EXPECT_EQ((*bits)[1].mask, 1u);
  // One unknown name makes the whole mask yield no value.
  EXPECT_FALSE(state_mask_bits(catalog, "MODIFIER_STATE_STUNNED|NOPE").has_value());
}

TEST(LifetimesWithoutPawnClass, NeverEndAnything) {
  const StatCatalog catalog = catalog_with("MODIFIER_STATE_STUNNED");
  EffectiveModifierState modifiers;
  const std::vector<CModifierTableEntry> entries = {
      entry().serial(kSerial).parent(entity_handle(2)).subclass(9).applied(1.0f).build()};
  const auto changes = modifiers.update_entries(entries, std::nullopt);
  tarvel::ParserState bare = tarvel::ParserState::create();
  // Created from an empty ParserState rather than from tick_state, the lifetimes leave the
  // modifier in effect even though the next ticks show its bit on and then off.
  ModifierLifetimes lifetimes = ModifierLifetimes::create(bare, catalog, modifiers.effective());
  lifetimes.update(tick_state({1}).entities, catalog, modifiers, changes);
  lifetimes.update(tick_state({0}).entities, catalog, modifiers, {});
  EXPECT_TRUE(modifiers.effective().contains(kSerial));
}

}  // namespace
}  // namespace vesk
