/*
 * Checks the segment plumbing: how the segment count comes from VESK_TICK_SEGMENTS text or falls
 * back to the processor count, how keyframes are cut into ranges, and how segment workers and
 * plain tasks run on threads. segments_from_text takes the processor count as an argument, while
 * parallel_segments and segment_count read the variable on each call. run_segment_workers returns
 * results in range order and turns a thrown exception into an error with the given prefix.
 * run_tasks runs each task once and rethrows a task's exception only after its threads have ended.
 */
#include "game/snapshots/segments.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk::snapshots {
namespace {

TEST(ParallelSegments, ReadsTheVariableOrFallsBackToTheProcessorCount) {
  struct Case {
    const char* name;
    std::optional<std::string_view> text;
    uint64_t expected;
  };
  constexpr uint64_t kCpus = 6;
  // Only an unsigned decimal with at most one leading plus and nothing around it that fits 64 bits
  // is taken; 0 is raised to 1, and anything else falls back to the processor count.
  const Case cases[] = {
      {"unset", std::nullopt, kCpus},
      {"letters", "abc", kCpus},
      {"negative", "-2", kCpus},
      {"lone plus", "+", kCpus},
      {"lone minus", "-", kCpus},
      {"leading blank", " 4", kCpus},
      {"trailing blank", "4 ", kCpus},
      {"empty", "", kCpus},
      {"two signs", "++4", kCpus},
      {"25 digits", "1234567890123456789012345", kCpus},
      {"one past 64 bits", "18446744073709551616", kCpus},
      {"largest 64-bit", "18446744073709551615", UINT64_MAX},
      {"zero", "0", 1},
      {"one", "1", 1},
      {"four", "4", 4},
      {"plus four", "+4", 4},
      {"leading zeros", "007", 7},
      {"no upper limit", "1000", 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segments_from_text(c.text, kCpus), c.expected) << c.name;
  }
  // With no variable and no processor reported, the fallback is still one.
  EXPECT_EQ(segments_from_text(std::nullopt, 0), 1u) << "platform reports no processor";
}

TEST(ParallelSegments, TheVariableIsReadOnEveryCallAndCappedByTheKeyframes) {
  setenv("VESK_TICK_SEGMENTS", "3", 1);
  EXPECT_EQ(parallel_segments(), 3u);
  // segment_count caps the variable by the keyframe count: 1000 on 30 keyframes gives 30, and zero
  // or one keyframe gives one segment.
  EXPECT_EQ(segment_count(30), 3u);
  setenv("VESK_TICK_SEGMENTS", "1000", 1);
  EXPECT_EQ(segment_count(30), 30u);
  EXPECT_EQ(segment_count(0), 1u);
  EXPECT_EQ(segment_count(1), 1u);
  unsetenv("VESK_TICK_SEGMENTS");
  EXPECT_EQ(parallel_segments(), std::max<uint64_t>(online_processors(), 1));
}

TEST(SegmentRanges, CutAtEqualSharesOfTheKeyframes) {
  // Keyframe i at offset 1000 + i, tick 100 * i.
  std::vector<Keyframe> keyframes;
  for (int32_t i = 0; i < 10; ++i) keyframes.emplace_back(1000 + i, 100 * i);
  struct Case {
    const char* name;
    uint64_t k, n;
    std::vector<SegmentRange> expected;
  };
  // Cuts fall at keyframe i*K/n, floored, for i from 1 to n-1: K=10 n=4 cuts at 2, 5 and 7. Each
  // range starts at its cut keyframe's offset and ends at the next cut's tick; the first has no
  // start offset and the last ends at kNoEndTick.
  const Case cases[] = {
      {"K=5 n=2", 5, 2, {{std::nullopt, 200}, {1002, kNoEndTick}}},
      {"K=10 n=3", 10, 3, {{std::nullopt, 300}, {1003, 600}, {1006, kNoEndTick}}},
      {"n=K", 3, 3, {{std::nullopt, 100}, {1001, 200}, {1002, kNoEndTick}}},
      {"K=10 n=4", 10, 4, {{std::nullopt, 200}, {1002, 500}, {1005, 700}, {1007, kNoEndTick}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segment_ranges(keyframes, c.k, c.n), c.expected) << c.name;
  }
}

TEST(SegmentWorkers, KeepSegmentOrderAndReportFailuresAfterEveryThreadEnded) {
  const std::vector<SegmentRange> ranges{{std::nullopt, 10}, {1, 20}, {2, 30}, {3, kNoEndTick}};
  std::atomic<int> finished{0};
  const auto work = [&](const SegmentRange& range) -> std::expected<int32_t, std::string> {
    struct Done {
      std::atomic<int>& count;
      ~Done() { ++count; }
    } done{finished};
    // The second range throws and the third returns its own error, so both kinds of failure are
    // checked; Done counts each worker's end, even when it throws.
    if (range.end == 20) throw std::runtime_error("boom");
    if (range.end == 30) return std::unexpected("segment error");
    return range.end;
  };
  auto results = run_segment_workers<std::expected<int32_t, std::string>>(
      ranges, work, "snapshot segment thread panicked");
  EXPECT_EQ(finished.load(), 4);
  ASSERT_EQ(results.size(), 4u);
  // The outer expected fails only for a thrown exception; an error the worker returns sits inside
  // a successful outer one.
  ASSERT_TRUE(results[0] && *results[0]);
  EXPECT_EQ(**results[0], 10);
  ASSERT_FALSE(results[1]);
  EXPECT_EQ(results[1].error().message, "snapshot segment thread panicked: boom");
  ASSERT_TRUE(results[2]);
  EXPECT_EQ(results[2]->error(), "segment error");
  ASSERT_TRUE(results[3] && *results[3]);
  EXPECT_EQ(**results[3], kNoEndTick);
}

TEST(Tasks, EveryTaskRunsOnceWhateverTheThreadCount) {
  for (const uint64_t threads : {1u, 3u, 8u, 100u}) {
    std::vector<std::atomic<int>> runs(37);
    run_tasks(runs.size(), threads, [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].load(), 1) << "task " << i << " on " << threads << " threads";
    }
  }
  // Zero tasks must not call the function at all.
  run_tasks(0, 4, [](size_t) { FAIL() << "no task to run"; });
}

TEST(Tasks, AFailureIsRethrownHereOnceEveryThreadEnded) {
  for (const uint64_t threads : {1u, 4u}) {
    std::atomic<int> running{0};
    std::atomic<int> ended{0};
    const auto task = [&](size_t i) {
      ++running;
      struct End {
        std::atomic<int>& running;
        std::atomic<int>& ended;
        ~End() {
          --running;
          ++ended;
        }
      } end{running, ended};
      if (i == 2) throw std::runtime_error("task 2");
    };
    try {
      run_tasks(50, threads, task);
      ADD_FAILURE() << "no exception on " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "task 2");
    }
    EXPECT_EQ(running.load(), 0) << threads << " threads";
    // Tasks 0 to 2 have ended at least; on more threads others may have started too.
    EXPECT_GE(ended.load(), 3) << threads << " threads";
    // On one thread the tasks after the failing one never start.
    if (threads == 1) {
      EXPECT_EQ(ended.load(), 3);
    }
  }
}

}  // namespace
}  // namespace vesk::snapshots
