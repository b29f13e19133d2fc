#include "tarvel/entity/field_path.hpp"

#include <string>

namespace tarvel {

const std::array<uint64_t, kFieldOpCount> kFieldOpWeights = {
    36271, 10334, 1375, 646,  4128,                   // plus_*
    35,    3,     521,  2942, 560,  471, 10530, 251,  // push_one_*
    1,     1,     1,    1,                            // push_two/three, left delta zero
    1,     1,     1,    1,                            // left delta one
    1,     1,     1,    1,                            // left delta n
    1,     310,                                       // push_n, push_n_and_non_topographical
    2,     1,     1837, 149,  300,  634,              // pop_one_*, pop_all_but_one_*
    1,     1,     1,                                  // pop_n_*
    76,    271,   99,                                 // non_topo_*
    25474,                                            // field_path_encode_finish
};

Result<void> FieldPath::push(uint32_t value) {
  if (last >= 6) [[unlikely]]
    return std::unexpected(Error::parse("field path exceeds maximum depth of 7"));
  ++last;
  components[last] = static_cast<uint8_t>(value);
  return {};
}

Result<void> FieldPath::pop(uint32_t n) {
  if (n > last) [[unlikely]] {
    return std::unexpected(Error::parse("cannot pop " + std::to_string(n) +
                                        " levels from field path at depth " +
                                        std::to_string(last + 1)));
  }
  for (uint32_t i = 0; i < n; ++i) components[last - i] = 0;
  last -= n;
  return {};
}

FieldOpTree build_fieldop_hierarchy() {
  FieldOpTree tree;
  // Forty leaves at most in the queue; a linear scan for the next node is plenty for a build
  // that runs once per process.
  std::array<uint16_t, kFieldOpCount> queue;
  size_t queued = 0;
  for (size_t i = 0; i < kFieldOpCount; ++i) {
    tree.nodes[i] = FieldOpNode{kFieldOpWeights[i], i, -1, -1, static_cast<FieldOp>(i)};
    queue[queued++] = static_cast<uint16_t>(i);
  }
  const auto take_first = [&] {
    size_t best = 0;
    for (size_t i = 1; i < queued; ++i) {
      const FieldOpNode& a = tree.nodes[queue[i]];
      const FieldOpNode& b = tree.nodes[queue[best]];
      if (a.weight < b.weight || (a.weight == b.weight && a.value > b.value)) best = i;
    }
    const uint16_t node = queue[best];
    queue[best] = queue[--queued];
    return node;
  };
  size_t next = kFieldOpCount;
  while (queued > 1) {
    const uint16_t x = take_first();
    const uint16_t y = take_first();
    tree.nodes[next] =
        FieldOpNode{tree.nodes[x].weight + tree.nodes[y].weight, next, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), FieldOp::plus_one};
    queue[queued++] = static_cast<uint16_t>(next);
    ++next;
  }
  tree.root = queue[0];
  return tree;
}

const FieldOpTree& fieldop_hierarchy() {
  static const FieldOpTree tree = build_fieldop_hierarchy();
  return tree;
}

const std::array<PrefixEntry, 256>& fieldop_prefix_table() {
  static const std::array<PrefixEntry, 256> table = [] {
    const FieldOpTree& tree = fieldop_hierarchy();
    std::array<PrefixEntry, 256> t{};
    for (uint32_t index = 0; index < 256; ++index) {
      const FieldOpNode* node = &tree.nodes[tree.root];
      for (uint8_t depth = 1; depth <= 8; ++depth) {
        const bool bit = ((index >> (depth - 1)) & 1) != 0;
        node = &tree.nodes[bit ? node->right : node->left];
        if (node->is_leaf()) {
          t[index] = PrefixEntry{node->op, depth};
          break;
        }
      }
    }
    return t;
  }();
  return table;
}

Result<FieldOp> read_field_op(BitReader& reader) {
  static const std::array<PrefixEntry, 256>& prefix = fieldop_prefix_table();
  if (reader.remaining() >= 8) [[likely]] {
    const PrefixEntry entry = prefix[reader.peek_bits(8)];
    if (entry.length != 0) [[likely]] {
      reader.consume(entry.length);
      return entry.op;
    }
  }
  // The three long-code prefixes and the last 7 bits of a payload walk the tree.
  const FieldOpTree& tree = fieldop_hierarchy();
  const FieldOpNode* node = &tree.nodes[tree.root];
  while (!node->is_leaf()) {
    auto bit = reader.read_bool();
    if (!bit) [[unlikely]]
      return std::unexpected(std::move(bit.error()));
    node = &tree.nodes[*bit ? node->right : node->left];
  }
  return node->op;
}

