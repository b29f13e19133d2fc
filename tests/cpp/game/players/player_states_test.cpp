/*
 * decode_states turns 32-bit mask words into the catalog's names for set bits, plus the numbers of
 * set bits the catalog lacks. union_mask_words ORs several masks word by word. The tests build a
 * catalog by hand and check name order, unknown bits, empty input and that names are shared rather
 * than copied.
 */
#include "game/players/player_states.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vesk {
namespace {

// Each name is stored as a shared const string, the form decode_states hands back.
StateCatalog catalog_of(std::initializer_list<std::pair<std::uint32_t, std::string>> names) {
  StateCatalog catalog;
  for (const auto& [number, name] : names) {
    catalog.states.emplace(number, std::make_shared<const std::string>(name));
  }
  return catalog;
}

std::vector<std::string> texts(const std::vector<StateName>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(*n);
  return out;
}

TEST(StateMasks, DecodesSetBits) {
  const StateCatalog catalog = catalog_of({{0, "STUNNED"}, {64, "A_B"}, {63, "AB"}, {1, "UNUSED"}});
  struct Case {
    std::vector<std::uint32_t> words;
    std::vector<std::string> names;
    std::vector<std::uint32_t> unknown;
  };
  // In {5, 0, 1} bits 0 and 2 are set in word 0, and bit 0 of word 2 is bit 64. So STUNNED and A_B
  // are named and bit 2 is unknown; bit 1 is catalogued but not set. Empty or all-zero words yield
  // nothing.
  const std::vector<Case> cases = {
      {{5, 0, 1}, {"A_B", "STUNNED"}, {2}},
      // Byte order: '_' sorts after the letters.
      {{0, 0x80000000u, 1}, {"AB", "A_B"}, {}},
      {{0x80000000u, 0x40000000u}, {}, {31, 62}},
      {{0, 0, 0}, {}, {}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    const DecodedStates decoded = decode_states(c.words, catalog);
    EXPECT_EQ(texts(decoded.names), c.names);
    EXPECT_EQ(decoded.unknown_bits, c.unknown);
  }
  // Names are the catalog's shared strings, not copies.
  const DecodedStates one = decode_states(std::vector<std::uint32_t>{1}, catalog);
  ASSERT_EQ(one.names.size(), 1u);
  EXPECT_EQ(one.names[0].get(), catalog.states.at(0).get());
}

TEST(StateMasks, EvidenceIsTheUnionOfTheMasks) {
  const std::vector<std::uint32_t> predicted{1}, enabled{2, 4}, disabled{8};
  const std::span<const std::uint32_t> masks[] = {predicted, enabled, disabled};
  // Word 0 is 1|2|8 = 11, and word 1 is 4, from the only mask that long. No masks give an empty
  // result.
  EXPECT_EQ(union_mask_words(masks), (std::vector<std::uint32_t>{11, 4}));
  EXPECT_TRUE(union_mask_words({}).empty());
}

}  // namespace
}  // namespace vesk
