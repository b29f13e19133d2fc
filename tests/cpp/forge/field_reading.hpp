// Independent readers of field-op codes, field paths and field values, for checking
// what the forge wrote. They follow the format's description, not the forge's code
// (they share only the code table's bit strings, looked up one bit at a time).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bit_reading.hpp"
#include "field_encoding.hpp"
#include "field_path.hpp"

namespace forge_test {

using forge::Encoding;
using forge::EncodingKind;
using forge::FieldOp;
using forge::FieldPath;
using forge::Value;
using forge::ValueKind;

// Builds the code as a string of '0' and '1' in the order the bits are read: bit 0 of bits first,
// for length characters.
inline std::string code_text(FieldOp op) {
  forge::FieldOpCode c = forge::field_op_code(op);
  std::string s;
  for (unsigned i = 0; i < c.length; ++i) s += ((c.bits >> i) & 1) ? '1' : '0';
  return s;
}

// An independent reading of the operations, as a reader applies them.
class PathReader {
 public:
  explicit PathReader(std::span<const uint8_t> data) : bits_(data) {}
  explicit PathReader(Bits bits) : bits_(bits) {}

  // Reads one bit at a time and returns the first operation whose code equals the bits so far;
  // with a prefix-free table, that first match is the only one. It gives up after 17 bits, the
  // longest code, returning nullopt with those bits consumed.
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
    // Components are bytes, so every add wraps modulo 256.
    auto& c = p.components;
    auto push = [&](uint32_t v) {
      // last is the index of the final component, so 6 means seven components, the deepest
      // allowed.
      if (p.last == 6) return false;
      c[++p.last] = static_cast<uint8_t>(v);
      return true;
    };
    auto pop = [&](uint32_t n) {
      // n may not exceed last, so at least one component always remains, and popped slots are
      // zeroed.
      if (n > p.last) return false;
      for (uint32_t i = 0; i < n; ++i) c[p.last - i] = 0;
      p.last = static_cast<uint8_t>(p.last - n);
      return true;
    };
    auto zz = [&]() {
      uint32_t u = static_cast<uint32_t>(bits_.varint());
      // Zigzag decoding: 3 gives -2 and 4 gives 2.
      return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
    };
    auto fp = [&]() { return bits_.ubitvarfp(); };
    auto uv = [&]() { return bits_.ubitvar(); };
    auto bn = [&](unsigned n) { return static_cast<uint32_t>(bits_.read(n)); };
    auto add = [&](unsigned i, int64_t v) { c[i] = static_cast<uint8_t>(c[i] + v); };
    // L is the depth before the operation. Pops below change p.last, so the PopAllButOne cases
    // rely on this saved value.
    unsigned L = p.last;
    switch (op) {
      case PlusOne:
        add(L, 1);
        return true;
      case PlusTwo:
        add(L, 2);
        return true;
      case PlusThree:
        add(L, 3);
        return true;
      case PlusFour:
        add(L, 4);
        return true;
      case PlusN:
        add(L, fp() + 5);
        return true;
      case PushOneLeftDeltaZeroRightZero:
        return push(0);
      case PushOneLeftDeltaZeroRightNonZero:
        return push(fp());
      case PushOneLeftDeltaOneRightZero:
        add(L, 1);
        return push(0);
      case PushOneLeftDeltaOneRightNonZero:
        add(L, 1);
        return push(fp());
      case PushOneLeftDeltaNRightZero:
        add(L, fp());
        return push(0);
      case PushOneLeftDeltaNRightNonZero:
        // The delta and the pushed value carry offsets of +2 and +1, since a zero delta or zero
        // value has its own operation. For example, operands 1 and 4 give a delta of 3 and a value
        // of 5.
        add(L, fp() + 2);
        return push(fp() + 1);
      case PushOneLeftDeltaNRightNonZeroPack6Bits:
        add(L, bn(3) + 2);
        return push(bn(3) + 1);
      case PushOneLeftDeltaNRightNonZeroPack8Bits:
        add(L, bn(4) + 2);
        return push(bn(4) + 1);
      case PushTwoLeftDeltaZero:
        // && reads the operands left to right and stops at the first failed push, leaving later
        // operands unread.
        return push(fp()) && push(fp());
      case PushTwoPack5LeftDeltaZero:
        return push(bn(5)) && push(bn(5));
      case PushThreeLeftDeltaZero:
        return push(fp()) && push(fp()) && push(fp());
      case PushThreePack5LeftDeltaZero:
        return push(bn(5)) && push(bn(5)) && push(bn(5));
      case PushTwoLeftDeltaOne:
        add(L, 1);
        return push(fp()) && push(fp());
      case PushTwoPack5LeftDeltaOne:
        add(L, 1);
        return push(bn(5)) && push(bn(5));
      case PushThreeLeftDeltaOne:
        add(L, 1);
        return push(fp()) && push(fp()) && push(fp());
      case PushThreePack5LeftDeltaOne:
        add(L, 1);
        return push(bn(5)) && push(bn(5)) && push(bn(5));
      case PushTwoLeftDeltaN:
        add(L, uv() + 2);
        return push(fp()) && push(fp());
      case PushTwoPack5LeftDeltaN:
        add(L, uv() + 2);
        return push(bn(5)) && push(bn(5));
      case PushThreeLeftDeltaN:
        add(L, uv() + 2);
        return push(fp()) && push(fp()) && push(fp());
      case PushThreePack5LeftDeltaN:
        add(L, uv() + 2);
        return push(bn(5)) && push(bn(5)) && push(bn(5));
      case PushN: {
        // PushN reads the count first, then the delta on the last component, then that many
        // component values.
        uint32_t n = uv();
        add(L, uv());
        for (uint32_t i = 0; i < n; ++i)
          if (!push(fp())) return false;
        return true;
      }
      case PushNAndNonTopographical: {
        // Before the pushes, one bit per component says whether that component gets a zigzag
        // delta, here offset by one.
        for (unsigned i = 0; i <= L; ++i)
          if (bits_.bit()) add(i, int64_t{zz()} + 1);
        uint32_t n = uv();
        for (uint32_t i = 0; i < n; ++i)
          if (!push(fp())) return false;
        return true;
      }
      case PopOnePlusOne:
        if (!pop(1)) return false;
        add(p.last, 1);
        return true;
      case PopOnePlusN:
        if (!pop(1)) return false;
        add(p.last, fp() + 1);
        return true;
      case PopAllButOnePlusOne:
        // pop(L) cannot fail; it leaves only the first component.
        pop(L);
        add(0, 1);
        return true;
      case PopAllButOnePlusN:
        pop(L);
        add(0, fp() + 1);
        return true;
      case PopAllButOnePlusNPack3Bits:
        pop(L);
        add(0, bn(3) + 1);
        return true;
      case PopAllButOnePlusNPack6Bits:
        pop(L);
        add(0, bn(6) + 1);
        return true;
      case PopNPlusOne:
        // The count comes first, and a count deeper than the path fails before any change is made.
        if (!pop(fp())) return false;
        add(p.last, 1);
        return true;
      case PopNPlusN:
        if (!pop(fp())) return false;
        add(p.last, zz());
        return true;
      case PopNAndNonTopographical:
        if (!pop(fp())) return false;
        // After popping, each remaining component has a flag bit and, when it is set, a zigzag
        // delta.
        for (unsigned i = 0; i <= p.last; ++i)
          if (bits_.bit()) add(i, zz());
        return true;
      case NonTopoComplex:
        for (unsigned i = 0; i <= L; ++i)
          if (bits_.bit()) add(i, zz());
        return true;
      case NonTopoPenultimatePlusOne:
        // This operation needs at least two components.
        if (L == 0) return false;
        add(L - 1, 1);
        return true;
      case NonTopoComplexPack4Bits:
        for (unsigned i = 0; i <= L; ++i)
          if (bits_.bit()) add(i, int64_t{bn(4)} - 7);
        return true;
      // Finish leaves the path unchanged, and read_all stops on it before calling apply.
      case FieldPathEncodeFinish:
        return true;
    }
    // Reached only for a value outside the enumeration.
    return false;
  }

