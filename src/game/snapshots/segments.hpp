// Keyframe segments: how a tick walk over one demo is cut at its keyframes (DEM_FullPacket
// commands, which carry a whole entity snapshot) and spread over worker threads.
//
// parallel_segments() is the requested segment count: VESK_TICK_SEGMENTS read on every call, an
// unsigned decimal (one leading "+" allowed, 0 meaning 1, no upper limit), else the number of
// online processors (1 when the platform reports none). segment_count(K) caps it at the keyframe
// count K; below 2 a pass walks once on the calling thread instead.
//
// segment_ranges(keyframes, K, n), 2 <= n <= K: segment 0 starts at the end of the signon,
// segment k >= 1 at keyframe floor(k*K/n); each ends (exclusively) at the tick of the keyframe
// the next one starts at, the last at the end of the demo. A tick is therefore visited by exactly
// one segment, and stacking the segments' results in segment order keeps tick order.
//
// run_segment_workers starts one thread per segment, all before the first join, and returns only
// after every started thread has ended. A worker returns its own result (a value or an error);
// one that throws, or whose thread cannot be started, gets a WorkerFailure naming the cause after
// the caller's prefix ("snapshot segment thread panicked: ..."). Results keep segment order, so
// the caller reports the first failing segment.
//
// run_tasks(count, threads, task) runs task(i) for every i < count on up to `threads` threads,
// the calling one among them, each thread taking the next task not yet taken; it returns once
// every task has ended. A thread that cannot be started leaves its share to the others. The
// first exception a task throws is rethrown on the calling thread after every thread has ended;
// the tasks not yet started then do not run.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/thread_exceptions.hpp"

namespace vesk::snapshots {

// A keyframe: offset relative to the command stream (file offset - 16) and tick.
using Keyframe = std::pair<uint64_t, int32_t>;

inline constexpr int32_t kNoEndTick = INT32_MAX;

struct SegmentRange {
  std::optional<uint64_t> start;  // none: from the end of the signon
  int32_t end = kNoEndTick;       // exclusive end tick

  friend bool operator==(const SegmentRange&, const SegmentRange&) = default;
};

// The count `text` asks for (none: the variable is unset), else `processors` (at least 1).
uint64_t segments_from_text(std::optional<std::string_view> text, uint64_t processors);
// The number of online processors, 0 when unknown.
uint64_t online_processors();
uint64_t parallel_segments();
// min(max(keyframes, 1), parallel_segments()).
uint64_t segment_count(uint64_t keyframes);

// Precondition: 2 <= n <= k <= keyframes.size().
std::vector<SegmentRange> segment_ranges(std::span<const Keyframe> keyframes, uint64_t k,
                                         uint64_t n);

// A worker that ended without a result of its own.
struct WorkerFailure {
  std::string message;
};

template <class T>
using WorkerResult = std::expected<T, WorkerFailure>;

// Runs work(range) for every range on its own thread; the results in segment order.
template <class T, class Work>
std::vector<WorkerResult<T>> run_segment_workers(std::span<const SegmentRange> ranges,
                                                 const Work& work, std::string_view prefix) {
  std::vector<WorkerResult<T>> results(ranges.size(),
                                       std::unexpected(WorkerFailure{std::string(prefix)}));
  const auto describe = [&](const char* what) {
    return WorkerFailure{std::string(prefix) + ": " + what};
  };
  std::vector<std::thread> threads;
  threads.reserve(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    try {
      threads.emplace_back([&, i] {
        support::ready_exceptions_on_this_thread();
        try {
          results[i] = work(ranges[i]);
        } catch (const std::exception& e) {
          results[i] = std::unexpected(describe(e.what()));
        } catch (...) {
          results[i] = std::unexpected(describe("unknown failure"));
        }
      });
    } catch (const std::exception& e) {
      // The segments from here on never ran; the threads already started are still joined.
      for (size_t j = i; j < ranges.size(); ++j) {
        results[j] = std::unexpected(describe(e.what()));
      }
      break;
    }
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}

template <class Task>
void run_tasks(size_t count, uint64_t threads, const Task& task) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_failure;
  std::atomic_flag failure_taken;
  const auto drain = [&] {
    for (size_t i = next.fetch_add(1); i < count && !failed.load(); i = next.fetch_add(1)) {
      try {
        task(i);
      } catch (...) {
        if (!failure_taken.test_and_set()) first_failure = std::current_exception();
        failed.store(true);
      }
    }
  };
  std::vector<std::thread> helpers;
  const size_t wanted = std::min<uint64_t>(threads, count);
  if (wanted > 1) {
    try {
      helpers.reserve(wanted - 1);
      for (size_t t = 1; t < wanted; ++t) helpers.emplace_back(drain);
    } catch (const std::exception&) {
      // Fewer helpers than asked for: the ones started and this thread take every task.
    }
  }
  drain();
  for (std::thread& helper : helpers) helper.join();
  if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace vesk::snapshots
