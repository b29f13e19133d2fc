/*
 * Tests the decoding of field-path lists. It covers the prefix code of each field operation, the
 * 256-entry prefix table and tree walk that read one code, the effect of every operation on a
 * path, and the list decoder read_field_paths_with_limits. Codes are written as strings of '0' and
 * '1' in stream order, and BitWriter turns them into bytes, so each test builds an exact bit
 * stream and checks both the result and the reader position. Operation tests pass apply_field_op
 * only the operand bits, while list tests write codes with their operands and end with the finish
 * code "10". A randomized test rebuilds the list decoder from read_field_op and apply_field_op and
 * demands identical paths, positions and error texts.
 */
#include "tarvel/entity/field_path.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/bit_writer.hpp"
#include "common/result_text.hpp"
#include "tarvel/entity/path_of.hpp"

namespace tarvel {
namespace {

using tarvel_test::path_of;
using vesk_test::BitWriter;
using vesk_test::error_text;

// Pairs an operation with its expected code. kCodes must list these in enum order, which the tree
// test checks by comparing each entry's op with its index.
struct OpCode {
  FieldOp op;
  const char* code;  // stream order, first bit first
};

// The code of every operation, worked out by hand from the weights and the tie rule.
const std::vector<OpCode> kCodes = {
    {FieldOp::plus_one, "0"},
    {FieldOp::plus_two, "1110"},
    {FieldOp::plus_three, "110010"},
    {FieldOp::plus_four, "11011111"},
    {FieldOp::plus_n, "11010"},
    {FieldOp::push_one_left_delta_zero_right_zero, "110110001101"},
    {FieldOp::push_one_left_delta_zero_right_non_zero, "110110001100101"},
    {FieldOp::push_one_left_delta_one_right_zero, "11011010"},
    {FieldOp::push_one_left_delta_one_right_non_zero, "11000"},
    {FieldOp::push_one_left_delta_n_right_zero, "11011100"},
    {FieldOp::push_one_left_delta_n_right_non_zero, "11011001"},
    {FieldOp::push_one_left_delta_n_right_non_zero_pack6_bits, "1111"},
    {FieldOp::push_one_left_delta_n_right_non_zero_pack8_bits, "110110110"},
    {FieldOp::push_two_left_delta_zero, "1101100011001000"},
    {FieldOp::push_two_pack5_left_delta_zero, "11011000110010011"},
    {FieldOp::push_three_left_delta_zero, "11011000110010010"},
    {FieldOp::push_three_pack5_left_delta_zero, "11011000110011101"},
    {FieldOp::push_two_left_delta_one, "11011000110011100"},
    {FieldOp::push_two_pack5_left_delta_one, "11011000110011111"},
    {FieldOp::push_three_left_delta_one, "11011000110011110"},
    {FieldOp::push_three_pack5_left_delta_one, "11011000110011001"},
    {FieldOp::push_two_left_delta_n, "11011000110011000"},
    {FieldOp::push_two_pack5_left_delta_n, "11011000110011011"},
    {FieldOp::push_three_left_delta_n, "11011000110011010"},
    {FieldOp::push_three_pack5_left_delta_n, "1101100011000101"},
    {FieldOp::push_n, "1101100011000100"},
    {FieldOp::push_n_and_non_topographical, "110111011"},
    {FieldOp::pop_one_plus_one, "110110001100001"},
    {FieldOp::pop_one_plus_n, "1101100011000111"},
    {FieldOp::pop_all_but_one_plus_one, "110011"},
    {FieldOp::pop_all_but_one_plus_n, "110110000"},
    {FieldOp::pop_all_but_one_plus_n_pack3_bits, "110111010"},
    {FieldOp::pop_all_but_one_plus_n_pack6_bits, "11011110"},
    {FieldOp::pop_n_plus_one, "1101100011000110"},
    {FieldOp::pop_n_plus_n, "1101100011000001"},
    {FieldOp::pop_n_and_non_topographical, "1101100011000000"},
    {FieldOp::non_topo_complex, "11011000111"},
    {FieldOp::non_topo_penultimate_plus_one, "110110111"},
    {FieldOp::non_topo_complex_pack4_bits, "1101100010"},
    {FieldOp::field_path_encode_finish, "10"},
};

// Walks the built tree depth-first, appending '0' for the left child and '1' for the right, then
// compares each leaf's collected code with kCodes. The root weight must equal the sum of all
// operation weights, so every weight was merged into the tree exactly once.
TEST(FieldOpCode, TreeGivesEveryOperationItsCode) {
  ASSERT_EQ(kCodes.size(), kFieldOpCount);
  const FieldOpTree tree = build_fieldop_hierarchy();
  EXPECT_EQ(tree.nodes[tree.root].weight, [] {
    uint64_t sum = 0;
    for (uint64_t w : kFieldOpWeights) sum += w;
    return sum;
  }());
  std::vector<std::string> found(kFieldOpCount);
  std::vector<std::pair<uint16_t, std::string>> stack = {{tree.root, ""}};
  while (!stack.empty()) {
    auto [index, code] = stack.back();
    stack.pop_back();
    const FieldOpNode& node = tree.nodes[index];
    if (node.is_leaf()) {
      found[static_cast<size_t>(node.op)] = code;
      continue;
    }
    stack.push_back({static_cast<uint16_t>(node.left), code + "0"});
    stack.push_back({static_cast<uint16_t>(node.right), code + "1"});
  }
  for (size_t i = 0; i < kFieldOpCount; ++i) {
    EXPECT_EQ(static_cast<size_t>(kCodes[i].op), i);
    EXPECT_EQ(found[i], kCodes[i].code) << "operation " << i;
  }
}

// An entry is indexed by the next 8 stream bits, with the first bit in bit 0. Its op and length
// give the code that begins those bits, or length 0 when that code is longer than 8 bits.
TEST(FieldOpCode, PrefixTable) {
  const auto& table = fieldop_prefix_table();
  struct Entry {
    uint32_t index;
    FieldOp op;
    uint8_t length;
  };
  // Worked indices: 11 is 0b1011, which read low bit first is 1,1,0,1,0, the code "11010" of
  // plus_n. 15 and 255 share the low bits 1,1,1,1, so the bits after the 4-bit code "1111" do not
  // change the entry.
  for (const auto& e :
       std::vector<Entry>{{0, FieldOp::plus_one, 1},
                          {1, FieldOp::field_path_encode_finish, 2},
                          {7, FieldOp::plus_two, 4},
                          {15, FieldOp::push_one_left_delta_n_right_non_zero_pack6_bits, 4},
                          {255, FieldOp::push_one_left_delta_n_right_non_zero_pack6_bits, 4},
                          {11, FieldOp::plus_n, 5}}) {
    EXPECT_EQ(table[e.index].op, e.op) << e.index;
    EXPECT_EQ(table[e.index].length, e.length) << e.index;
  }
  std::vector<uint32_t> long_codes;
  for (uint32_t i = 0; i < 256; ++i) {
    if (table[i].length == 0) long_codes.push_back(i);
  }
  // Only three 8-bit prefixes start codes longer than 8 bits. Read low bit first, 27 is 11011000,
  // 187 is 11011101 and 219 is 11011011, and each is a prefix of long codes in kCodes.
  EXPECT_EQ(long_codes, (std::vector<uint32_t>{27, 187, 219}));
  // Every index agrees with the code list: its low bits spell the entry's code.
  for (uint32_t i = 0; i < 256; ++i) {
    if (table[i].length == 0) continue;
    const std::string code = kCodes[static_cast<size_t>(table[i].op)].code;
    // A length that differs from the code's size would make the reader consume the wrong number of
    // bits.
    ASSERT_EQ(code.size(), table[i].length) << i;
    for (size_t k = 0; k < code.size(); ++k) {
      EXPECT_EQ(((i >> k) & 1) != 0, code[k] == '1') << "index " << i;
    }
  }
}

// Each code is decoded three ways: padded so the table can be used, exact so only its own bits
// exist, and cut by one bit to force an end-of-data error.
TEST(FieldOpCode, EveryCodeDecodesThroughTableAndTreeWalk) {
  for (const auto& c : kCodes) {
    // Padded to 24 bits: the prefix table (or the walk for long codes) is used.
    BitWriter padded;
    padded.code(c.code).bits(0, 24 - std::string(c.code).size());
    BitReader a(padded.bytes());
    auto op = read_field_op(a);
    ASSERT_TRUE(op.has_value()) << c.code;
    EXPECT_EQ(*op, c.op) << c.code;
    // The reader advances by the code's length only, not by the 8 bits used to index the table.
    EXPECT_EQ(a.position(), std::string(c.code).size());
    // Exactly the code's bits: codes of up to 7 bits walk the tree.
    BitWriter exact;
    exact.code(c.code);
    BitReader b(exact.bytes(), exact.size_bits());
    auto walked = read_field_op(b);
    ASSERT_TRUE(walked.has_value()) << c.code;
    EXPECT_EQ(*walked, c.op) << c.code;
    EXPECT_EQ(b.remaining(), 0u);
    // One bit short.
    BitReader cut(exact.bytes(), exact.size_bits() - 1);
    // The expected text is the same for every code, because the reader is always exactly one bit
    // short.
    EXPECT_EQ(error_text(read_field_op(cut)), "unexpected end of data: needed 1 bits, have 0")
        << c.code;
  }
}

// Eight threads ask for the prefix table at once, and every thread must get the same address, so
// all callers share one table object.
TEST(FieldOpCode, BuiltOnceAcrossThreads) {
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &fieldop_prefix_table(); });
  }
  for (auto& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(FieldPaths, SmallStreams) {
  std::vector<FieldPath> out(3);
  // 0x01 gives the bits 1,0 in stream order, which is the finish code, so no path is produced. out
  // starts with three entries and must come back empty, and the reader stops after 2 bits.
  const std::vector<uint8_t> finish = {0x01};
  BitReader r1(finish);
  ASSERT_TRUE(read_field_paths_with_limits(r1, out, DecodeLimits{}).has_value());
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(r1.position(), 2u);

  // 0x02 gives the bits 0,1,0: plus_one produces the path [0], then comes finish, 3 bits in all.
  const std::vector<uint8_t> one = {0x02};
  BitReader r2(one);
  ASSERT_TRUE(read_field_paths_with_limits(r2, out, DecodeLimits{}).has_value());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], path_of({0}));
  EXPECT_EQ(r2.position(), 3u);
}

