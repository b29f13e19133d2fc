/*
 * Writes lists of field paths as Huffman-coded operations, each turning the previous path into the
 * next. `build_codes` derives the code table from `kWeights` and `codes()` builds it once.
 * `operands` is the one place that decides whether an operation can make a step and writes that
 * operation's operands. `write_field_op` and `choose_field_op` both call it into a scratch writer,
 * so the size an operation is charged for is exactly what it writes. `write_field_paths` starts
 * from `initial_field_path`, takes the cheapest operation for each step and ends with the
 * finishing code.
 */
#include "field_path.hpp"

#include <optional>

#include "proto_writer.hpp"

namespace forge {
namespace {

// One weight per FieldOp, in enum order. Only their relative sizes matter, because they set each
// operation's code length in build_codes. Changing one weight can change the codes of other
// operations as well.
constexpr uint32_t kWeights[kFieldOpCount] = {
    36271, 10334, 1375, 646, 4128, 35, 3, 521, 2942, 560, 471, 10530, 251, 1,
    1,     1,     1,    1,   1,    1,  1, 1,   1,    1,   1,   1,     310, 2,
    1,     1837,  149,  300, 634,  1,  1, 1,   76,   271, 99,  25474};

// Indexed by FieldOp value. build_codes fills one entry for each of the kFieldOpCount leaves.
struct CodeTable {
  std::array<FieldOpCode, kFieldOpCount> codes{};
};

// The code tree: repeatedly join the two lightest nodes (on equal weights the one made
// later, i.e. with the larger ordinal, goes first), the first taken as the left (0)
// child. Leaves are numbered by operation, branches from 40 on.
CodeTable build_codes() {
  // `ordinal` breaks weight ties. Leaves get 0..39, equal to their FieldOp value. Branches get 40
  // onward, in the order they are made.
  struct Node {
    uint64_t weight;
    uint32_t ordinal;
    int left = -1, right = -1;  // indexes into nodes; -1 for leaves
  };
  std::vector<Node> nodes;
  std::vector<int> queue;
  for (uint32_t i = 0; i < kFieldOpCount; ++i) {
    nodes.push_back({kWeights[i], i});
    queue.push_back(static_cast<int>(i));
  }
  // Takes the lightest queued node and removes it from the queue, scanning linearly. The strict
  // `>` on ordinal means that among equal weights the largest ordinal wins. Of two weight-1 leaves
  // 33 and 35, 35 is taken first, so newer branches come before older nodes of the same weight.
  auto take_first = [&]() {
    size_t best = 0;
    for (size_t i = 1; i < queue.size(); ++i) {
      const Node& a = nodes[queue[i]];
      const Node& b = nodes[queue[best]];
      if (a.weight < b.weight || (a.weight == b.weight && a.ordinal > b.ordinal)) best = i;
    }
    int id = queue[best];
    queue.erase(queue.begin() + static_cast<long>(best));
    return id;
  };
  uint32_t next = kFieldOpCount;
  // Forty leaves take 39 joins, leaving only the root in the queue.
  while (queue.size() > 1) {
    int x = take_first();
    int y = take_first();
    // The first node taken, x, becomes the left (0) child. The branch weighs the sum of both
    // children.
    nodes.push_back({nodes[x].weight + nodes[y].weight, next++, x, y});
    queue.push_back(static_cast<int>(nodes.size() - 1));
  }
  CodeTable table;
  struct Item {
    int node;
    uint32_t bits;
    uint8_t length;
  };
  // Walks the tree depth-first from the root, carrying the code built so far. The bit chosen at
  // depth k goes into bit k, so the first stream bit is the least significant, as FieldOpCode
  // defines. Going right sets that bit, going left leaves it 0, and `length` is the leaf's depth.
  std::vector<Item> stack = {{queue[0], 0, 0}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const Node& n = nodes[it.node];
    // Only leaves have no children. Their ordinal indexes the table directly because leaves were
    // created first, in FieldOp order.
    if (n.left < 0) {
      table.codes[n.ordinal] = {it.bits, it.length};
      continue;
    }
    stack.push_back({n.left, it.bits, static_cast<uint8_t>(it.length + 1)});
    stack.push_back({n.right, it.bits | (1u << it.length), static_cast<uint8_t>(it.length + 1)});
  }
  return table;
}

// A function-local static, so the table is built on the first call and reused afterwards.
const CodeTable& codes() {
  static const CodeTable table = build_codes();
  return table;
}

// The change of component i as a byte (mod 256) and as a signed step in -128..127.
uint8_t delta(const FieldPath& a, const FieldPath& b, unsigned i) {
  return static_cast<uint8_t>(b.components[i] - a.components[i]);
}
int32_t signed_delta(const FieldPath& a, const FieldPath& b, unsigned i) {
  return static_cast<int8_t>(delta(a, b, i));
}

// Compares components 0..count-1. A count of 0 always matches.
bool prefix_equal(const FieldPath& a, const FieldPath& b, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    if (a.components[i] != b.components[i]) return false;
  return true;
}

void write_zigzag(BitWriter& w, int32_t v) {
  w.write_uvarint32(static_cast<uint32_t>(zigzag32(v)));
}

// The operands of `op` for the step, or false when `op` cannot make it.
bool operands(FieldOp op, const FieldPath& p, const FieldPath& n, BitWriter& w) {
  const unsigned L = p.last;
  const unsigned M = n.last;
  using enum FieldOp;
  switch (op) {
    case PlusOne:
    case PlusTwo:
    case PlusThree:
    case PlusFour:
    case PlusN: {
      // Same length and prefix. PlusOne..PlusFour carry no operands and need d == op + 1. PlusN
      // writes d - 5, so 3 to 10 writes 2. A wrap such as 10 to 3 gives d 249 and is written as
      // 244.
      if (M != L || !prefix_equal(p, n, L)) return false;
      unsigned d = delta(p, n, L);
      if (op == PlusN) {
        if (d < 5) return false;
        w.write_ubitvarfp(d - 5);
        return true;
      }
      return d == static_cast<unsigned>(op) + 1;
    }
    case PushOneLeftDeltaZeroRightZero:
    case PushOneLeftDeltaZeroRightNonZero:
    case PushOneLeftDeltaOneRightZero:
    case PushOneLeftDeltaOneRightNonZero:
    case PushOneLeftDeltaNRightZero:
    case PushOneLeftDeltaNRightNonZero:
    case PushOneLeftDeltaNRightNonZeroPack6Bits:
    case PushOneLeftDeltaNRightNonZeroPack8Bits: {
      // The new path is one longer. d is the change of the old last component and x is the new
      // component.
      if (M != L + 1 || !prefix_equal(p, n, L)) return false;
      unsigned d = delta(p, n, L);
      unsigned x = n.components[M];
      switch (op) {
        case PushOneLeftDeltaZeroRightZero:
          return d == 0 && x == 0;
        case PushOneLeftDeltaZeroRightNonZero:
          if (d != 0) return false;
          w.write_ubitvarfp(x);
          return true;
        case PushOneLeftDeltaOneRightZero:
          return d == 1 && x == 0;
        case PushOneLeftDeltaOneRightNonZero:
          if (d != 1) return false;
          w.write_ubitvarfp(x);
          return true;
        case PushOneLeftDeltaNRightZero:
          if (x != 0) return false;
          w.write_ubitvarfp(d);
          return true;
        case PushOneLeftDeltaNRightNonZero:
          // The packed forms store d - 2 and x - 1 in fixed fields. Six bits cover d 2..9 and x
          // 1..8, so d 5 with x 3 writes 3 and 2 in three bits each. Eight bits cover d 2..17 and
          // x 1..16.
          if (d < 2 || x < 1) return false;
          w.write_ubitvarfp(d - 2);
          w.write_ubitvarfp(x - 1);
          return true;
        case PushOneLeftDeltaNRightNonZeroPack6Bits:
          if (d < 2 || d > 9 || x < 1 || x > 8) return false;
          w.write_bits(d - 2, 3);
          w.write_bits(x - 1, 3);
          return true;
        default:
          if (d < 2 || d > 17 || x < 1 || x > 16) return false;
          w.write_bits(d - 2, 4);
          w.write_bits(x - 1, 4);
          return true;
      }
    }
    case PushTwoLeftDeltaZero:
    case PushTwoPack5LeftDeltaZero:
    case PushThreeLeftDeltaZero:
    case PushThreePack5LeftDeltaZero:
    case PushTwoLeftDeltaOne:
    case PushTwoPack5LeftDeltaOne:
    case PushThreeLeftDeltaOne:
    case PushThreePack5LeftDeltaOne:
    case PushTwoLeftDeltaN:
    case PushTwoPack5LeftDeltaN:
    case PushThreeLeftDeltaN:
    case PushThreePack5LeftDeltaN: {
      // Relies on the enum order: groups of four (Two, TwoPack5, Three, ThreePack5) for delta
      // zero, delta one and delta N. PushThreePack5LeftDeltaOne is index 7, which gives left_kind
      // 1, pushes 3 (7 % 4 = 3) and pack5 (odd).
      unsigned index = static_cast<unsigned>(op) - static_cast<unsigned>(PushTwoLeftDeltaZero);
      unsigned left_kind = index / 4;  // 0: delta zero, 1: delta one, 2: delta n
      unsigned pushes = (index % 4) < 2 ? 2 : 3;
      bool pack5 = (index % 2) == 1;
      if (M != L + pushes || !prefix_equal(p, n, L)) return false;
      unsigned d = delta(p, n, L);
      if (left_kind == 0 && d != 0) return false;
      if (left_kind == 1 && d != 1) return false;
      if (left_kind == 2 && d < 2) return false;
      if (pack5)
        for (unsigned i = L + 1; i <= M; ++i)
          if (n.components[i] >= 32) return false;
      // The delta-N operand uses write_ubitvar. The pushed components use write_ubitvarfp, or 5
      // bits when packed, which limits them to 0..31.
      if (left_kind == 2) w.write_ubitvar(d - 2);
      for (unsigned i = L + 1; i <= M; ++i) {
        if (pack5)
          w.write_bits(n.components[i], 5);
        else
          w.write_ubitvarfp(n.components[i]);
      }
      return true;
    }
    case PushN: {
      // Any deeper path with the same prefix. The operands are the number of pushes, the raw delta
      // at L, then each new component.
      if (M <= L || !prefix_equal(p, n, L)) return false;
      w.write_ubitvar(M - L);
      w.write_ubitvar(delta(p, n, L));
      for (unsigned i = L + 1; i <= M; ++i) w.write_ubitvarfp(n.components[i]);
      return true;
    }
    case PushNAndNonTopographical: {
      // No prefix is required. Each existing component 0..L gets a change flag, and a nonzero
      // change s is written as zigzag of s - 1, then come the pushes.
      if (M <= L) return false;
      for (unsigned i = 0; i <= L; ++i) {
        int32_t s = signed_delta(p, n, i);
        w.write_bit(s != 0);
        if (s != 0) write_zigzag(w, s - 1);
      }
      w.write_ubitvar(M - L);
      for (unsigned i = L + 1; i <= M; ++i) w.write_ubitvarfp(n.components[i]);
      return true;
    }
    case PopOnePlusOne:
    case PopOnePlusN: {
      // One shorter. Components before M must match, and the component at M must rise by at least
      // 1. PopOnePlusN writes that rise minus 1.
      if (L == 0 || M != L - 1 || !prefix_equal(p, n, M)) return false;
      unsigned d = delta(p, n, M);
      if (op == PopOnePlusOne) return d == 1;
      if (d < 1) return false;
      w.write_ubitvarfp(d - 1);
      return true;
    }
    case PopAllButOnePlusOne:
    case PopAllButOnePlusN:
    case PopAllButOnePlusNPack3Bits:
    case PopAllButOnePlusNPack6Bits: {
      // Only a one-component target qualifies, compared on component 0 alone. The packed forms
      // store d - 1, so three bits allow d 1..8 (8 writes 7) and six bits allow d 1..64.
      if (M != 0) return false;
      unsigned d = delta(p, n, 0);
      if (op == PopAllButOnePlusOne) return d == 1;
      if (d < 1) return false;
      if (op == PopAllButOnePlusN) {
        w.write_ubitvarfp(d - 1);
      } else if (op == PopAllButOnePlusNPack3Bits) {
        if (d > 8) return false;
        w.write_bits(d - 1, 3);
      } else {
        if (d > 64) return false;
        w.write_bits(d - 1, 6);
      }
      return true;
    }
    case PopNPlusOne:
    case PopNPlusN: {
      // M may equal L, which is zero pops. PopNPlusN writes a zigzag signed delta, so it can also
      // step backwards.
      if (M > L || !prefix_equal(p, n, M)) return false;
      if (op == PopNPlusOne && delta(p, n, M) != 1) return false;
      w.write_ubitvarfp(L - M);
      if (op == PopNPlusN) write_zigzag(w, signed_delta(p, n, M));
      return true;
    }
    case PopNAndNonTopographical:
    case NonTopoComplex:
    case NonTopoComplexPack4Bits: {
      // PopNAndNonTopographical allows any shorter or equal target, while both NonTopoComplex
      // forms need the same length. The 4-bit form stores s + 7, so only changes -7..8 fit (-7
      // gives 0, 8 gives 15).
      if (op == PopNAndNonTopographical ? M > L : M != L) return false;
      if (op == NonTopoComplexPack4Bits)
        for (unsigned i = 0; i <= M; ++i) {
          int32_t s = signed_delta(p, n, i);
          if (s != 0 && (s < -7 || s > 8)) return false;
        }
      if (op == PopNAndNonTopographical) w.write_ubitvarfp(L - M);
      for (unsigned i = 0; i <= M; ++i) {
        int32_t s = signed_delta(p, n, i);
        w.write_bit(s != 0);
        if (s == 0) continue;
        if (op == NonTopoComplexPack4Bits)
          w.write_bits(static_cast<uint32_t>(s + 7), 4);
        else
          write_zigzag(w, s);
      }
      return true;
    }
    case NonTopoPenultimatePlusOne: {
      // Same length, the penultimate component up by exactly 1, the last unchanged and the earlier
      // components equal. 2/5 to 3/5 qualifies.
      if (L == 0 || M != L || !prefix_equal(p, n, L - 1)) return false;
      return delta(p, n, L - 1) == 1 && delta(p, n, L) == 0;
    }
    // The finishing code ends a list and never makes a step.
    case FieldPathEncodeFinish:
      return false;
  }
  return false;
}

}  // namespace

// Parts beyond the seventh are dropped and each part is cut to its low byte. An empty list yields
// the one-component path 0.
FieldPath FieldPath::of(std::initializer_list<unsigned> parts) {
  FieldPath p;
  unsigned i = 0;
  for (unsigned c : parts) {
    if (i >= 7) break;
    p.components[i++] = static_cast<uint8_t>(c);
  }
  p.last = static_cast<uint8_t>(i == 0 ? 0 : i - 1);
  return p;
}

// Component i goes in byte i and `last` goes in bits 56..63. Bytes past `last` are never read, so
// leftover values from a longer path do not affect the key. 3/0/12 gives 3 | 12 << 16 | 2 << 56.
uint64_t FieldPath::key() const {
  uint64_t k = 0;
  for (unsigned i = 0; i <= last; ++i) k |= uint64_t{components[i]} << (8 * i);
  return k | (uint64_t{last} << 56);
}

// At seven components it returns an unchanged copy.
FieldPath FieldPath::child(unsigned component) const {
  FieldPath p = *this;
  if (p.last < 6) {
    ++p.last;
    p.components[p.last] = static_cast<uint8_t>(component);
  }
  return p;
}

std::string FieldPath::text() const {
  std::string s;
  for (unsigned i = 0; i <= last; ++i) {
    if (i) s += '/';
    s += std::to_string(components[i]);
  }
  return s;
}

// The common prefix decides first, then the shorter path sorts first, so 3/0 < 3/0/1 < 3/1.
std::strong_ordering operator<=>(const FieldPath& a, const FieldPath& b) {
  unsigned n = a.last < b.last ? a.last : b.last;
  for (unsigned i = 0; i <= n; ++i)
    if (a.components[i] != b.components[i]) return a.components[i] <=> b.components[i];
  return a.last <=> b.last;
}

FieldOpCode field_op_code(FieldOp op) {
  return codes().codes[static_cast<size_t>(op)];
}

FieldPath initial_field_path() {
  return FieldPath::of({255});
}

bool write_field_op(FieldOp op, const FieldPath& from, const FieldPath& to, BitWriter& out) {
  // Operands go to a per-thread scratch writer first. A failed step therefore leaves `out`
  // untouched, and on success the code is written before its operands.
  thread_local BitWriter operand_bits;
  operand_bits.clear();
  if (!operands(op, from, to, operand_bits)) return false;
  FieldOpCode code = field_op_code(op);
  out.write_bits(code.bits, code.length);
  out.append(operand_bits);
  return true;
}

FieldOp choose_field_op(const FieldPath& from, const FieldPath& to) {
  // A step of 1 to 4 in the last component: no other operation is shorter.
  if (from.last == to.last && prefix_equal(from, to, from.last)) {
    unsigned d = delta(from, to, from.last);
    // PlusOne..PlusFour are enum values 0..3, so d - 1 names the operation. Stepping from the
    // initial path 255 to a path 0 gives d 1, which is PlusOne.
    if (d >= 1 && d <= 4) return static_cast<FieldOp>(d - 1);
  }
  std::optional<FieldOp> best;
  uint64_t best_bits = 0;
  thread_local BitWriter w;
  // Tries every operation except the finishing one and costs each as operand bits plus code
  // length. Because of the strict `<`, a tie keeps the lowest-numbered operation.
  for (size_t i = 0; i + 1 < kFieldOpCount; ++i) {
    FieldOp op = static_cast<FieldOp>(i);
    w.clear();
    if (!operands(op, from, to, w)) continue;
    uint64_t bits = w.bit_size() + field_op_code(op).length;
    if (!best || bits < best_bits) {
      best = op;
      best_bits = bits;
    }
  }
  // NonTopoComplex, PopNAndNonTopographical and PushNAndNonTopographical between them
  // reach every path from every path, so a choice always exists.
  return *best;
}

// Paths are encoded in the order given, each relative to the one before, with no sorting. An empty
// span writes only the finishing code.
void write_field_paths(std::span<const FieldPath> paths, BitWriter& out) {
  FieldPath current = initial_field_path();
  for (const FieldPath& next : paths) {
    write_field_op(choose_field_op(current, next), current, next, out);
    current = next;
  }
  FieldOpCode finish = field_op_code(FieldOp::FieldPathEncodeFinish);
  out.write_bits(finish.bits, finish.length);
}

}  // namespace forge
