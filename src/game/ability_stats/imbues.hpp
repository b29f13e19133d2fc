// The imbue pass behind Demo._imbues: at each requested tick, every selected
// player's imbue bindings with catalog names and status, and each bound
// item's imbue-only catalog values evaluated for the player, as compact JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/ability_stats/ability_stat_records.hpp"
#include "game/demo/parser.hpp"
#include "game/hero_stats/readers.hpp"

namespace vesk {

struct ImbueQuery {
  std::vector<std::int32_t> ticks;  // as given, repeats kept
  std::optional<std::vector<std::uint64_t>> steam_ids;
};

struct ImbueBinding {
  std::int32_t tick = 0;
  std::optional<std::uint64_t> steam_id;
  std::int64_t hero_id = 0;
  std::uint32_t item_id = 0;
  std::optional<std::string> item_name;
  std::uint32_t ability_id = 0;
  std::optional<std::string> ability_name;
  std::string_view status;  // "recorded" or "unresolved"
  std::optional<std::string> diagnostic;
};

struct ImbueEffect {
  ImbueBinding binding;  // status and diagnostic replaced when the evaluation failed
  std::optional<std::string> stat;
  std::optional<std::string> property_name;
  std::optional<double> value;
  bool percent = false;  // unit "%" when the stat is an ability stat, else null
  // apply_filter is always "EApplyFilter_OnlyIfImbued"
  std::string source;
  std::string definition_path;
};

struct ImbueResult {
  std::vector<ImbueBinding> bindings;
  std::vector<ImbueEffect> effects;
  AbilityMetadata metadata;  // no mode, no rulesets

  std::string to_json() const;
};

// The pass's work at one requested tick: each selected player's bindings, in
// pair order, each followed by its item's imbue-only values.
std::expected<void, CalculationError> imbue_tick(
    const tarvel::ParserState& state, const StatCatalog& catalog, FieldKeyCache& keys,
    const std::optional<std::vector<std::uint64_t>>& steam_ids, ImbueResult& result);

std::expected<void, CalculationError> imbues(const Parser& parser, const StatCatalog& catalog,
                                             const ImbueQuery& query, ImbueResult& result);

struct ImbueRequest {
  std::filesystem::path directory;
  std::vector<std::int32_t> ticks;
  std::optional<std::vector<std::uint64_t>> steam_ids;
};

// The whole method once its arguments are converted.
std::expected<std::string, CalculationError> imbues_json(const Parser& parser,
                                                         ImbueRequest request);

}  // namespace vesk
