// The filtered dataset pass alone, without Python: what a `load` of these datasets pays in the
// engine, for profiling (callgrind, perf) and for comparing builds.
//
//   vesk_bench_dataset_pass FILE NAME[,NAME...] [REPEAT] [CATALOG_DIR]
//
// Each run maps the file afresh, prepares the pass, walks and completes it, so it also pays for
// the signon. CATALOG_DIR (default: $VESK_DATA_DIR) is read only when stat_modifier_events is
// asked for. Prints one JSON object: the best time of REPEAT runs, the rows of each frame and the
// process's peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "game/catalog/stat_modifiers.hpp"
#include "game/datasets/completion.hpp"
#include "game/datasets/dataset.hpp"
#include "game/datasets/needs.hpp"
#include "game/datasets/pass.hpp"
#include "game/demo/parser.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int failed(const std::string& what) {
  std::fprintf(stderr, "vesk_bench_dataset_pass: %s\n", what.c_str());
  return 1;
}

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    out.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: vesk_bench_dataset_pass FILE NAME[,NAME...] [REPEAT] [CATALOG_DIR]\n",
               stderr);
    return 2;
  }
  const std::string path = argv[1];
  std::vector<vesk::Dataset> requested;
  for (const std::string_view name : split(argv[2])) {
    auto dataset = vesk::dataset_from_str(name);
    if (!dataset) return failed(dataset.error());
    if (vesk::is_snapshot_dataset(*dataset))
      return failed("not a pass dataset: " + std::string(name));
    requested.push_back(*dataset);
  }
  const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  const char* catalog = argc > 4 ? argv[4] : std::getenv("VESK_DATA_DIR");

  double best = -1;
  std::string rows;
  for (int run = 0; run < repeat; ++run) {
    const auto start = Clock::now();
    auto parser = vesk::Parser::map_file(path);
    if (!parser) return failed(parser.error().to_string());
    vesk::DatasetCache cache;
    const vesk::DatasetNeeds needs = vesk::compute_needs(requested, cache);
    vesk::PassInputs inputs;
    if (needs[vesk::Dataset::stat_modifier_events]) {
      if (catalog == nullptr) return failed("stat_modifier_events needs a catalog directory");
      auto types = vesk::StatModifierTypes::from_directory(std::filesystem::path(catalog));
      if (!types) return failed(types.error().to_string());
      inputs.stat_modifier_types = std::move(*types);
    }
    auto setup = vesk::prepare_pass(**parser, needs, false, inputs);
    if (!setup) return failed(setup.error().to_string());
    vesk::PassAccumulators acc(std::move(inputs));
    if (auto walked = vesk::run_filtered_pass(**parser, *setup, acc); !walked) {
      return failed(walked.error().to_string());
    }
    std::optional<vesk::GameOver> game_over;
    std::optional<std::vector<uint32_t>> banned;
    bool scanned = false;
    if (auto done =
            vesk::complete_pass(std::move(acc), *setup, {cache, game_over, banned, scanned});
        !done) {
      return failed(done.error().message);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (best < 0 || seconds < best) best = seconds;
    rows.clear();
    for (const vesk::Dataset dataset : vesk::kAllDatasets) {
      const auto& frame = cache[vesk::dataset_code(dataset)];
      if (!frame) continue;
      if (!rows.empty()) rows += ", ";
      rows += "\"" + std::string(vesk::dataset_name(dataset)) +
              "\": " + std::to_string(frame->height());
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{\"pass\": \"datasets\", \"seconds\": %.6f, \"rows\": {%s}, \"max_rss_kb\": %ld}\n",
              best, rows.c_str(), usage.ru_maxrss);
  return 0;
}