  std::vector<FieldPath> read_all() {
    std::vector<FieldPath> out;
    // Each operation acts on the path left by the previous one, starting from the initial path.
    FieldPath p = forge::initial_field_path();
    for (;;) {
      std::optional<FieldOp> op = next_op();
      if (!op) {
        ADD_FAILURE() << "no code";
        return out;
      }
      if (*op == FieldOp::FieldPathEncodeFinish) return out;
      // Failures are reported through gtest and the paths read so far are returned, so the
      // caller's comparison also fails.
      if (!apply(*op, p)) {
        ADD_FAILURE() << "operation failed";
        return out;
      }
      // Every operation other than finish yields exactly one path.
      out.push_back(p);
    }
  }

  Bits& bits() { return bits_; }

 private:
  Bits bits_;
};

// The number of float components of a vector or float-list encoding.
inline size_t component_count(const Encoding& e) {
  // FloatVecN takes its count from the encoding; the fixed vector kinds ignore count.
  return e.kind == EncodingKind::Vector2   ? 2
         : e.kind == EncodingKind::Vector3 ? 3
         : e.kind == EncodingKind::Vector4 ? 4
                                           : e.count;
}

// Reads a value back from the bits, as a reader of each encoding does.
inline Value read_back(const Encoding& e, Bits& r, float tick_interval) {
  // 64-bit zigzag decode.
  auto zz = [](uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (0 - (u & 1))); };
  auto coord = [&]() {
    // Integer and fraction flag bits come first; with both clear the value is 0 and no sign bit
    // follows. The integer part is stored minus one in 14 bits and the fraction in 5 bits of 1/32.
    // For example, sign set, 1233 and 18 read as -1234.5625.
    bool i = r.bit(), f = r.bit();
    if (!i && !f) return 0.0f;
    bool neg = r.bit();
    float m = 0;
    if (i) m = static_cast<float>(r.read(14) + 1);
    if (f) m += static_cast<float>(r.read(5)) * 0.03125f;
    return neg ? -m : m;
  };
  auto normal = [&]() {
    bool neg = r.bit();
    // A sign bit, then 11 bits scaled by 1/2047, so 2047 reads as 1.0.
    float v = static_cast<float>(r.read(11)) * (1.0f / 2047.0f);
    return neg ? -v : v;
  };
  auto angle = [&](unsigned n) {
    // n bits span a full turn: with 8 bits, 64 reads as 90 degrees.
    return (static_cast<float>(r.read(n)) * 360.0f) / static_cast<float>(uint64_t{1} << n);
  };
  auto f32 = [&](const Encoding& fe) -> float {
    switch (fe.kind) {
      case EncodingKind::F32NoScale:
        return std::bit_cast<float>(static_cast<uint32_t>(r.read(32)));
      case EncodingKind::F32Coord:
        return coord();
      case EncodingKind::F32Normal:
        return normal();
      case EncodingKind::F32SimulationTime:
        // The varint is a tick count cut to 32 bits: 300 at 1/64 reads as 4.6875.
        return static_cast<float>(static_cast<uint32_t>(r.varint())) * tick_interval;
      case EncodingKind::F32Quantized: {
        const auto& q = fe.quantized;
        // Each flag set in encode_flags adds one bit to test, in the order low, high, zero, and a
        // set bit ends the value there. Otherwise bit_count bits scale into the range: with 8 bits
        // over 0..1, 255 reads as 255 × 1/255, about 1.0.
        if ((q.encode_flags & 1) && r.bit()) return q.low_value;
        if ((q.encode_flags & 2) && r.bit()) return q.high_value;
        if ((q.encode_flags & 4) && r.bit()) return 0.0f;
        float v = static_cast<float>(r.read(q.bit_count));
        return q.low_value + (q.high_value - q.low_value) * (v * q.decode_mul);
      }
      default:
        ADD_FAILURE();
        return 0;
    }
  };
  switch (e.kind) {
    case EncodingKind::Bool:
      return Value::boolean(r.bit());
    case EncodingKind::I64:
      return Value::i64(zz(r.varint()));
    case EncodingKind::U64:
      return Value::u64(r.varint());
    case EncodingKind::I64Fixed8:
      return Value::i64(static_cast<int8_t>(r.read(8)));
    case EncodingKind::U64Fixed8:
      return Value::u64(r.read(8));
    case EncodingKind::U64Fixed64:
      return Value::u64(r.read(64));
    case EncodingKind::Ammo: {
      uint32_t v = static_cast<uint32_t>(r.varint());
      // The value is stored plus one, so 0 and 1 both read as 0.
      return Value::i32(v == 0 ? 0 : static_cast<int32_t>(v - 1));
    }
    case EncodingKind::String: {
      std::string s;
      while (char c = static_cast<char>(r.read(8))) s += c;
      return Value::string(s);
    }
    case EncodingKind::BinaryBlock: {
      // The length varint comes first, so NULs may appear inside the block.
      std::string s(r.varint(), '\0');
      for (char& c : s) c = static_cast<char>(r.read(8));
      return Value::string(s);
    }
    case EncodingKind::Vector2:
    case EncodingKind::Vector3:
    case EncodingKind::Vector4:
    case EncodingKind::FloatVecN: {
      const size_t n = component_count(e);
      std::vector<float> v;
      // Each component is read with the inner float encoding.
      for (size_t i = 0; i < n; ++i) v.push_back(f32(*e.inner));
      ValueKind k = e.kind == EncodingKind::Vector2   ? ValueKind::Vector2
                    : e.kind == EncodingKind::Vector3 ? ValueKind::Vector3
                    : e.kind == EncodingKind::Vector4 ? ValueKind::Vector4
                                                      : ValueKind::FloatList;
      return Value::list(k, v);
    }
    case EncodingKind::Vector3Normal: {
      // Presence bits for x and y come before their values, followed by z's sign. z is rebuilt
      // from the unit length and set to 0 when rounding leaves 1 - x² - y² not positive.
      bool hx = r.bit(), hy = r.bit();
      float x = hx ? normal() : 0.0f;
      float y = hy ? normal() : 0.0f;
      bool neg = r.bit();
      float t = (1.0f - x * x) - y * y;
      float z = t > 0.0f ? std::sqrt(t) : 0.0f;
      return Value::list(ValueKind::Vector3, {x, y, neg ? -z : z});
    }
    case EncodingKind::QAnglePrecise:
    case EncodingKind::QAnglePreciseRaw:
    case EncodingKind::QAngleCoord: {
      // All three presence bits come before the values, and absent components read as 0.
      bool p[3] = {r.bit(), r.bit(), r.bit()};
      std::vector<float> v(3, 0.0f);
      for (int i = 0; i < 3; ++i) {
        if (!p[i]) continue;
        if (e.kind == EncodingKind::QAngleCoord)
          v[i] = coord();
        else
          v[i] = angle(20) + (e.kind == EncodingKind::QAnglePrecise ? -180.0f : 0.0f);
      }
      return Value::list(ValueKind::QAngle, v);
    }
    case EncodingKind::QAnglePitchYaw: {
      // Only pitch and yaw are stored; roll reads as 0.
      float a = angle(e.bit_count), b = angle(e.bit_count);
      return Value::list(ValueKind::QAngle, {a, b, 0.0f});
    }
    case EncodingKind::QAngleBitCount: {
      float a = angle(e.bit_count), b = angle(e.bit_count), c = angle(e.bit_count);
      return Value::list(ValueKind::QAngle, {a, b, c});
    }
    case EncodingKind::Poly: {
      // A bit is read, then a ubitvar is read and dropped. Only the bit becomes the value, but the
      // position still moves past the ubitvar.
      bool b = r.bit();
      r.ubitvar();
      return Value::boolean(b);
    }
    default:
      // The single-float kinds share the f32 reader, and an unhandled kind fails the test through
      // ADD_FAILURE.
      return Value::f32(f32(e));
  }
}

}  // namespace forge_test
