#include "tarvel/entity/field_path.hpp"

#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "support/try.hpp"

namespace tarvel {

namespace {

Error too_deep() {
  return Error::parse("field path exceeds maximum depth of 7");
}

Error cannot_pop(uint64_t n, uint64_t depth) {
  return Error::parse("cannot pop " + std::to_string(n) + " levels from field path at depth " +
                      std::to_string(depth));
}

}  // namespace

Result<void> FieldPath::push(uint32_t value) {
  if (last >= 6) [[unlikely]]
    return std::unexpected(too_deep());
  ++last;
  components[last] = static_cast<uint8_t>(value);
  return {};
}

Result<void> FieldPath::pop(uint32_t n) {
  if (n > last) [[unlikely]]
    return std::unexpected(cannot_pop(n, last + 1));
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
    VESK_TRY(bit);
    node = &tree.nodes[*bit ? node->right : node->left];
  }
  return node->op;
}

namespace {

// The fast pass's cursor: reads never fail, bits past the view read as 0, and the caller
// compares the position with the end before trusting anything read. Every read takes one
// unaligned 8-byte load (byte by byte only in the view's last 8 bytes).
class FastCursor {
 public:
  FastCursor(std::span<const uint8_t> bytes, uint64_t pos)
      : data_(bytes.data()), size_(bytes.size()), pos_(pos) {}

  uint64_t pos() const { return pos_; }
  void skip(uint32_t n) { pos_ += n; }

  // At least the next 56 bits, bit 0 first.
  uint64_t peek() const {
    const uint64_t byte = pos_ >> 3;
    uint64_t word = 0;
    if (byte < size_ && size_ - byte >= 8) [[likely]] {
      std::memcpy(&word, data_ + byte, 8);
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    } else {
      for (uint64_t i = byte; i < size_; ++i) word |= uint64_t{data_[i]} << (8 * (i - byte));
    }
    return word >> (pos_ & 7);
  }

  // n <= 56.
  uint32_t read(uint32_t n) {
    const uint64_t v = peek() & ((uint64_t{1} << n) - 1);
    pos_ += n;
    return static_cast<uint32_t>(v);
  }

  bool read_bool() { return read(1) != 0; }

  // Up to four flag bits choose the width of the value: 2, 4, 10, 17, else 31.
  uint32_t read_ubitvarfp() {
    static constexpr uint32_t kWidths[5] = {2, 4, 10, 17, 31};
    const uint64_t w = peek();
    const uint32_t flag = static_cast<uint32_t>(std::countr_zero(w | 16));
    const uint32_t flags = flag < 4 ? flag + 1 : 4;
    const uint32_t width = kWidths[flag];
    pos_ += flags + width;
    return static_cast<uint32_t>((w >> flags) & ((uint64_t{1} << width) - 1));
  }

  uint32_t read_ubitvar() {
    static constexpr uint32_t kExtra[4] = {0, 4, 8, 28};
    const uint64_t w = peek();
    const uint32_t head = static_cast<uint32_t>(w & 63);
    const uint32_t extra = kExtra[head >> 4];
    if (extra == 0) {
      pos_ += 6;
      return head;
    }
    pos_ += 6 + extra;
    return (head & 15) | static_cast<uint32_t>(((w >> 6) & ((uint64_t{1} << extra) - 1)) << 4);
  }

  uint32_t read_uvarint32() {
    const uint64_t w = peek();
    uint32_t value = 0;
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t byte = static_cast<uint32_t>(w >> (8 * i)) & 0xFF;
      // The fifth byte keeps its low four bits only and always ends the value.
      value |= (byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0 || i == 4) {
        pos_ += 8 * (i + 1);
        break;
      }
    }
    return value;
  }

  // A path step that cannot be taken: the list goes to the checked pass for its error.
  static bool too_deep() { return false; }
  static bool cannot_pop(uint64_t, uint64_t) { return false; }
  static bool no_parent() { return false; }
  static constexpr bool ok() { return true; }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t pos_;
};

