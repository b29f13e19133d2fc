#include "field_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bit_reading.hpp"

namespace {

using forge::FieldOp;
using forge::FieldPath;
using forge_test::Bits;

std::string code_text(FieldOp op) {
  forge::FieldOpCode c = forge::field_op_code(op);
  std::string s;
  for (unsigned i = 0; i < c.length; ++i) s += ((c.bits >> i) & 1) ? '1' : '0';
  return s;
}

TEST(FieldOpCode, MatchesTheFormatsCodes) {
  struct Case {
    FieldOp op;
    const char* code;
  };
  for (Case c : {Case{FieldOp::PlusOne, "0"}, Case{FieldOp::FieldPathEncodeFinish, "10"},
                 Case{FieldOp::PlusTwo, "1110"},
                 Case{FieldOp::PushOneLeftDeltaNRightNonZeroPack6Bits, "1111"},
                 Case{FieldOp::PlusN, "11010"},
                 Case{FieldOp::PushOneLeftDeltaOneRightNonZero, "11000"},
                 Case{FieldOp::PopAllButOnePlusOne, "110011"},
                 Case{FieldOp::NonTopoComplex, "11011000111"},
                 Case{FieldOp::PushOneLeftDeltaZeroRightNonZero, "110110001100101"},
                 Case{FieldOp::PushTwoLeftDeltaZero, "1101100011001000"},
                 Case{FieldOp::PushTwoPack5LeftDeltaZero, "11011000110010011"}}) {
    EXPECT_EQ(code_text(c.op), c.code) << static_cast<int>(c.op);
  }
  // A prefix-free code: no code starts another.
  for (size_t a = 0; a < forge::kFieldOpCount; ++a)
    for (size_t b = 0; b < forge::kFieldOpCount; ++b) {
      if (a == b) continue;
      std::string ca = code_text(static_cast<FieldOp>(a)), cb = code_text(static_cast<FieldOp>(b));
      EXPECT_NE(cb.rfind(ca, 0), 0u) << a << " " << b;
    }
}

// An independent reading of the operations, as a reader applies them.
class PathReader {
 public:
  explicit PathReader(std::span<const uint8_t> data) : bits_(data) {}

  std::optional<FieldOp> next_op() {
    std::string code;
    while (code.size() < 17) {
      code += bits_.bit() ? '1' : '0';
      for (size_t i = 0; i < forge::kFieldOpCount; ++i)
        if (code_text(static_cast<FieldOp>(i)) == code) return static_cast<FieldOp>(i);
    }
    return std::nullopt;
  }

  // Applies one operation; false on a depth error.
  bool apply(FieldOp op, FieldPath& p) {
    using enum FieldOp;
    auto& c = p.components;
    auto push = [&](uint32_t v) {
      if (p.last == 6) return false;
      c[++p.last] = static_cast<uint8_t>(v);
      return true;
    };
    auto pop = [&](uint32_t n) {
      if (n > p.last) return false;
      for (uint32_t i = 0; i < n; ++i) c[p.last - i] = 0;
      p.last = static_cast<uint8_t>(p.last - n);
      return true;
    };
    auto zz = [&]() {
      uint32_t u = static_cast<uint32_t>(bits_.varint());
      return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
    };
    auto fp = [&]() { return bits_.ubitvarfp(); };
    auto uv = [&]() { return bits_.ubitvar(); };
    auto bn = [&](unsigned n) { return static_cast<uint32_t>(bits_.read(n)); };
    auto add = [&](unsigned i, int64_t v) { c[i] = static_cast<uint8_t>(c[i] + v); };
    unsigned L = p.last;
    switch (op) {
      case PlusOne: add(L, 1); return true;
      case PlusTwo: add(L, 2); return true;
      case PlusThree: add(L, 3); return true;
      case PlusFour: add(L, 4); return true;
      case PlusN: add(L, fp() + 5); return true;
      case PushOneLeftDeltaZeroRightZero: return push(0);
      case PushOneLeftDeltaZeroRightNonZero: return push(fp());
      case PushOneLeftDeltaOneRightZero: add(L, 1); return push(0);
      case PushOneLeftDeltaOneRightNonZero: add(L, 1); return push(fp());
      case PushOneLeftDeltaNRightZero: add(L, fp()); return push(0);
      case PushOneLeftDeltaNRightNonZero: add(L, fp() + 2); return push(fp() + 1);
      case PushOneLeftDeltaNRightNonZeroPack6Bits: add(L, bn(3) + 2); return push(bn(3) + 1);
      case PushOneLeftDeltaNRightNonZeroPack8Bits: add(L, bn(4) + 2); return push(bn(4) + 1);
      case PushTwoLeftDeltaZero: return push(fp()) && push(fp());
      case PushTwoPack5LeftDeltaZero: return push(bn(5)) && push(bn(5));
      case PushThreeLeftDeltaZero: return push(fp()) && push(fp()) && push(fp());
      case PushThreePack5LeftDeltaZero: return push(bn(5)) && push(bn(5)) && push(bn(5));
      case PushTwoLeftDeltaOne: add(L, 1); return push(fp()) && push(fp());
      case PushTwoPack5LeftDeltaOne: add(L, 1); return push(bn(5)) && push(bn(5));
      case PushThreeLeftDeltaOne: add(L, 1); return push(fp()) && push(fp()) && push(fp());
      case PushThreePack5LeftDeltaOne: add(L, 1); return push(bn(5)) && push(bn(5)) && push(bn(5));
      case PushTwoLeftDeltaN: add(L, uv() + 2); return push(fp()) && push(fp());
      case PushTwoPack5LeftDeltaN: add(L, uv() + 2); return push(bn(5)) && push(bn(5));
      case PushThreeLeftDeltaN: add(L, uv() + 2); return push(fp()) && push(fp()) && push(fp());
      case PushThreePack5LeftDeltaN:
        add(L, uv() + 2);
        return push(bn(5)) && push(bn(5)) && push(bn(5));
      case PushN: {
        uint32_t n = uv();
        add(L, uv());
        for (uint32_t i = 0; i < n; ++i)
          if (!push(fp())) return false;
        return true;
      }
      case PushNAndNonTopographical: {
        for (unsigned i = 0; i <= L; ++i)
          if (bits_.bit()) add(i, int64_t{zz()} + 1);
        uint32_t n = uv();
        for (uint32_t i = 0; i < n; ++i)
          if (!push(fp())) return false;
        return true;
      }
      case PopOnePlusOne: if (!pop(1)) return false; add(p.last, 1); return true;
      case PopOnePlusN: if (!pop(1)) return false; add(p.last, fp() + 1); return true;
      case PopAllButOnePlusOne: pop(L); add(0, 1); return true;
      case PopAllButOnePlusN: pop(L); add(0, fp() + 1); return true;
      case PopAllButOnePlusNPack3Bits: pop(L); add(0, bn(3) + 1); return true;
      case PopAllButOnePlusNPack6Bits: pop(L); add(0, bn(6) + 1); return true;
      case PopNPlusOne: if (!pop(fp())) return false; add(p.last, 1); return true;
      case PopNPlusN: if (!pop(fp())) return false; add(p.last, zz()); return true;
      case PopNAndNonTopographical:
        if (!pop(fp())) return false;
        for (unsigned i = 0; i <= p.last; ++i)
          if (bits_.bit()) add(i, zz());
        return true;
      case NonTopoComplex:
        for (unsigned i = 0; i <= L; ++i)
          if (bits_.bit()) add(i, zz());
        return true;
      case NonTopoPenultimatePlusOne: if (L == 0) return false; add(L - 1, 1); return true;
      case NonTopoComplexPack4Bits:
        for (unsigned i = 0; i <= L; ++i)
          if (bits_.bit()) add(i, int64_t{bn(4)} - 7);
        return true;
      case FieldPathEncodeFinish: return true;
    }
    return false;
  }

