// Field-path lists of any paths, in any order, for the entity tests. The usual steps (the next
// field, into an element, back to the top level) take the short operations a server would use,
// so short lists stay short enough to become programs; any other step takes the
// non-topographical operations, which can move every component, push and pop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/bit_writer.hpp"

namespace entity_test {

using Path = std::vector<uint8_t>;

inline uint32_t zigzag(int32_t v) {
  return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}

// Presence bit and zigzag delta for each component of `from` kept in `to`; `extra` is what the
// operation adds to a present delta.
inline void component_deltas(vesk_test::BitWriter& w, const Path& from, const Path& to, size_t kept,
                             int32_t extra) {
  for (size_t i = 0; i < kept; ++i) {
    const int32_t delta = static_cast<int8_t>(static_cast<uint8_t>(to[i] - from[i]));
    if (delta == 0) {
      w.bit(false);
      continue;
    }
    w.bit(true).uvarint(zigzag(delta - extra));
  }
}

// The paths, then the finish code.
inline vesk_test::BitWriter& path_list(vesk_test::BitWriter& w, const std::vector<Path>& paths) {
  static constexpr const char* kPlus[] = {"0", "1110", "110010", "11011111"};
  Path at = {0xFF};  // where a list starts
  for (const Path& to : paths) {
    const size_t d = at.size();
    const bool same_parent = to.size() == d && std::equal(to.begin(), to.end() - 1, at.begin());
    const uint8_t step = static_cast<uint8_t>(to.back() - at.back());
    if (same_parent && step >= 1 && step <= 4) {
      w.code(kPlus[step - 1]);
    } else if (same_parent && step >= 5 && step < 128) {
      w.code("11010").ubitvarfp(step - 5u);  // plus_n
    } else if (to.size() == d + 1 && std::equal(at.begin(), at.end(), to.begin())) {
      if (to.back() == 0) {
        w.code("110110001101");  // push_one_left_delta_zero_right_zero
      } else {
        w.code("110110001100101").ubitvarfp(to.back());  // ..._right_non_zero
      }
    } else if (to.size() == 1 && d > 1 && to[0] > at[0]) {
      w.code("110110000").ubitvarfp(to[0] - at[0] - 1u);  // pop_all_but_one_plus_n
    } else if (to.size() == d) {
      w.code("11011000111");  // non_topo_complex
      component_deltas(w, at, to, to.size(), 0);
    } else if (to.size() > at.size()) {
      w.code("110111011");  // push_n_and_non_topographical: deltas are one less
      component_deltas(w, at, to, at.size(), 1);
      w.ubitvar(static_cast<uint32_t>(to.size() - at.size()));
      for (size_t i = at.size(); i < to.size(); ++i) w.ubitvarfp(to[i]);
    } else {
      w.code("1101100011000000");  // pop_n_and_non_topographical
      w.ubitvarfp(static_cast<uint32_t>(at.size() - to.size()));
      component_deltas(w, at, to, to.size(), 0);
    }
    at = to;
  }
  return w.code("10");
}

}  // namespace entity_test
