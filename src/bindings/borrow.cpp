/*
 * Implements the borrow flag's lock-free state changes and the factories of the two borrow guards,
 * which turn a refused change into a Python RuntimeError; a guard gives its borrow back through
 * unshare or unexclusive when it goes away.
 */
#include "bindings/borrow.hpp"

#include "bindings/python.hpp"

namespace vesk::py {

bool BorrowFlag::try_share() {
  std::int64_t state = state_.load(std::memory_order_relaxed);
  // A failed weak exchange reloads `state`, so a concurrent change or a spurious failure loops
  // again; the loop ends in failure only once the state reads exclusive.
  while (state != kExclusive) {
    if (state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

bool BorrowFlag::try_exclusive() {
  std::int64_t expected = 0;
  return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                        std::memory_order_relaxed);
}

std::optional<SharedBorrow> SharedBorrow::take(BorrowFlag& flag) {
  if (!flag.try_share()) {
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return std::nullopt;
  }
  return SharedBorrow(&flag);
}

std::optional<ExclusiveBorrow> ExclusiveBorrow::take(BorrowFlag& flag) {
  if (!flag.try_exclusive()) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return std::nullopt;
  }
  return ExclusiveBorrow(&flag);
}

}  // namespace vesk::py