  std::vector<FieldPath> read_all() {
    std::vector<FieldPath> out;
    FieldPath p = forge::initial_field_path();
    for (;;) {
      std::optional<FieldOp> op = next_op();
      if (!op) {
        ADD_FAILURE() << "no code";
        return out;
      }
      if (*op == FieldOp::FieldPathEncodeFinish) return out;
      if (!apply(*op, p)) {
        ADD_FAILURE() << "operation failed";
        return out;
      }
      out.push_back(p);
    }
  }

  Bits& bits() { return bits_; }

 private:
  Bits bits_;
};

TEST(FieldPaths, KnownStreams) {
  forge::BitWriter empty;
  forge::write_field_paths({}, empty);
  EXPECT_EQ(empty.bit_size(), 2u);
  EXPECT_EQ(empty.bytes()[0], 0x01);

  forge::BitWriter one;
  std::vector<FieldPath> first = {FieldPath::of({0})};
  forge::write_field_paths(first, one);
  EXPECT_EQ(one.bit_size(), 3u);
  EXPECT_EQ(one.bytes()[0], 0x02);

  EXPECT_EQ(FieldPath::of({5, 3}).key(), 0x0100000000000305ull);
  EXPECT_EQ(FieldPath::of({300}).key(), 44u);
  EXPECT_LT(FieldPath::of({1}), FieldPath::of({1, 0}));
  EXPECT_LT(FieldPath::of({1, 9}), FieldPath::of({2}));
}

// Every operation that can make a step writes operands a reader turns into that step.
TEST(FieldPaths, EveryOperationRoundTrips) {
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
    for (size_t i = 0; i + 1 < forge::kFieldOpCount; ++i) {
      FieldOp op = static_cast<FieldOp>(i);
      forge::BitWriter w;
      if (!forge::write_field_op(op, from, to, w)) continue;
      ++used[i];
      PathReader r(w.bytes());
      FieldPath p = from;
      ASSERT_EQ(r.next_op(), op);
      ASSERT_TRUE(r.apply(op, p)) << i;
      EXPECT_EQ(p, to) << "op " << i << " " << from.text() << " -> " << to.text();
      EXPECT_EQ(r.bits().position(), w.bit_size()) << i;
    }
  }
  for (size_t i = 0; i + 1 < forge::kFieldOpCount; ++i) EXPECT_GT(used[i], 0) << "op " << i;
}

TEST(FieldPaths, ListsPickTheCheapestOperation) {
  EXPECT_EQ(forge::choose_field_op(FieldPath::of({3}), FieldPath::of({4})), FieldOp::PlusOne);
  EXPECT_EQ(forge::choose_field_op(FieldPath::of({3}), FieldPath::of({6, 5})),
            FieldOp::PushOneLeftDeltaNRightNonZeroPack6Bits);
  EXPECT_EQ(forge::choose_field_op(FieldPath::of({1, 2, 3}), FieldPath::of({2})),
            FieldOp::PopAllButOnePlusOne);

  uint64_t state = 12345;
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
      p.last = static_cast<uint8_t>(next() % 7);
      for (unsigned k = 0; k <= p.last; ++k)
        p.components[k] = static_cast<uint8_t>(next() % (k == 0 ? 256 : 12));
      paths.push_back(p);
    }
    if (round % 2) std::sort(paths.begin(), paths.end());
    forge::BitWriter w;
    forge::write_field_paths(paths, w);
    PathReader r(w.bytes());
    EXPECT_EQ(r.read_all(), paths);
    EXPECT_EQ(r.bits().position(), w.bit_size());
  }
}

}  // namespace