namespace {

// Moves a read's value into `var`, or returns its error from the enclosing operation.
#define TARVEL_READ(var, expr)                               \
  auto var##_result = (expr);                                \
  if (!var##_result) [[unlikely]]                            \
    return std::unexpected(std::move(var##_result.error())); \
  const auto var = *var##_result

#define TARVEL_CHECK(expr)                                      \
  do {                                                          \
    if (auto check_result = (expr); !check_result) [[unlikely]] \
      return std::unexpected(std::move(check_result.error()));  \
  } while (false)

void add(FieldPath& p, uint64_t i, uint32_t delta) {
  p.components[i] = static_cast<uint8_t>(p.components[i] + delta);
}

void add_last(FieldPath& p, uint32_t delta) {
  add(p, p.last, delta);
}

Result<uint32_t> read_zigzag(BitReader& r) {
  auto u = r.read_uvarint32();
  if (!u) return u;
  return (*u >> 1) ^ (0u - (*u & 1));
}

Result<void> push_fp(FieldPath& p, BitReader& r, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    TARVEL_READ(v, r.read_ubitvarfp());
    TARVEL_CHECK(p.push(v));
  }
  return {};
}

Result<void> push_bits(FieldPath& p, BitReader& r, uint32_t bits, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    TARVEL_READ(v, r.read_bits(bits));
    TARVEL_CHECK(p.push(static_cast<uint32_t>(v)));
  }
  return {};
}

// For each component present when the loop starts: a presence bit, then a zigzag delta.
Result<void> non_topo_zigzag(FieldPath& p, BitReader& r, uint32_t extra) {
  const uint64_t last = p.last;
  for (uint64_t i = 0; i <= last; ++i) {
    TARVEL_READ(present, r.read_bool());
    if (!present) continue;
    TARVEL_READ(delta, read_zigzag(r));
    add(p, i, delta + extra);
  }
  return {};
}

}  // namespace

Result<void> apply_field_op(FieldOp op, FieldPath& p, BitReader& r) {
  switch (op) {
    case FieldOp::plus_one:
      add_last(p, 1);
      return {};
    case FieldOp::plus_two:
      add_last(p, 2);
      return {};
    case FieldOp::plus_three:
      add_last(p, 3);
      return {};
    case FieldOp::plus_four:
      add_last(p, 4);
      return {};
    case FieldOp::plus_n: {
      TARVEL_READ(v, r.read_ubitvarfp());
      add_last(p, v + 5);
      return {};
    }
    case FieldOp::push_one_left_delta_zero_right_zero:
      return p.push(0);
    case FieldOp::push_one_left_delta_zero_right_non_zero:
      return push_fp(p, r, 1);
    case FieldOp::push_one_left_delta_one_right_zero:
      add_last(p, 1);
      return p.push(0);
    case FieldOp::push_one_left_delta_one_right_non_zero:
      add_last(p, 1);
      return push_fp(p, r, 1);
    case FieldOp::push_one_left_delta_n_right_zero: {
      TARVEL_READ(v, r.read_ubitvarfp());
      add_last(p, v);
      return p.push(0);
    }
    case FieldOp::push_one_left_delta_n_right_non_zero: {
      TARVEL_READ(left, r.read_ubitvarfp());
      add_last(p, left + 2);
      TARVEL_READ(right, r.read_ubitvarfp());
      return p.push(right + 1);
    }
    case FieldOp::push_one_left_delta_n_right_non_zero_pack6_bits: {
      TARVEL_READ(left, r.read_bits(3));
      add_last(p, static_cast<uint32_t>(left) + 2);
      TARVEL_READ(right, r.read_bits(3));
      return p.push(static_cast<uint32_t>(right) + 1);
    }
    case FieldOp::push_one_left_delta_n_right_non_zero_pack8_bits: {
      TARVEL_READ(left, r.read_bits(4));
      add_last(p, static_cast<uint32_t>(left) + 2);
      TARVEL_READ(right, r.read_bits(4));
      return p.push(static_cast<uint32_t>(right) + 1);
    }
    case FieldOp::push_two_left_delta_zero:
      return push_fp(p, r, 2);
    case FieldOp::push_two_pack5_left_delta_zero:
      return push_bits(p, r, 5, 2);
    case FieldOp::push_three_left_delta_zero:
      return push_fp(p, r, 3);
    case FieldOp::push_three_pack5_left_delta_zero:
      return push_bits(p, r, 5, 3);
    case FieldOp::push_two_left_delta_one:
      add_last(p, 1);
      return push_fp(p, r, 2);
    case FieldOp::push_two_pack5_left_delta_one:
      add_last(p, 1);
      return push_bits(p, r, 5, 2);
    case FieldOp::push_three_left_delta_one:
      add_last(p, 1);
      return push_fp(p, r, 3);
    case FieldOp::push_three_pack5_left_delta_one:
      add_last(p, 1);
      return push_bits(p, r, 5, 3);
    case FieldOp::push_two_left_delta_n: {
      TARVEL_READ(v, r.read_ubitvar());
      add_last(p, v + 2);
      return push_fp(p, r, 2);
    }
    case FieldOp::push_two_pack5_left_delta_n: {
      TARVEL_READ(v, r.read_ubitvar());
      add_last(p, v + 2);
      return push_bits(p, r, 5, 2);
    }
    case FieldOp::push_three_left_delta_n: {
      TARVEL_READ(v, r.read_ubitvar());
      add_last(p, v + 2);
      return push_fp(p, r, 3);
    }
    case FieldOp::push_three_pack5_left_delta_n: {
      TARVEL_READ(v, r.read_ubitvar());
      add_last(p, v + 2);
      return push_bits(p, r, 5, 3);
    }
    case FieldOp::push_n: {
      // A count beyond the free depth fails at the seventh push, so a huge n cannot spin.
      TARVEL_READ(n, r.read_ubitvar());
      TARVEL_READ(v, r.read_ubitvar());
      add_last(p, v);
      return push_fp(p, r, n);
    }
    case FieldOp::push_n_and_non_topographical: {
      TARVEL_CHECK(non_topo_zigzag(p, r, 1));
      TARVEL_READ(n, r.read_ubitvar());
      return push_fp(p, r, n);
    }
    case FieldOp::pop_one_plus_one:
      TARVEL_CHECK(p.pop(1));
      add_last(p, 1);
      return {};
    case FieldOp::pop_one_plus_n: {
      TARVEL_CHECK(p.pop(1));
      TARVEL_READ(v, r.read_ubitvarfp());
      add_last(p, v + 1);
      return {};
    }
    case FieldOp::pop_all_but_one_plus_one:
      TARVEL_CHECK(p.pop(static_cast<uint32_t>(p.last)));
      add(p, 0, 1);
      return {};
    case FieldOp::pop_all_but_one_plus_n: {
      TARVEL_CHECK(p.pop(static_cast<uint32_t>(p.last)));
      TARVEL_READ(v, r.read_ubitvarfp());
      add(p, 0, v + 1);
      return {};
    }
    case FieldOp::pop_all_but_one_plus_n_pack3_bits: {
      TARVEL_CHECK(p.pop(static_cast<uint32_t>(p.last)));
      TARVEL_READ(v, r.read_bits(3));
      add(p, 0, static_cast<uint32_t>(v) + 1);
      return {};
    }
    case FieldOp::pop_all_but_one_plus_n_pack6_bits: {
      TARVEL_CHECK(p.pop(static_cast<uint32_t>(p.last)));
      TARVEL_READ(v, r.read_bits(6));
      add(p, 0, static_cast<uint32_t>(v) + 1);
      return {};
    }
    case FieldOp::pop_n_plus_one: {
      TARVEL_READ(n, r.read_ubitvarfp());
      TARVEL_CHECK(p.pop(n));
      add_last(p, 1);
      return {};
    }
    case FieldOp::pop_n_plus_n: {
      TARVEL_READ(n, r.read_ubitvarfp());
      TARVEL_CHECK(p.pop(n));
      TARVEL_READ(v, read_zigzag(r));
      add_last(p, v);
      return {};
    }
    case FieldOp::pop_n_and_non_topographical: {
      TARVEL_READ(n, r.read_ubitvarfp());
      TARVEL_CHECK(p.pop(n));
      return non_topo_zigzag(p, r, 0);
    }
    case FieldOp::non_topo_complex:
      return non_topo_zigzag(p, r, 0);
    case FieldOp::non_topo_penultimate_plus_one:
      if (p.last == 0) [[unlikely]]
        return std::unexpected(Error::parse("field path has no parent component to increment"));
      add(p, p.last - 1, 1);
      return {};
    case FieldOp::non_topo_complex_pack4_bits: {
      const uint64_t last = p.last;
      for (uint64_t i = 0; i <= last; ++i) {
        TARVEL_READ(present, r.read_bool());
        if (!present) continue;
        TARVEL_READ(v, r.read_bits(4));
        add(p, i, static_cast<uint32_t>(v) - 7);
      }
      return {};
    }
    case FieldOp::field_path_encode_finish:
      p.done = true;
      return {};
  }
  return std::unexpected(Error::parse("unknown field path operation"));
}

#undef TARVEL_READ
#undef TARVEL_CHECK

Result<void> read_field_paths_with_limits(BitReader& reader, std::vector<FieldPath>& out,
                                          const DecodeLimits& limits) {
  out.clear();
  FieldPath path;
  for (;;) {
    auto op = read_field_op(reader);
    if (!op) [[unlikely]]
      return std::unexpected(std::move(op.error()));
    if (*op == FieldOp::plus_one) [[likely]] {
      path.components[path.last] = static_cast<uint8_t>(path.components[path.last] + 1);
    } else if (auto applied = apply_field_op(*op, path, reader); !applied) [[unlikely]] {
      return applied;
    }
    if (path.done) return {};
    if (out.size() >= limits.entity_field_paths) [[unlikely]] {
      return std::unexpected(Error::limit_exceeded(limits.entity_field_paths,
                                                   uint64_t{out.size()} + 1, "entity field paths"));
    }
    out.push_back(path);
  }
}

}  // namespace tarvel