// The checked cursor: every read goes through the BitReader's checks. The first failure, of a
// read or of a path step, is kept and ends the operation; reads after it give 0 and their
// failures are dropped, so the error is the one a stop at the first failure would report.
class CheckedCursor {
 public:
  explicit CheckedCursor(BitReader& reader) : reader_(reader) {}

  uint32_t read(uint32_t n) { return static_cast<uint32_t>(take(reader_.read_bits(n))); }
  bool read_bool() { return take(reader_.read_bool()); }
  uint32_t read_ubitvarfp() { return take(reader_.read_ubitvarfp()); }
  uint32_t read_ubitvar() { return take(reader_.read_ubitvar()); }
  uint32_t read_uvarint32() { return take(reader_.read_uvarint32()); }

  bool too_deep() { return fail(tarvel::too_deep()); }
  bool cannot_pop(uint64_t n, uint64_t depth) { return fail(tarvel::cannot_pop(n, depth)); }
  bool no_parent() { return fail(Error::parse("field path has no parent component to increment")); }
  bool ok() const { return !error_; }

  Result<void> result() {
    if (error_) [[unlikely]]
      return std::unexpected(std::move(*error_));
    return {};
  }

 private:
  bool fail(Error error) {
    if (!error_) error_ = std::move(error);
    return false;
  }

  template <class T>
  T take(Result<T> read) {
    if (!read) [[unlikely]] {
      fail(std::move(read.error()));
      return T{};
    }
    return *read;
  }

  BitReader& reader_;
  std::optional<Error> error_;
};

constexpr bool kPackedPath = sizeof(FieldPath) == 16 && offsetof(FieldPath, last) == 0 &&
                             offsetof(FieldPath, components) == 8 &&
                             offsetof(FieldPath, done) == 15;

// The path being decoded, its components packed in one word (component i in byte i) so the
// steps work in registers and each emitted path is two plain stores.
struct PackedPath {
  uint64_t components = 0xFF;
  uint64_t last = 0;

  static PackedPath of(const FieldPath& path) {
    PackedPath p;
    p.components = 0;
    for (size_t i = 0; i < path.components.size(); ++i) {
      p.components |= uint64_t{path.components[i]} << (8 * i);
    }
    p.last = path.last;
    return p;
  }

  void store(FieldPath& p) const {
    if constexpr (std::endian::native == std::endian::little && kPackedPath) {
      // Two word stores; byte 7 of `components` is 0, which is `done` false. Building the
      // path elsewhere and copying it stalls on the byte-wide stores.
      std::memcpy(reinterpret_cast<unsigned char*>(&p), &last, 8);
      std::memcpy(reinterpret_cast<unsigned char*>(&p) + 8, &components, 8);
    } else {
      p.last = last;
      for (size_t i = 0; i < p.components.size(); ++i) {
        p.components[i] = static_cast<uint8_t>(components >> (8 * i));
      }
      p.done = false;
    }
  }

  void append_to(std::vector<FieldPath>& out) const { store(out.emplace_back()); }
};

void add(PackedPath& p, uint64_t i, uint32_t delta) {
  const uint32_t shift = static_cast<uint32_t>(8 * i);
  const uint64_t byte = ((p.components >> shift) + delta) & 0xFF;
  p.components = (p.components & ~(uint64_t{0xFF} << shift)) | (byte << shift);
}

void add_last(PackedPath& p, uint32_t delta) {
  add(p, p.last, delta);
}

template <class Cursor>
bool push(PackedPath& p, Cursor& c, uint32_t value) {
  if (p.last >= 6) [[unlikely]]
    return c.too_deep();
  ++p.last;
  // Components past `last` are 0.
  p.components |= uint64_t{value & 0xFF} << (8 * p.last);
  return true;
}

template <class Cursor>
bool pop(PackedPath& p, Cursor& c, uint64_t n) {
  if (n > p.last) [[unlikely]]
    return c.cannot_pop(n, p.last + 1);
  p.last -= n;
  p.components &= (uint64_t{1} << (8 * (p.last + 1))) - 1;
  return true;
}

void pop_all_but_one(PackedPath& p) {
  p.last = 0;
  p.components &= 0xFF;
}