TEST(FieldPaths, LimitOnTheNumberOfPaths) {
  BitWriter w;
  w.code("0 0 10");
  DecodeLimits limits;
  // Two plus_one codes yield two paths. A limit of 1 therefore fails, reporting the count that
  // would have been reached (2 > 1), while a limit of 2 accepts the same bytes.
  limits.entity_field_paths = 1;
  std::vector<FieldPath> out;
  BitReader r(w.bytes());
  EXPECT_EQ(error_text(read_field_paths_with_limits(r, out, limits)),
            "entity field paths exceeds decode limit: 2 > 1");
  limits.entity_field_paths = 2;
  BitReader again(w.bytes());
  ASSERT_TRUE(read_field_paths_with_limits(again, out, limits).has_value());
  EXPECT_EQ(out, (std::vector<FieldPath>{path_of({0}), path_of({1})}));
}

TEST(FieldPaths, MixedListAcrossTableAndWalk) {
  BitWriter w;
  w.code("0")  // [0]
      .code("11000")
      .ubitvarfp(5)  // push_one_left_delta_one_right_non_zero: [1 5]
      .code("1111")
      .bits(1, 3)
      .bits(2, 3)         // pack6: c[L] += 3, push 3: [1 8 3]
      .code("110110111")  // penultimate plus one: [1 9 3]
      .code("1101100011000110")
      .ubitvarfp(2)  // pop_n_plus_one, n = 2: [2]
      .code("11010")
      .ubitvarfp(300)  // plus_n: 2 + 305 = 307 mod 256 = 51
      .code("10");
  std::vector<FieldPath> out;
  BitReader r(w.bytes());
  ASSERT_TRUE(read_field_paths_with_limits(r, out, DecodeLimits{}).has_value());
  EXPECT_EQ(out, (std::vector<FieldPath>{path_of({0}), path_of({1, 5}), path_of({1, 8, 3}),
                                         path_of({1, 9, 3}), path_of({2}), path_of({51})}));
  // Decoding stops right after the finish code, so the reader ends exactly at the last written
  // bit.
  EXPECT_EQ(r.position(), w.size_bits());
}

