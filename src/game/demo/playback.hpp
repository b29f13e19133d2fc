// The parser's prepared-playback cache and the types of its tick walks.
//
// BuildOnceCell<T> holds a value built at most once and then shared read-only by any number of
// threads. get() is a lock-free acquire load, so a reader that finds the value sees it fully
// built. get_or_build() takes the builder mutex only when the cell is empty and checks again
// under it, so when several threads ask at once exactly one builds and the others use its value.
// A builder that returns an error leaves the cell empty and the next call builds again. A builder
// that throws instead (an allocation failure deep inside, say) poisons the cell: that call and
// every later one that would need a build fail with `poisoned_message`; a filled cell is never
// poisoned. builds() counts the builder runs, finished or not.
//
// CitadelPlayback and CitadelSession are the engine's prepared playback and playback session
// over the game adapter. The walk visitors receive the walk's state and the session's adapter
// once per tick (see Parser::decode_segment and Parser::decode_stat_ticks).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "game/demo/adapter.hpp"
#include "game/error.hpp"
#include "tarvel/parser_state.hpp"
#include "tarvel/playback/prepared.hpp"
#include "support/try.hpp"

namespace vesk {

using CitadelPlayback = tarvel::PreparedPlayback<CitadelAdapter>;
using CitadelSession = tarvel::PlaybackSession<CitadelAdapter>;

// A visitor that cannot fail, and one whose error ends the walk.
using SegmentVisitor = std::function<void(const tarvel::ParserState&, CitadelAdapter&)>;
using StatTickVisitor = std::function<Result<void>(const tarvel::ParserState&, CitadelAdapter&)>;

template <class T>
class BuildOnceCell {
 public:
  BuildOnceCell() = default;
  BuildOnceCell(const BuildOnceCell&) = delete;
  BuildOnceCell& operator=(const BuildOnceCell&) = delete;

  const T* get() const { return value_.load(std::memory_order_acquire); }
  uint64_t builds() const { return builds_.load(std::memory_order_relaxed); }

  // `build` is called as build() -> Result<T>.
  template <class Build>
  Result<const T*> get_or_build(Build&& build, const char* poisoned_message) {
    if (const T* value = get()) return value;
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(Error::parse(poisoned_message));
    if (const T* value = get()) return value;
    try {
      builds_.fetch_add(1, std::memory_order_relaxed);
      Result<T> built = build();
      VESK_TRY(built);
      owned_ = std::make_unique<T>(std::move(*built));
    } catch (...) {
      poisoned_ = true;
      return std::unexpected(Error::parse(poisoned_message));
    }
    value_.store(owned_.get(), std::memory_order_release);
    return owned_.get();
  }

 private:
  std::atomic<const T*> value_{nullptr};
  std::atomic<uint64_t> builds_{0};
  std::unique_ptr<T> owned_;
  std::mutex mutex_;
  bool poisoned_ = false;
};

}  // namespace vesk
