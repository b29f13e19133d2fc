// Loading datasets through the filtered pass and its completion, as the bindings do, and reading
// the frames back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "game/datasets/completion.hpp"
#include "game/datasets/pass.hpp"
#include "game/demo/parser.hpp"

namespace vesk::testing {

struct Loaded {
  DatasetCache cache;
  std::optional<GameOver> game_over;
  std::optional<std::vector<uint32_t>> banned;
  bool scanned = false;
  std::expected<void, DatasetError> result;
};

inline Loaded load(const Parser& parser, std::vector<Dataset> requested) {
  Loaded out;
  PassInputs inputs;
  const DatasetNeeds needs = compute_needs(requested, out.cache);
  auto setup = prepare_pass(parser, needs, false, inputs);
  EXPECT_TRUE(setup);
  PassAccumulators acc(std::move(inputs));
  EXPECT_TRUE(run_filtered_pass(parser, *setup, acc));
  out.result =
      complete_pass(std::move(acc), *setup, {out.cache, out.game_over, out.banned, out.scanned});
  return out;
}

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