// A push is evaluated after the reads before it; a count beyond the free depth fails at the
// seventh push, so a huge count cannot spin.
template <class Cursor>
bool push_fp(PackedPath& p, Cursor& c, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (!push(p, c, c.read_ubitvarfp())) return false;
  }
  return true;
}

template <class Cursor>
bool push_bits(PackedPath& p, Cursor& c, uint32_t bits, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (!push(p, c, c.read(bits))) return false;
  }
  return true;
}

template <class Cursor>
uint32_t read_zigzag(Cursor& c) {
  const uint32_t u = c.read_uvarint32();
  return (u >> 1) ^ (0u - (u & 1));
}

// For each component present when the loop starts: a presence bit, then a zigzag delta.
template <class Cursor>
void non_topo_zigzag(PackedPath& p, Cursor& c, uint32_t extra) {
  const uint64_t last = p.last;
  for (uint64_t i = 0; i <= last; ++i) {
    if (!c.read_bool()) continue;
    add(p, i, read_zigzag(c) + extra);
  }
}

// The one definition of what each operation does, shared by the fast pass and the checked
// reader. False when a read or a path step failed; the cursor knows which.
template <class Cursor>
bool apply_op(FieldOp op, PackedPath& p, Cursor& c) {
  switch (op) {
    case FieldOp::plus_one:
      add_last(p, 1);
      return true;
    case FieldOp::plus_two:
      add_last(p, 2);
      return true;
    case FieldOp::plus_three:
      add_last(p, 3);
      return true;
    case FieldOp::plus_four:
      add_last(p, 4);
      return true;
    case FieldOp::plus_n:
      add_last(p, c.read_ubitvarfp() + 5);
      return c.ok();
    case FieldOp::push_one_left_delta_zero_right_zero:
      return push(p, c, 0);
    case FieldOp::push_one_left_delta_zero_right_non_zero:
      return push_fp(p, c, 1) && c.ok();
    case FieldOp::push_one_left_delta_one_right_zero:
      add_last(p, 1);
      return push(p, c, 0);
    case FieldOp::push_one_left_delta_one_right_non_zero:
      add_last(p, 1);
      return push_fp(p, c, 1) && c.ok();
    case FieldOp::push_one_left_delta_n_right_zero:
      add_last(p, c.read_ubitvarfp());
      return push(p, c, 0) && c.ok();
    case FieldOp::push_one_left_delta_n_right_non_zero:
      add_last(p, c.read_ubitvarfp() + 2);
      return push(p, c, c.read_ubitvarfp() + 1) && c.ok();
    case FieldOp::push_one_left_delta_n_right_non_zero_pack6_bits:
      add_last(p, c.read(3) + 2);
      return push(p, c, c.read(3) + 1) && c.ok();
    case FieldOp::push_one_left_delta_n_right_non_zero_pack8_bits:
      add_last(p, c.read(4) + 2);
      return push(p, c, c.read(4) + 1) && c.ok();
    case FieldOp::push_two_left_delta_zero:
      return push_fp(p, c, 2) && c.ok();
    case FieldOp::push_two_pack5_left_delta_zero:
      return push_bits(p, c, 5, 2) && c.ok();
    case FieldOp::push_three_left_delta_zero:
      return push_fp(p, c, 3) && c.ok();
    case FieldOp::push_three_pack5_left_delta_zero:
      return push_bits(p, c, 5, 3) && c.ok();
    case FieldOp::push_two_left_delta_one:
      add_last(p, 1);
      return push_fp(p, c, 2) && c.ok();
    case FieldOp::push_two_pack5_left_delta_one:
      add_last(p, 1);
      return push_bits(p, c, 5, 2) && c.ok();
    case FieldOp::push_three_left_delta_one:
      add_last(p, 1);
      return push_fp(p, c, 3) && c.ok();
    case FieldOp::push_three_pack5_left_delta_one:
      add_last(p, 1);
      return push_bits(p, c, 5, 3) && c.ok();
    case FieldOp::push_two_left_delta_n:
      add_last(p, c.read_ubitvar() + 2);
      return push_fp(p, c, 2) && c.ok();
    case FieldOp::push_two_pack5_left_delta_n:
      add_last(p, c.read_ubitvar() + 2);
      return push_bits(p, c, 5, 2) && c.ok();
    case FieldOp::push_three_left_delta_n:
      add_last(p, c.read_ubitvar() + 2);
      return push_fp(p, c, 3) && c.ok();
    case FieldOp::push_three_pack5_left_delta_n:
      add_last(p, c.read_ubitvar() + 2);
      return push_bits(p, c, 5, 3) && c.ok();
    case FieldOp::push_n: {
      const uint32_t n = c.read_ubitvar();
      add_last(p, c.read_ubitvar());
      return push_fp(p, c, n) && c.ok();
    }
    case FieldOp::push_n_and_non_topographical:
      non_topo_zigzag(p, c, 1);
      return push_fp(p, c, c.read_ubitvar()) && c.ok();
    case FieldOp::pop_one_plus_one:
      if (!pop(p, c, 1)) return false;
      add_last(p, 1);
      return true;
    case FieldOp::pop_one_plus_n:
      if (!pop(p, c, 1)) return false;
      add_last(p, c.read_ubitvarfp() + 1);
      return c.ok();
    case FieldOp::pop_all_but_one_plus_one:
      pop_all_but_one(p);
      add(p, 0, 1);
      return true;
    case FieldOp::pop_all_but_one_plus_n:
      pop_all_but_one(p);
      add(p, 0, c.read_ubitvarfp() + 1);
      return c.ok();
    case FieldOp::pop_all_but_one_plus_n_pack3_bits:
      pop_all_but_one(p);
      add(p, 0, c.read(3) + 1);
      return c.ok();
    case FieldOp::pop_all_but_one_plus_n_pack6_bits:
      pop_all_but_one(p);
      add(p, 0, c.read(6) + 1);
      return c.ok();
    case FieldOp::pop_n_plus_one:
      if (!pop(p, c, c.read_ubitvarfp()) || !c.ok()) return false;
      add_last(p, 1);
      return true;
    case FieldOp::pop_n_plus_n:
      if (!pop(p, c, c.read_ubitvarfp()) || !c.ok()) return false;
      add_last(p, read_zigzag(c));
      return c.ok();
    case FieldOp::pop_n_and_non_topographical:
      if (!pop(p, c, c.read_ubitvarfp()) || !c.ok()) return false;
      non_topo_zigzag(p, c, 0);
      return c.ok();
    case FieldOp::non_topo_complex:
      non_topo_zigzag(p, c, 0);
      return c.ok();
    case FieldOp::non_topo_penultimate_plus_one:
      if (p.last == 0) [[unlikely]]
        return c.no_parent();
      add(p, p.last - 1, 1);
      return true;
    case FieldOp::non_topo_complex_pack4_bits: {
      const uint64_t last = p.last;
      for (uint64_t i = 0; i <= last; ++i) {
        if (!c.read_bool()) continue;
        add(p, i, c.read(4) - 7);
      }
      return c.ok();
    }
    case FieldOp::field_path_encode_finish:
      return true;
  }
  return false;
}

}  // namespace

