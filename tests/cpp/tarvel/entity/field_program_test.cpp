#include "tarvel/entity/field_program.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarvel
