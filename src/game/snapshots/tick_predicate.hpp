// TickPredicate: which ticks of a snapshot pass collect rows. All takes every visited tick;
// Window the ticks first <= t <= last; Ticks the ticks of its set within [first, last] (an empty
// set takes none). The dataset loader always asks for All.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <variant>

namespace vesk::snapshots {

class TickPredicate {
 public:
  struct All {};
  struct Window {
    int32_t first = 0;
    int32_t last = 0;
  };
  struct Ticks {
    int32_t first = 0;
    int32_t last = 0;
    std::unordered_set<int32_t> ticks;
  };

  TickPredicate() = default;
  TickPredicate(All all) : form_(all) {}
  TickPredicate(Window window) : form_(window) {}
  TickPredicate(Ticks ticks) : form_(std::move(ticks)) {}

  bool selects(int32_t tick) const {
    if (const auto* window = std::get_if<Window>(&form_)) {
      return window->first <= tick && tick <= window->last;
    }
    if (const auto* set = std::get_if<Ticks>(&form_)) {
      return set->first <= tick && tick <= set->last && set->ticks.contains(tick);
    }
    return true;
  }

 private:
  std::variant<All, Window, Ticks> form_;
};

}  // namespace vesk::snapshots
