// vesk-forge: writes synthetic Source 2 demo files for tests.
//
//   vesk-forge scenario FILE.json -o OUT.dem [--truth TRUTH.json]
//   vesk-forge match (--minutes M | --size tiny|short|full) [--seed S]
//              [--mode 6v6|street_brawl] -o OUT.dem [--truth TRUTH.json] [--facts FACTS.json]
//              [--no-entity-changes]
//
// --no-entity-changes leaves the per-tick entity changes out of the truth (a two-minute match's
// truth shrinks from some 170 MB to its messages, events and script).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "demo_writer.hpp"
#include "match.hpp"
#include "scenario.hpp"

namespace {

// Exit status 2 marks a usage error, apart from 1 for failures while running.
int usage() {
  std::fputs(
      "usage: vesk-forge scenario FILE.json -o OUT.dem [--truth TRUTH.json]\n"
      "       vesk-forge match (--minutes M | --size tiny|short|full) [--seed S]"
      " [--mode 6v6|street_brawl] -o OUT.dem [--truth TRUTH.json] [--facts FACTS.json]"
      " [--no-entity-changes]\n",
      stderr);
  return 2;
}

// Writes `text` to `path`; 0, or 1 after saying why.
int write_text(const std::string& path, const std::string& text) {
  // The string's bytes are viewed in place, not copied.
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (auto r = forge::write_file(path, bytes); !r) {
    std::fprintf(stderr, "vesk-forge: %s\n", r.error().message.c_str());
    return 1;
  }
  return 0;
}

// Writes the demo and, when a truth path is given, the truth as JSON.
int write_outputs(const std::string& output, std::span<const uint8_t> demo,
                  const std::string& truth_path, const forge::Truth& truth) {
  // The demo is written first; if that fails, no truth file is written.
  if (auto r = forge::write_file(output, demo); !r) {
    std::fprintf(stderr, "vesk-forge: %s\n", r.error().message.c_str());
    return 1;
  }
  // An empty truth path means --truth was not given.
  if (!truth_path.empty()) return write_text(truth_path, truth.to_json());
  return 0;
}

int scenario(int argc, char** argv) {
  std::string input, output, truth;
  // Arguments start at index 2, after the program and the command. A flag with no following value
  // falls to the final else and ends in usage.
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "-o" || arg == "--output") && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--truth" && i + 1 < argc) {
      truth = argv[++i];
    } else if (input.empty() && !arg.starts_with("-")) {
      input = arg;
    } else {
      return usage();
    }
  }
  if (input.empty() || output.empty()) return usage();
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vesk-forge: cannot read %s\n", input.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto result = forge::run_scenario(text.str());
  if (!result) {
    std::fprintf(stderr, "vesk-forge: %s\n", result.error().message.c_str());
    return 1;
  }
  return write_outputs(output, result->demo, truth, result->truth);
}

int match(int argc, char** argv) {
  std::string output, truth, facts;
  std::optional<forge::MatchOptions> options;
  uint64_t seed = 1;
  // Defaults: seed 1 and the normal game mode unless --mode is given.
  std::optional<int32_t> mode = forge::kGameModeNormal;
  bool record_changes = true;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "-o" || arg == "--output") && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--truth" && i + 1 < argc) {
      truth = argv[++i];
    } else if (arg == "--facts" && i + 1 < argc) {
      facts = argv[++i];
    } else if (arg == "--no-entity-changes") {
      record_changes = false;
    } else if (arg == "--seed" && i + 1 < argc) {
      char* end = nullptr;
      seed = std::strtoull(argv[++i], &end, 10);
      // The whole argument must be digits, because trailing characters leave `end` short of the
      // NUL.
      if (!end || *end != '\0') return usage();
    } else if (arg == "--minutes" && i + 1 < argc) {
      char* end = nullptr;
      double minutes = std::strtod(argv[++i], &end);
      // !(minutes > 0) also rejects NaN.
      if (!end || *end != '\0' || !(minutes > 0)) return usage();
      // --minutes and --size both set `options`, so whichever comes last wins.
      options = forge::match_options_minutes(minutes);
    } else if (arg == "--size" && i + 1 < argc) {
      auto size = forge::match_size_named(argv[++i]);
      if (!size) return usage();
      options = forge::match_options(*size);
    } else if (arg == "--mode" && i + 1 < argc) {
      mode = forge::game_mode_named(argv[++i]);
      if (!mode) return usage();
    } else {
      return usage();
    }
  }
  // One of --minutes or --size is required, as is -o.
  if (!options || output.empty()) return usage();
  options->seed = seed;
  options->game_mode = *mode;
  options->record_changes = record_changes;
  auto result = forge::Match::write(*options);
  if (!result) {
    std::fprintf(stderr, "vesk-forge: %s\n", result.error().message.c_str());
    return 1;
  }
  if (!facts.empty())
    if (int failed = write_text(facts, forge::facts_json(result->facts))) return failed;
  return write_outputs(output, result->demo, truth, result->truth);
}

}  // namespace

int main(int argc, char** argv) {
  // Without a command there is nothing to dispatch.
  if (argc < 2) return usage();
  std::string_view command = argv[1];
  if (command == "scenario") return scenario(argc, argv);
  if (command == "match") return match(argc, argv);
  return usage();
}
