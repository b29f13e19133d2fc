/*
 * Copies text into a byte vector as valid UTF-8 without failing. ASCII bytes pass through, the
 * leading run in one insert. At any other byte, utf8_sequence checks the sequence from its lead
 * byte: a well-formed one is copied whole, and a maximal invalid subpart becomes one kReplacement,
 * the walk resuming after it.
 */
#include "support/utf8.hpp"

#include <cstddef>

namespace vesk::support {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it
// starts with an invalid one; `*invalid_length` then receives the length of
// the maximal subpart to replace (at least 1).
std::size_t utf8_sequence(std::string_view text, std::size_t* invalid_length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t need = 0;
  // These bounds apply to the first continuation byte only; later ones must lie in 0x80..0xBF. E0
  // and F0 raise the floor against overlong forms, while ED and F4 lower the ceiling against
  // surrogates and values past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead == 0xE0) {
    need = 2;
    low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2;
    high = 0x9F;
  } else if (lead == 0xF0) {
    need = 3;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3;
    high = 0x8F;
  } else {
    *invalid_length = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= text.size()) break;
    const unsigned char b = byte(i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) break;
  }
  // i stops at the first bad or missing byte, and only a full run reaches need + 1. For E1 80 41,
  // i stops at 2, so E1 80 becomes one replacement and 41 is then copied as ASCII.
  if (i == need + 1) return need + 1;
  *invalid_length = i;
  return 0;
}

}  // namespace

void append_utf8_lossy(std::vector<char>& out, std::string_view text) {
  std::size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii));
  std::size_t i = ascii;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    std::size_t invalid = 0;
    // Here i < size, so the substring is never empty and its lead byte can be read.
    const std::size_t valid = utf8_sequence(text.substr(i), &invalid);
    if (valid != 0) {
      out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                 text.begin() + static_cast<std::ptrdiff_t>(i + valid));
      i += valid;
    } else {
      out.insert(out.end(), kReplacement, kReplacement + 3);
      // invalid is at least 1, so the walk always advances.
      i += invalid;
    }
  }
}

}  // namespace vesk::support
