#include "tarvel/entity/field_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tarvel {
namespace {

FieldProgram program(uint64_t bits, uint32_t length) {
  FieldProgram p;
  p.bits = bits;
  p.length = length;
  return p;
}

TEST(ClassPrograms, FindsTheProgramThatStartsTheBits) {
  ClassPrograms programs(nullptr);
  const FieldProgram* short_list = programs.add(program(0b10, 2));
  const FieldProgram* byte_list = programs.add(program(0b01101101, 8));
  const FieldProgram* longest = programs.add(program((uint64_t{1} << 55) | 0b0011, 56));
  ASSERT_NE(short_list, nullptr);
  ASSERT_NE(byte_list, nullptr);
  ASSERT_NE(longest, nullptr);
  struct Case {
    const char* name;
    uint64_t window;
    uint64_t available;
    const FieldProgram* expected;
  };
  const std::vector<Case> cases = {
      {"a short list inside a wider window", 0xABC2, 16, short_list},
      {"a short list filling the window", 0b10, 2, short_list},
      {"a list of eight bits", 0xF00 | 0b01101101, 12, byte_list},
      {"a list cut short", 0b01101101, 7, nullptr},
      {"a list of 56 bits", (uint64_t{1} << 55) | 0b0011, 56, longest},
      {"the longest list one bit short", 0b0011, 55, nullptr},
      {"no list", 0b0101, 8, nullptr},
      {"no bits", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(programs.find(c.window, c.available), c.expected) << c.name;
  }
}

TEST(ClassPrograms, BoundedAndResettable) {
  ClassPrograms programs(nullptr);
  EXPECT_EQ(programs.add(program(0, 0)), nullptr) << "an empty list";
  EXPECT_EQ(programs.add(program(1, 57)), nullptr) << "a list longer than the window";
  for (uint64_t i = 0; i < ClassPrograms::kMaxPrograms; ++i) {
    ASSERT_NE(programs.add(program(i, 20)), nullptr) << i;
  }
  EXPECT_EQ(programs.add(program(ClassPrograms::kMaxPrograms, 20)), nullptr) << "the class is full";
  EXPECT_EQ(programs.find(ClassPrograms::kMaxPrograms, 56), nullptr);
  EXPECT_NE(programs.find(7, 56), nullptr);

  const uint64_t generation = programs.generation();
  programs.reset(nullptr);
  EXPECT_NE(programs.generation(), generation);
  EXPECT_EQ(programs.find(7, 56), nullptr);
  EXPECT_NE(programs.add(program(7, 20)), nullptr);
}

// Lists with random bits, kept only when no list kept so far begins another, as real lists
// never do; the search must agree with trying each program in turn, for random windows and for
// windows that begin with a list, cut at every length.
TEST(ClassPrograms, FindAgreesWithTryingEachProgram) {
  std::mt19937_64 rng(17);
  for (int round = 0; round < 50; ++round) {
    ClassPrograms programs(nullptr);
    std::vector<const FieldProgram*> kept;
    const auto begins = [](const FieldProgram& a, uint64_t bits, uint32_t length) {
      const uint32_t common = std::min(a.length, length);
      const uint64_t mask = (uint64_t{1} << common) - 1;
      return (a.bits & mask) == (bits & mask);
    };
    for (int attempt = 0; attempt < 2000 && kept.size() < ClassPrograms::kMaxPrograms; ++attempt) {
      // Short lists now and then, and lists sharing a long beginning, as a class's do.
      const uint32_t length = 1 + static_cast<uint32_t>(rng() % (attempt % 7 == 0 ? 12 : 56));
      uint64_t bits = rng() & ((uint64_t{1} << length) - 1);
      if (rng() % 2 == 0 && !kept.empty()) {
        const FieldProgram* other = kept[rng() % kept.size()];
        const uint32_t shared = std::min(length, other->length) / 2;
        const uint64_t mask = (uint64_t{1} << shared) - 1;
        bits = (bits & ~mask) | (other->bits & mask);
      }
      if (std::ranges::any_of(kept,
                              [&](const FieldProgram* p) { return begins(*p, bits, length); }))
        continue;
      kept.push_back(programs.add(program(bits, length)));
    }
    ASSERT_GT(kept.size(), 50u);
    for (int probe = 0; probe < 4000; ++probe) {
      uint64_t window = rng() & ((uint64_t{1} << 56) - 1);
      if (probe % 2 == 0) {
        const FieldProgram* p = kept[rng() % kept.size()];
        window = (window & ~((uint64_t{1} << p->length) - 1)) | p->bits;
      }
      const uint64_t available = rng() % 57;
      window &= (uint64_t{1} << available) - 1;
      const FieldProgram* expected = nullptr;
      for (const FieldProgram* p : kept) {
        if (p->matches(window, available)) expected = p;
      }
      ASSERT_EQ(programs.find(window, available), expected) << "round " << round;
    }
  }
}

// The programs an entity remembers are tried before the search, and forgotten when the class's
// programs are reset: a list's bits then name another program.
TEST(RecentPrograms, RememberedUntilTheProgramsAreReset) {
  ClassPrograms programs(nullptr);
  const FieldProgram* a = programs.add(program(0b01, 2));
  const FieldProgram* b = programs.add(program(0b110, 3));
  RecentPrograms recent;
  EXPECT_EQ(recent.take(programs, 0b01, 8), a);
  EXPECT_EQ(recent.take(programs, 0b110, 8), b);
  EXPECT_EQ(recent.take(programs, 0b01, 8), a);
  EXPECT_EQ(recent.take(programs, 0b111, 8), nullptr);
  EXPECT_EQ(recent.take(programs, 0b01, 1), nullptr) << "a list longer than the bits left";

  programs.reset(nullptr);
  const FieldProgram* c = programs.add(program(0b01, 2));
  EXPECT_EQ(recent.take(programs, 0b01, 8), c);
  EXPECT_EQ(recent.take(programs, 0b110, 8), nullptr);
  const FieldProgram* d = programs.add(program(0b110, 3));
  recent.remember(d, programs);
  EXPECT_EQ(recent.take(programs, 0b110, 8), d);
  EXPECT_EQ(recent.take(programs, 0b01, 8), c);
}

// Whatever order an entity sends its lists in, more of them than are remembered, each update
// gets its own list's program, remembered or searched.
TEST(RecentPrograms, AnyOrderOfListsFindsEachListsProgram) {
  ClassPrograms programs(nullptr);
  std::vector<const FieldProgram*> held;
  for (uint64_t bits = 0; bits < RecentPrograms::kRemembered + 2; ++bits) {
    held.push_back(programs.add(program(bits, 3)));
    ASSERT_NE(held.back(), nullptr);
  }
  RecentPrograms recent;
  std::mt19937_64 rng(5);
  for (int round = 0; round < 200; ++round) {
    // Mostly the few latest lists, sometimes any.
    const size_t i = rng() % (round % 3 == 0 ? held.size() : RecentPrograms::kRemembered);
    ASSERT_EQ(recent.take(programs, held[i]->bits | 0xF0, 8), held[i]) << "round " << round;
  }
  EXPECT_EQ(recent.take(programs, 0b111, 8), nullptr);
}

}  // namespace
}  // namespace tarvel