// One operation applied to a starting path. operands writes only that operation's operand bits,
// with no code in front of them.
struct OpCase {
  const char* name;
  FieldOp op;
  std::vector<uint8_t> start;
  std::function<void(BitWriter&)> operands;
  std::vector<uint8_t> expected;  // empty when an error is expected
  std::string error = "";
};

TEST(FieldPathOps, Effects) {
  using W = BitWriter;
  // Components wrap at 256. In "push two delta one" the pushed 1000 reads as 232 (1000 - 768), and
  // plus_n adds its operand plus 5, so 1 + 10 + 5 = 16.
  const std::vector<OpCase> cases = {
      {"plus_one wraps", FieldOp::plus_one, {4, 255}, [](W&) {}, {4, 0}},
      {"plus_four", FieldOp::plus_four, {4, 1}, [](W&) {}, {4, 5}},
      {"plus_n", FieldOp::plus_n, {1}, [](W& w) { w.ubitvarfp(10); }, {16}},
      {"push zero", FieldOp::push_one_left_delta_zero_right_zero, {3}, [](W&) {}, {3, 0}},
      {"delta n right zero",
       FieldOp::push_one_left_delta_n_right_zero,
       {3},
       [](W& w) { w.ubitvarfp(7); },
       {10, 0}},
      {"delta n right non zero keeps the low 8 bits",
       FieldOp::push_one_left_delta_n_right_non_zero,
       {3},
       [](W& w) { w.ubitvarfp(1).ubitvarfp(299); },
       {6, 44}},
      {"pack8",
       FieldOp::push_one_left_delta_n_right_non_zero_pack8_bits,
       {0},
       [](W& w) { w.bits(15, 4).bits(15, 4); },
       {17, 16}},
      {"push three pack5",
       FieldOp::push_three_pack5_left_delta_zero,
       {2},
       [](W& w) { w.bits(31, 5).bits(0, 5).bits(9, 5); },
       {2, 31, 0, 9}},
      {"push two delta one",
       FieldOp::push_two_left_delta_one,
       {2},
       [](W& w) { w.ubitvarfp(1000).ubitvarfp(3); },
       {3, 232, 3}},
      {"push three delta n",
       FieldOp::push_three_left_delta_n,
       {2},
       [](W& w) { w.ubitvar(300).ubitvarfp(1).ubitvarfp(2).ubitvarfp(3); },
       {48, 1, 2, 3}},
      {"push two pack5 delta n",
       FieldOp::push_two_pack5_left_delta_n,
       {2},
       [](W& w) { w.ubitvar(0).bits(4, 5).bits(5, 5); },
       {4, 4, 5}},
      {"push_n",
       FieldOp::push_n,
       {1},
       [](W& w) { w.ubitvar(2).ubitvar(4).ubitvarfp(7).ubitvarfp(8); },
       {5, 7, 8}},
      {"push_n and non-topographical",
       FieldOp::push_n_and_non_topographical,
       {1, 1},
       [](W& w) { w.bit(true).uvarint(3).bit(false).ubitvar(1).ubitvarfp(9); },
       {0, 1, 9}},
      {"pop one plus n", FieldOp::pop_one_plus_n, {1, 2, 3}, [](W& w) { w.ubitvarfp(4); }, {1, 7}},
      {"pop all but one plus one", FieldOp::pop_all_but_one_plus_one, {1, 2, 3, 4}, [](W&) {}, {2}},
      {"pop all but one plus n pack3",
       FieldOp::pop_all_but_one_plus_n_pack3_bits,
       {1, 2},
       [](W& w) { w.bits(7, 3); },
       {9}},
      {"pop all but one plus n pack6 on one component",
       FieldOp::pop_all_but_one_plus_n_pack6_bits,
       {1},
       [](W& w) { w.bits(63, 6); },
       {65}},
      {"pop n plus n with a negative zigzag",
       FieldOp::pop_n_plus_n,
       {5, 6, 7},
       [](W& w) { w.ubitvarfp(1).uvarint(5); },
       {5, 3}},
      {"pop n and non-topographical",
       FieldOp::pop_n_and_non_topographical,
       {5, 6, 7},
       [](W& w) { w.ubitvarfp(0).bit(true).uvarint(1).bit(false).bit(true).uvarint(2); },
       {4, 6, 8}},
      {"non_topo_complex",
       FieldOp::non_topo_complex,
       {0, 0},
       [](W& w) { w.bit(true).uvarint(3).bit(true).uvarint(0xFFFFFFFE); },
       {0xFE, 0xFF}},
      {"pack4 subtracts 7",
       FieldOp::non_topo_complex_pack4_bits,
       {10, 10},
       [](W& w) { w.bit(true).bits(0, 4).bit(true).bits(15, 4); },
       {3, 18}},
      {"penultimate", FieldOp::non_topo_penultimate_plus_one, {1, 2, 3}, [](W&) {}, {1, 3, 3}},
      {"push at depth 7",
       FieldOp::push_one_left_delta_zero_right_zero,
       {0, 0, 0, 0, 0, 0, 0},
       [](W&) {},
       {},
       "parse error: field path exceeds maximum depth of 7"},
      {"push_n past depth 7",
       FieldOp::push_n,
       {0, 0, 0, 0, 0},
       [](W& w) {
         // A count of 0xFFFFFFFF with only three pushed values written. From depth 5 the third
         // push would reach depth 8, so the depth error comes before the reader runs out of bits.
         w.ubitvar(0xFFFFFFFF).ubitvar(0);
         for (int i = 0; i < 3; ++i) w.ubitvarfp(1);
       },
       {},
       "parse error: field path exceeds maximum depth of 7"},
      {"pop one on one component",
       FieldOp::pop_one_plus_one,
       {1},
       [](W&) {},
       {},
       "parse error: cannot pop 1 levels from field path at depth 1"},
      {"pop n past the root",
       FieldOp::pop_n_plus_one,
       {1, 2},
       [](W& w) { w.ubitvarfp(2); },
       {},
       "parse error: cannot pop 2 levels from field path at depth 2"},
      {"penultimate without a parent",
       FieldOp::non_topo_penultimate_plus_one,
       {1},
       [](W&) {},
       {},
       "parse error: field path has no parent component to increment"},
      {"missing operand",
       FieldOp::plus_n,
       {1},
       [](W&) {},
       {},
       "unexpected end of data: needed 1 bits, have 0"},
      {"missing presence bit",
       FieldOp::non_topo_complex,
       {1, 2},
       [](W& w) { w.bit(false); },
       {},
       "unexpected end of data: needed 1 bits, have 0"},
  };
  for (const auto& c : cases) {
    BitWriter w;
    c.operands(w);
    // The reader is bounded to exactly the operand bits, so a leftover bit shows up in remaining()
    // and a missing one as an end-of-data error.
    BitReader r(w.bytes(), w.size_bits());
    FieldPath p = path_of(c.start);
    auto result = apply_field_op(c.op, p, r);
    if (!c.error.empty()) {
      EXPECT_EQ(error_text(result), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << error_text(result);
    EXPECT_EQ(p, path_of(c.expected)) << c.name;
    EXPECT_EQ(r.remaining(), 0u) << c.name << ": every operand consumed";
  }
}

TEST(FieldPathOps, PopZeroesDroppedComponents) {
  // Dropped components read as 0 again, so the result equals a path built directly.
  FieldPath p = path_of({1, 2, 3, 4});
  BitWriter w;
  w.ubitvarfp(3);
  BitReader r(w.bytes());
  ASSERT_TRUE(apply_field_op(FieldOp::pop_n_plus_one, p, r).has_value());
  EXPECT_EQ(p, path_of({2}));
  // Pushing after the pop must give a fresh 0, not the 3 that stood at that level before the pop.
  ASSERT_TRUE(p.push(0).has_value());
  EXPECT_EQ(p, path_of({2, 0}));
}

// The list decoder against the same list decoded one operation at a time through
// read_field_op and apply_field_op: random operation sequences with random operand bits, cut at
// random points and read under small path limits, give the same paths, position and error text.
Result<void> decode_step_by_step(BitReader& r, std::vector<FieldPath>& out, uint64_t limit) {
  // Reference decoder: each step reads one code and applies it to one running path, and stops at
  // the operation that sets path.done before recording a path. Any read or apply error is returned
  // unchanged.
  out.clear();
  FieldPath path;
  for (;;) {
    auto op = read_field_op(r);
    if (!op) return std::unexpected(op.error());
    if (auto applied = apply_field_op(*op, path, r); !applied) return applied;
    if (path.done) return {};
    // Checked before the push, so a limit of 0 already fails on the first path and reports 1 > 0.
    if (out.size() >= limit) {
      return std::unexpected(Error::limit_exceeded(limit, out.size() + 1, "entity field paths"));
    }
    out.push_back(path);
  }
}

TEST(FieldPaths, ListDecoderAgreesWithStepByStepDecoding) {
  std::mt19937_64 rng(7);
  size_t finished = 0;
  for (int round = 0; round < 20000; ++round) {
    BitWriter w;
    const uint64_t ops = rng() % 12;
    for (uint64_t i = 0; i < ops; ++i) {
      // Mostly the cheap operations, as in real lists, with every other one now and then.
      const uint64_t pick = rng() % 4 == 0 ? rng() % kFieldOpCount : rng() % 5;
      w.code(kCodes[pick].code);
      // Half the codes are followed by 0 to 39 random bits, which are read as operands or further
      // codes, so many streams end in errors.
      if (rng() % 2 == 0) w.bits(rng(), static_cast<uint32_t>(rng() % 40));
    }
    // One round in four has no finish code, and random trailing bits may follow the stream either
    // way.
    if (rng() % 4 != 0) w.code("10");
    if (rng() % 2 == 0) w.bits(rng(), static_cast<uint32_t>(rng() % 64));
    // One round in three the reader is cut at a random bit, anywhere from 0 to the full length.
    const uint64_t end = rng() % 3 == 0 ? rng() % (w.size_bits() + 1) : w.size_bits();
    // One round in three the path limit is 0 to 3, small enough to be reached.
    const uint64_t limit = rng() % 3 == 0 ? rng() % 4 : DecodeLimits{}.entity_field_paths;
    DecodeLimits limits;
    limits.entity_field_paths = limit;

    std::vector<FieldPath> expected;
    // out starts non-empty to check that the list decoder replaces its previous contents.
    std::vector<FieldPath> out = {path_of({9})};
    BitReader step(w.bytes(), end);
    BitReader list(w.bytes(), end);
    const auto want = decode_step_by_step(step, expected, limit);
    const auto got = read_field_paths_with_limits(list, out, limits);
    // Error texts must match in every round; paths and positions are compared only when decoding
    // succeeds.
    ASSERT_EQ(error_text(got), error_text(want)) << "round " << round;
    if (want.has_value()) {
      ++finished;
      ASSERT_EQ(out, expected) << "round " << round;
      ASSERT_EQ(list.position(), step.position()) << "round " << round;
    }
  }
  // At least a quarter of the 20000 rounds must succeed, so the path and position comparisons are
  // really exercised.
  EXPECT_GT(finished, 5000u);
}

}  // namespace
}  // namespace tarvel
