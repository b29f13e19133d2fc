/*
 * Tests the field-path code table and the writer of field-path streams. The code table is checked
 * against the format's bit strings and for being prefix-free. write_field_op is checked for each
 * operation over a set of steps, and write_field_paths over known and pseudo-random lists.
 * PathReader from field_reading.hpp decodes every result independently.
 */
#include "field_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bit_reading.hpp"
#include "field_reading.hpp"

namespace {

using forge::FieldOp;
using forge::FieldPath;
using forge_test::Bits;
using forge_test::code_text;
using forge_test::PathReader;

TEST(FieldOpCode, MatchesTheFormatsCodes) {
  struct Case {
    FieldOp op;
    const char* code;
  };
  // The strings are in read order, lowest bit first, as code_text builds them.
  for (Case c :
       {Case{FieldOp::PlusOne, "0"}, Case{FieldOp::FieldPathEncodeFinish, "10"},
        Case{FieldOp::PlusTwo, "1110"},
        Case{FieldOp::PushOneLeftDeltaNRightNonZeroPack6Bits, "1111"},
        Case{FieldOp::PlusN, "11010"}, Case{FieldOp::PushOneLeftDeltaOneRightNonZero, "11000"},
        Case{FieldOp::PopAllButOnePlusOne, "110011"}, Case{FieldOp::NonTopoComplex, "11011000111"},
        Case{FieldOp::PushOneLeftDeltaZeroRightNonZero, "110110001100101"},
        Case{FieldOp::PushTwoLeftDeltaZero, "1101100011001000"},
        Case{FieldOp::PushTwoPack5LeftDeltaZero, "11011000110010011"}}) {
    EXPECT_EQ(code_text(c.op), c.code) << static_cast<int>(c.op);
  }
  // Read eight bits at a time, only the indexes 27, 187 and 219 start a code longer
  // than eight bits.
  std::vector<unsigned> long_prefixes;
  // Each index stands for the next eight stream bits. It counts as covered when some code of eight
  // or fewer bits equals its low bits.
  for (unsigned index = 0; index < 256; ++index) {
    bool short_code = false;
    for (size_t op = 0; op < forge::kFieldOpCount; ++op) {
      forge::FieldOpCode c = forge::field_op_code(static_cast<FieldOp>(op));
      if (c.length <= 8 && (index & ((1u << c.length) - 1)) == c.bits) short_code = true;
    }
    if (!short_code) long_prefixes.push_back(index);
  }
  EXPECT_EQ(long_prefixes, (std::vector<unsigned>{27, 187, 219}));
  // A prefix-free code: no code starts another.
  for (size_t a = 0; a < forge::kFieldOpCount; ++a)
    for (size_t b = 0; b < forge::kFieldOpCount; ++b) {
      if (a == b) continue;
      std::string ca = code_text(static_cast<FieldOp>(a)), cb = code_text(static_cast<FieldOp>(b));
      // rfind(ca, 0) is 0 exactly when cb starts with ca.
      EXPECT_NE(cb.rfind(ca, 0), 0u) << a << " " << b;
    }
}

TEST(FieldPaths, KnownStreams) {
  forge::BitWriter empty;
  // An empty list writes only the finish code "10", which read lowest bit first is byte 0x01 in
  // two bits.
  forge::write_field_paths({}, empty);
  EXPECT_EQ(empty.bit_size(), 2u);
  EXPECT_EQ(empty.bytes()[0], 0x01);

  forge::BitWriter one;
  std::vector<FieldPath> first = {FieldPath::of({0})};
  // One path takes PlusOne "0" and then finish "10": the bits 0, 1, 0 give byte 0x02 in three
  // bits.
  forge::write_field_paths(first, one);
  EXPECT_EQ(one.bit_size(), 3u);
  EXPECT_EQ(one.bytes()[0], 0x02);

  // The key packs components low byte first and puts the last index in the top byte, so {5, 3} has
  // last 1 there. Components are bytes, so 300 wraps to 44.
  EXPECT_EQ(FieldPath::of({5, 3}).key(), 0x0100000000000305ull);
  EXPECT_EQ(FieldPath::of({300}).key(), 44u);
  // Ordering puts a prefix before its extensions and otherwise compares component by component.
  EXPECT_LT(FieldPath::of({1}), FieldPath::of({1, 0}));
  EXPECT_LT(FieldPath::of({1, 9}), FieldPath::of({2}));
}

// Every operation that can make a step writes operands a reader turns into that step.
TEST(FieldPaths, EveryOperationRoundTrips) {
  // The steps are chosen so each operation fits at least one of them. They include plain
  // increments, pushes with small and large deltas, deep pushes, pops of one, several or all but
  // one, and changes that keep the depth.
  std::vector<std::pair<FieldPath, FieldPath>> steps = {
      {FieldPath::of({3}), FieldPath::of({4})},
      {FieldPath::of({3}), FieldPath::of({5})},
      {FieldPath::of({3}), FieldPath::of({6})},
      {FieldPath::of({3}), FieldPath::of({7})},
      {FieldPath::of({3}), FieldPath::of({200})},
      {FieldPath::of({3}), FieldPath::of({3, 0})},
      {FieldPath::of({3}), FieldPath::of({3, 7})},
      {FieldPath::of({3}), FieldPath::of({4, 0})},
      {FieldPath::of({3}), FieldPath::of({4, 2})},
      {FieldPath::of({3}), FieldPath::of({9, 0})},
      {FieldPath::of({3}), FieldPath::of({6, 5})},
      {FieldPath::of({3}), FieldPath::of({19, 16})},
      {FieldPath::of({3}), FieldPath::of({40, 100})},
      {FieldPath::of({1, 2}), FieldPath::of({1, 2, 3, 4})},
      {FieldPath::of({1, 2}), FieldPath::of({1, 2, 40, 4, 1})},
      {FieldPath::of({1, 2}), FieldPath::of({1, 2, 3, 4, 5})},
      {FieldPath::of({1, 2}), FieldPath::of({1, 9, 3, 4, 5})},
      {FieldPath::of({1, 2}), FieldPath::of({1, 3, 3, 4})},
      {FieldPath::of({1, 2}), FieldPath::of({1, 3, 31, 4, 0})},
      {FieldPath::of({1, 2}), FieldPath::of({1, 9, 3, 4})},
      {FieldPath::of({1, 2}), FieldPath::of({1, 9, 300, 4, 6})},
      {FieldPath::of({1, 2}), FieldPath::of({1, 9, 1, 2, 3, 4, 5})},
      {FieldPath::of({1, 2}), FieldPath::of({0, 9, 1, 2})},
      {FieldPath::of({1, 2, 3}), FieldPath::of({1, 3})},
      {FieldPath::of({1, 2, 3}), FieldPath::of({1, 30})},
      {FieldPath::of({1, 2, 3}), FieldPath::of({2})},
      {FieldPath::of({1, 2, 3}), FieldPath::of({9})},
      {FieldPath::of({1, 2, 3}), FieldPath::of({60})},
      {FieldPath::of({1, 2, 3}), FieldPath::of({250})},
      {FieldPath::of({1, 2, 3, 4}), FieldPath::of({1, 3})},
      {FieldPath::of({1, 2, 3, 4}), FieldPath::of({1, 1})},
      {FieldPath::of({1, 2, 3, 4}), FieldPath::of({0, 5})},
      {FieldPath::of({1, 2, 3}), FieldPath::of({4, 0, 9})},
      {FieldPath::of({1, 2, 3}), FieldPath::of({1, 3, 3})},
      {FieldPath::of({1, 2, 3}), FieldPath::of({0, 10, 0})},
      {forge::initial_field_path(), FieldPath::of({0})},
  };
  std::vector<int> used(forge::kFieldOpCount, 0);
  for (const auto& [from, to] : steps) {
    // i + 1 < kFieldOpCount leaves out the enumeration's last operation.
    for (size_t i = 0; i + 1 < forge::kFieldOpCount; ++i) {
      FieldOp op = static_cast<FieldOp>(i);
      forge::BitWriter w;
      // write_field_op returns false when the operation cannot express this step, and the step is
      // then skipped for that operation.
      if (!forge::write_field_op(op, from, to, w)) continue;
      ++used[i];
      PathReader r(w.bytes());
      FieldPath p = from;
      // The operands must decode to the same op, turn from into to, and use exactly the bits
      // written.
      ASSERT_EQ(r.next_op(), op);
      ASSERT_TRUE(r.apply(op, p)) << i;
      EXPECT_EQ(p, to) << "op " << i << " " << from.text() << " -> " << to.text();
      EXPECT_EQ(r.bits().position(), w.bit_size()) << i;
    }
  }
  // Each tried operation must have been usable for at least one step.
  for (size_t i = 0; i + 1 < forge::kFieldOpCount; ++i) EXPECT_GT(used[i], 0) << "op " << i;
}

TEST(FieldPaths, ListsPickTheCheapestOperation) {
  EXPECT_EQ(forge::choose_field_op(FieldPath::of({3}), FieldPath::of({4})), FieldOp::PlusOne);
  // {3} to {6, 5} is a left delta of 3 and a right value of 5. After the offsets of 2 and 1 these
  // are stored as the 3-bit values 1 and 4, costing the four-bit code plus six bits.
  EXPECT_EQ(forge::choose_field_op(FieldPath::of({3}), FieldPath::of({6, 5})),
            FieldOp::PushOneLeftDeltaNRightNonZeroPack6Bits);
  // Popping to one component and adding one turns {1, 2, 3} into {2}.
  EXPECT_EQ(forge::choose_field_op(FieldPath::of({1, 2, 3}), FieldPath::of({2})),
            FieldOp::PopAllButOnePlusOne);

  uint64_t state = 12345;
  // A SplitMix64 step seeded with 12345, so every run checks the same lists.
  auto next = [&]() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<FieldPath> paths;
    size_t count = next() % 30;
    for (size_t i = 0; i < count; ++i) {
      FieldPath p;
      // last runs from 0 to 6, giving depths 1 to 7. The first component takes any byte; deeper
      // ones stay under 12.
      p.last = static_cast<uint8_t>(next() % 7);
      for (unsigned k = 0; k <= p.last; ++k)
        p.components[k] = static_cast<uint8_t>(next() % (k == 0 ? 256 : 12));
      paths.push_back(p);
    }
    // Odd rounds sort the list and even rounds keep random order, so the writer must also handle
    // steps that go backward.
    if (round % 2) std::sort(paths.begin(), paths.end());
    forge::BitWriter w;
    forge::write_field_paths(paths, w);
    PathReader r(w.bytes());
    EXPECT_EQ(r.read_all(), paths);
    EXPECT_EQ(r.bits().position(), w.bit_size());
  }
}

}  // namespace
