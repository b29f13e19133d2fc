// Loading datasets through the filtered pass and its completion, as the bindings do, and reading
// the frames back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/datasets/completion.hpp"
#include "game/datasets/pass.hpp"
#include "game/demo/parser.hpp"
#include "scenario.hpp"

namespace vesk::testing {

// A test suite sharing one parser over the replay of a scenario.
template <const std::string_view* Scenario>
class ScenarioSuite : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so every test of the suite reads the same replay; a
  // failed ASSERT here returns early and leaves parser_ empty.
  static void SetUpTestSuite() {
    auto out = forge::run_scenario(*Scenario);
    ASSERT_TRUE(out) << out.error().message;
    parser_ = std::make_unique<Parser>(std::move(out->demo));
  }
  static void TearDownTestSuite() { parser_.reset(); }
  // Static, so all tests of one instantiation share it; each Scenario pointer gives a distinct
  // class and so its own parser.
  static inline std::unique_ptr<Parser> parser_;
};

// The places complete_pass writes into; cache has one slot per dataset, addressed by dataset_code.
struct Loaded {
  DatasetCache cache;
  std::optional<GameOver> game_over;
  std::optional<std::vector<uint32_t>> banned;
  bool scanned = false;
  std::expected<void, DatasetError> result;
};

// Needs are computed from the requested datasets and the still empty cache, then the pass is set
// up and the filtered walk fills accumulators that take over inputs. Completion then writes into
// out. Its error is kept in result rather than asserted, so tests can check failures.
inline Loaded load(const Parser& parser, std::vector<Dataset> requested, PassInputs inputs = {}) {
  Loaded out;
  const DatasetNeeds needs = compute_needs(requested, out.cache);
  auto setup = prepare_pass(parser, needs, false, inputs);
  EXPECT_TRUE(setup);
  PassAccumulators acc(std::move(inputs));
  EXPECT_TRUE(run_filtered_pass(parser, *setup, acc));
  out.result =
      complete_pass(std::move(acc), *setup, {out.cache, out.game_over, out.banned, out.scanned});
  return out;
}

// Reports a failed load before reading the dataset's slot.
inline const support::DataFrame& frame(const Loaded& loaded, Dataset dataset) {
  EXPECT_TRUE(loaded.result) << loaded.result.error().message;
  return *loaded.cache[dataset_code(dataset)];
}

template <class T>
std::vector<T> values(const support::DataFrame& f, const char* name) {
  const auto v = f.column(name)->values<T>();
  return {v.begin(), v.end()};
}

// A nullable column's values, nulls as nothing.
template <class T>
std::vector<std::optional<T>> optional_values(const support::DataFrame& f, const char* name) {
  const support::Column& c = *f.column(name);
  const auto v = c.values<T>();
  std::vector<std::optional<T>> out;
  for (size_t i = 0; i < c.size(); ++i) {
    out.push_back(c.is_null(i) ? std::nullopt : std::optional<T>(v[i]));
  }
  return out;
}

// A null becomes nullopt, so a null stays distinct from an empty string.
inline std::vector<std::optional<std::string>> strings(const support::DataFrame& f,
                                                       const char* name) {
  const support::Column& c = *f.column(name);
  std::vector<std::optional<std::string>> out;
  for (size_t i = 0; i < c.size(); ++i) {
    out.push_back(c.is_null(i) ? std::nullopt : std::optional(std::string(c.string_at(i))));
  }
  return out;
}

}  // namespace vesk::testing
