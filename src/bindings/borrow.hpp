// The per-object borrow rule of `Demo`: one state per object, free, shared by
// any number of holders, or held exclusively by one. A conflicting request
// fails at once (it never waits, since the holder may have released the
// interpreter lock for a long pass) with RuntimeError "Already borrowed" (an
// exclusive borrow while any borrow is held) or "Already mutably borrowed" (a
// shared borrow while an exclusive one is held).
//
//   auto borrow = ExclusiveBorrow::take(self->borrow);
//   if (!borrow) return nullptr;  // the RuntimeError is set
//   ... the borrow is given back when `borrow` goes away, on every path.
//
// The state is atomic because holders release it with the interpreter lock
// released; taking a borrow sets the Python error and so needs the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace vesk::py {

class BorrowFlag {
 public:
  // Pure state changes, without Python: true when the borrow was taken.
  bool try_share();
  bool try_exclusive();
  void unshare() { state_.fetch_sub(1, std::memory_order_release); }
  void unexclusive() { state_.store(0, std::memory_order_release); }

 private:
  static constexpr std::int64_t kExclusive = -1;
  // kExclusive, 0 (free) or the number of shared holders.
  std::atomic<std::int64_t> state_{0};
};

class SharedBorrow {
 public:
  // Nothing, with RuntimeError "Already mutably borrowed" set, when an
  // exclusive borrow is held.
  static std::optional<SharedBorrow> take(BorrowFlag& flag);
  SharedBorrow(SharedBorrow&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  SharedBorrow& operator=(SharedBorrow&&) = delete;
  ~SharedBorrow() {
    if (flag_ != nullptr) flag_->unshare();
  }

 private:
  explicit SharedBorrow(BorrowFlag* flag) : flag_(flag) {}
  BorrowFlag* flag_;
};

class ExclusiveBorrow {
 public:
  // Nothing, with RuntimeError "Already borrowed" set, when any borrow is held.
  static std::optional<ExclusiveBorrow> take(BorrowFlag& flag);
  ExclusiveBorrow(ExclusiveBorrow&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
  ~ExclusiveBorrow() {
    if (flag_ != nullptr) flag_->unexclusive();
  }

 private:
  explicit ExclusiveBorrow(BorrowFlag* flag) : flag_(flag) {}
  BorrowFlag* flag_;
};

}  // namespace vesk::py
