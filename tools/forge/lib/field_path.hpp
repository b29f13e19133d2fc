// Field paths and their Huffman-coded delta encoding.
//
// A FieldPath addresses one field inside an entity class's nested layout: component 0
// is a top-level field, each further component a field or element one level deeper
// (at most 7 components, each a byte). The key a reader stores a value under packs the
// components into bytes 0 to 6 and the index of the last one into byte 7.
//
// An update's list of paths is written as one operation per path, each turning the
// previous path into the next, followed by the finishing operation; the first path is
// derived from the path (255) with one component. The operations are written with a
// fixed Huffman code built from 40 weights. For each step the writer takes the
// operation whose code and operands are shortest (the lowest-numbered one on a tie),
// so common deltas use the cheap codes and unusual ones the general operations.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bit_writer.hpp"

namespace forge {

struct FieldPath {
  std::array<uint8_t, 7> components{};
  uint8_t last = 0;  // index of the last component in use, 0..6

  static FieldPath of(std::initializer_list<unsigned> parts);
  size_t size() const { return size_t{last} + 1; }
  uint64_t key() const;
  FieldPath child(unsigned component) const;  // one component deeper (size must be < 7)
  std::string text() const;                   // "3/0/12"

  // Lexicographic over the components in use; a path sorts before its extensions.
  friend std::strong_ordering operator<=>(const FieldPath& a, const FieldPath& b);
  friend bool operator==(const FieldPath& a, const FieldPath& b) = default;
};

enum class FieldOp : uint8_t {
  PlusOne,
  PlusTwo,
  PlusThree,
  PlusFour,
  PlusN,
  PushOneLeftDeltaZeroRightZero,
  PushOneLeftDeltaZeroRightNonZero,
  PushOneLeftDeltaOneRightZero,
  PushOneLeftDeltaOneRightNonZero,
  PushOneLeftDeltaNRightZero,
  PushOneLeftDeltaNRightNonZero,
  PushOneLeftDeltaNRightNonZeroPack6Bits,
  PushOneLeftDeltaNRightNonZeroPack8Bits,
  PushTwoLeftDeltaZero,
  PushTwoPack5LeftDeltaZero,
  PushThreeLeftDeltaZero,
  PushThreePack5LeftDeltaZero,
  PushTwoLeftDeltaOne,
  PushTwoPack5LeftDeltaOne,
  PushThreeLeftDeltaOne,
  PushThreePack5LeftDeltaOne,
  PushTwoLeftDeltaN,
  PushTwoPack5LeftDeltaN,
  PushThreeLeftDeltaN,
  PushThreePack5LeftDeltaN,
  PushN,
  PushNAndNonTopographical,
  PopOnePlusOne,
  PopOnePlusN,
  PopAllButOnePlusOne,
  PopAllButOnePlusN,
  PopAllButOnePlusNPack3Bits,
  PopAllButOnePlusNPack6Bits,
  PopNPlusOne,
  PopNPlusN,
  PopNAndNonTopographical,
  NonTopoComplex,
  NonTopoPenultimatePlusOne,
  NonTopoComplexPack4Bits,
  FieldPathEncodeFinish,
};
inline constexpr size_t kFieldOpCount = 40;

// The Huffman code of an operation: `length` bits, stream bit k being bit k of `bits`.
struct FieldOpCode {
  uint32_t bits = 0;
  uint8_t length = 0;
};
FieldOpCode field_op_code(FieldOp op);

// The path every list starts from: one component, 255.
FieldPath initial_field_path();

// Writes `op` turning `from` into `to` (code and operands); false, writing nothing, when
// the operation cannot make that step.
bool write_field_op(FieldOp op, const FieldPath& from, const FieldPath& to, BitWriter& out);
// The operation write_field_paths takes for the step.
FieldOp choose_field_op(const FieldPath& from, const FieldPath& to);
// Writes the whole list and the finishing code.
void write_field_paths(std::span<const FieldPath> paths, BitWriter& out);

}  // namespace forge
