// FieldPath and the decoder of the delta-coded field-path lists of entity updates.
//
// A field path addresses one field in an entity class's nested serializer layout: component 0
// selects a field of the top-level serializer, each further component a field or element one
// level deeper. A path has last + 1 components (1 to 7); components past `last` are always 0.
// Component arithmetic is modulo 256.
//
// A list is written as a sequence of 40 operations, each deriving the next path from the
// previous one, coded with a fixed Huffman code built from 40 built-in weights. The code tree and
// a 256-entry prefix table (the next 8 stream bits -> operation and code length) are built once
// per process on first use, thread-safely, and are read-only afterwards.
//
// read_field_paths_with_limits() empties `out` (keeping its capacity) and appends every path up
// to the finishing operation. On error, the contents of `out` carry no meaning.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tarvel/error.hpp"
#include "tarvel/io/bit_reader.hpp"
#include "tarvel/limits.hpp"

namespace tarvel {

struct FieldPath {
  uint64_t last = 0;
  std::array<uint8_t, 7> components = {255, 0, 0, 0, 0, 0, 0};
  bool done = false;

  // Appends a component holding the low 8 bits of value; fails at depth 7.
  Result<void> push(uint32_t value);
  // Drops the last n components, zeroing them; fails when n > last.
  Result<void> pop(uint32_t n);

  friend bool operator==(const FieldPath&, const FieldPath&) = default;
};

// The operations, one row each: name and built-in weight (which sets the Huffman code). The
// row order is the operation's number and the tie order of the code tree.
#define VESK_FIELD_OPS(X)                                   \
  X(plus_one, 36271)                                        \
  X(plus_two, 10334)                                        \
  X(plus_three, 1375)                                       \
  X(plus_four, 646)                                         \
  X(plus_n, 4128)                                           \
  X(push_one_left_delta_zero_right_zero, 35)                \
  X(push_one_left_delta_zero_right_non_zero, 3)             \
  X(push_one_left_delta_one_right_zero, 521)                \
  X(push_one_left_delta_one_right_non_zero, 2942)           \
  X(push_one_left_delta_n_right_zero, 560)                  \
  X(push_one_left_delta_n_right_non_zero, 471)              \
  X(push_one_left_delta_n_right_non_zero_pack6_bits, 10530) \
  X(push_one_left_delta_n_right_non_zero_pack8_bits, 251)   \
  X(push_two_left_delta_zero, 1)                            \
  X(push_two_pack5_left_delta_zero, 1)                      \
  X(push_three_left_delta_zero, 1)                          \
  X(push_three_pack5_left_delta_zero, 1)                    \
  X(push_two_left_delta_one, 1)                             \
  X(push_two_pack5_left_delta_one, 1)                       \
  X(push_three_left_delta_one, 1)                           \
  X(push_three_pack5_left_delta_one, 1)                     \
  X(push_two_left_delta_n, 1)                               \
  X(push_two_pack5_left_delta_n, 1)                         \
  X(push_three_left_delta_n, 1)                             \
  X(push_three_pack5_left_delta_n, 1)                       \
  X(push_n, 1)                                              \
  X(push_n_and_non_topographical, 310)                      \
  X(pop_one_plus_one, 2)                                    \
  X(pop_one_plus_n, 1)                                      \
  X(pop_all_but_one_plus_one, 1837)                         \
  X(pop_all_but_one_plus_n, 149)                            \
  X(pop_all_but_one_plus_n_pack3_bits, 300)                 \
  X(pop_all_but_one_plus_n_pack6_bits, 634)                 \
  X(pop_n_plus_one, 1)                                      \
  X(pop_n_plus_n, 1)                                        \
  X(pop_n_and_non_topographical, 1)                         \
  X(non_topo_complex, 76)                                   \
  X(non_topo_penultimate_plus_one, 271)                     \
  X(non_topo_complex_pack4_bits, 99)                        \
  X(field_path_encode_finish, 25474)

enum class FieldOp : uint8_t {
#define VESK_FIELD_OP_ENUM(name, weight) name,
  VESK_FIELD_OPS(VESK_FIELD_OP_ENUM)
#undef VESK_FIELD_OP_ENUM
};

struct FieldOpInfo {
  std::string_view name;
  uint64_t weight;
};

inline constexpr std::array kFieldOps = {
#define VESK_FIELD_OP_INFO(name, weight) FieldOpInfo{#name, weight},
    VESK_FIELD_OPS(VESK_FIELD_OP_INFO)
#undef VESK_FIELD_OP_INFO
};

inline constexpr size_t kFieldOpCount = kFieldOps.size();
static_assert(kFieldOpCount == 40);

// The built-in weight of each operation, in operation order.
inline constexpr std::array<uint64_t, kFieldOpCount> kFieldOpWeights = [] {
  std::array<uint64_t, kFieldOpCount> weights{};
  for (size_t i = 0; i < kFieldOpCount; ++i) weights[i] = kFieldOps[i].weight;
  return weights;
}();

// A node of the code tree, stored flat: children are indexes into FieldOpTree::nodes.
struct FieldOpNode {
  uint64_t weight = 0;
  uint64_t value = 0;  // tie order: a leaf's operation index, branches 40, 41, ...
  int16_t left = -1;   // bit 0
  int16_t right = -1;  // bit 1
  FieldOp op = FieldOp::plus_one;
  bool is_leaf() const { return left < 0; }
};

struct FieldOpTree {
  std::array<FieldOpNode, 2 * kFieldOpCount - 1> nodes;
  uint16_t root = 0;
};

// Builds the Huffman tree from the weights: the queue yields the smallest weight first and,
// among equal weights, the larger value; the first node taken becomes the left child.
FieldOpTree build_fieldop_hierarchy();

// The process-wide tree, built on first use.
const FieldOpTree& fieldop_hierarchy();

struct PrefixEntry {
  FieldOp op = FieldOp::plus_one;
  uint8_t length = 0;  // 0: the code is longer than 8 bits and `op` is a placeholder
};

// Indexed by the next 8 stream bits read LSB-first; built on first use.
const std::array<PrefixEntry, 256>& fieldop_prefix_table();

// Applies one operation to `path`, reading its operands from `reader`.
Result<void> apply_field_op(FieldOp op, FieldPath& path, BitReader& reader);

// Decodes the next operation code.
Result<FieldOp> read_field_op(BitReader& reader);

Result<void> read_field_paths_with_limits(BitReader& reader, std::vector<FieldPath>& out,
                                          const DecodeLimits& limits);

}  // namespace tarvel