Result<void> apply_field_op(FieldOp op, FieldPath& path, BitReader& reader) {
  if (static_cast<size_t>(op) >= kFieldOpCount) [[unlikely]]
    return std::unexpected(Error::parse("unknown field path operation"));
  PackedPath p = PackedPath::of(path);
  CheckedCursor c(reader);
  const bool applied = apply_op(op, p, c);
  p.store(path);
  path.done = applied && op == FieldOp::field_path_encode_finish;
  return c.result();
}

namespace {

// Codes longer than 8 bits (at most 17 here), by the 9 bits after each 8-bit prefix that
// starts one: `block` gives the prefix's run of 512 entries, counted from 1 (0: none).
struct LongCodeTable {
  std::array<uint16_t, 256> block{};
  std::vector<PrefixEntry> entries;  // length: the whole code's; 0 when longer than 17 bits
};

const LongCodeTable& long_code_table() {
  static const LongCodeTable table = [] {
    const FieldOpTree& tree = fieldop_hierarchy();
    const std::array<PrefixEntry, 256>& prefix = fieldop_prefix_table();
    LongCodeTable t;
    for (uint32_t head = 0; head < 256; ++head) {
      if (prefix[head].length != 0) continue;
      t.block[head] = static_cast<uint16_t>(t.entries.size() / 512 + 1);
      for (uint32_t tail = 0; tail < 512; ++tail) {
        const uint32_t bits = head | (tail << 8);
        const FieldOpNode* node = &tree.nodes[tree.root];
        PrefixEntry entry;
        for (uint8_t depth = 1; depth <= 17; ++depth) {
          node = &tree.nodes[((bits >> (depth - 1)) & 1) != 0 ? node->right : node->left];
          if (node->is_leaf()) {
            entry = PrefixEntry{node->op, depth};
            break;
          }
        }
        t.entries.push_back(entry);
      }
    }
    return t;
  }();
  return table;
}

// By value, so the caller's path stays in registers; `last` is kFailedPath on failure.
constexpr uint64_t kFailedPath = ~uint64_t{0};

PackedPath fast_apply(FieldOp op, PackedPath p, FastCursor& c) {
  if (!apply_op(op, p, c)) p.last = kFailedPath;
  return p;
}

// The whole list without per-read checks; false when the list ran past the data or any check
// would have failed, leaving `reader` untouched. Most lists take this pass alone.
bool read_field_paths_fast(BitReader& reader, std::vector<FieldPath>& out, uint64_t max_paths) {
  static const std::array<PrefixEntry, 256>& prefix = fieldop_prefix_table();
  static const LongCodeTable& long_codes = long_code_table();
  out.clear();
  const uint64_t start = reader.position();
  const uint64_t end = reader.end();
  FastCursor c(reader.bytes(), start);
  PackedPath path;
  for (;;) {
    // Each step reads a few hundred bits at most, so stopping once past the end bounds the
    // pass on garbage; the checked pass then reports where the data ran out.
    if (c.pos() > end) [[unlikely]]
      return false;
    const uint64_t bits = c.peek();
    const PrefixEntry entry = prefix[bits & 255];
    FieldOp op = entry.op;
    if (entry.length != 0) [[likely]] {
      c.skip(entry.length);
    } else {
      const PrefixEntry long_entry =
          long_codes
              .entries[(long_codes.block[bits & 255] - 1) * size_t{512} + ((bits >> 8) & 511)];
      if (long_entry.length == 0) [[unlikely]]
        return false;
      c.skip(long_entry.length);
      op = long_entry.op;
    }
    if (op == FieldOp::plus_one) [[likely]] {
      add_last(path, 1);
    } else if (op == FieldOp::field_path_encode_finish) {
      break;
    } else {
      path = fast_apply(op, path, c);
      if (path.last == kFailedPath) [[unlikely]]
        return false;
    }
    if (out.size() >= max_paths) [[unlikely]]
      return false;
    path.append_to(out);
  }
  if (c.pos() > end) [[unlikely]]
    return false;
  // Cannot fail: every bit up to c.pos() lies inside the reader's view.
  return reader.skip_bits(c.pos() - start).has_value();
}

// The checked pass: every read and step reports its own error.
Result<void> read_field_paths_checked(BitReader& reader, std::vector<FieldPath>& out,
                                      const DecodeLimits& limits) {
  out.clear();
  PackedPath path;
  for (;;) {
    VESK_TRY_ASSIGN(const FieldOp op, read_field_op(reader));
    if (op == FieldOp::field_path_encode_finish) return {};
    CheckedCursor c(reader);
    if (!apply_op(op, path, c)) [[unlikely]]
      return c.result();
    if (out.size() >= limits.entity_field_paths) [[unlikely]] {
      return std::unexpected(Error::limit_exceeded(limits.entity_field_paths,
                                                   uint64_t{out.size()} + 1, "entity field paths"));
    }
    path.append_to(out);
  }
}

}  // namespace

Result<void> read_field_paths_with_limits(BitReader& reader, std::vector<FieldPath>& out,
                                          const DecodeLimits& limits) {
  if (read_field_paths_fast(reader, out, limits.entity_field_paths)) [[likely]]
    return {};
  return read_field_paths_checked(reader, out, limits);
}

}  // namespace tarvel
