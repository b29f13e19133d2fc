/*
 * Builds the post-match summary tables from decoded match metadata. Each builder walks the
 * metadata and pushes one value per column into typed column builders in lockstep, so every column
 * ends with the same row count, then assembles them through df_from_columns. Players are tied to
 * Steam IDs through the account map by steam_id_of, and the damage matrix names dealers and
 * targets by slot through SlotMaps. The healing table is not read from metadata: it is the damage
 * frame filtered and renamed, so it depends on damage's column names and types. Healing and
 * gold_sources are sorted after assembly.
 */
#include "game/summary/summary_frames.hpp"

#include <locale.h>

#include <array>
#include <clocale>
#include <cwctype>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "support/frame/column_builder.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

using support::Column;
using support::ColumnType;
using support::DataFrame;
using support::FrameError;
using Stats = proto::c_msg_match_meta_data_contents::PlayerStats;
using GoldSource = proto::c_msg_match_meta_data_contents::GoldSource;
using Frame = std::expected<DataFrame, FrameError>;

// Null both when the player has no account id and when the map lacks it; this lookup is the only
// source of Steam IDs in every frame.
std::optional<uint64_t> steam_id_of(const MetadataPlayer& player, const AccountMap& accounts) {
  if (!player.account_id) return std::nullopt;
  const auto found = accounts.find(*player.account_id);
  if (found == accounts.end()) return std::nullopt;
  return found->second;
}

// A stats entry without a timestamp counts as time 0, so it joins the time-0 snapshot and sorts
// first in gold_sources.
uint32_t time_of(const Stats& stats) {
  return stats.time_stamp_s.value_or(0);
}

// The first code point of UTF-8 text, or nothing when it does not start with a valid sequence.
std::optional<char32_t> first_code_point(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  // Reads text[0] without a size check, so text must not be empty; is_category_name returns early
  // on empty names before calling this.
  const uint8_t lead = byte(0);
  // UTF-8 lead byte patterns: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three, 11110xxx four; a
  // continuation byte or any other lead gives length 0.
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || text.size() < length) return std::nullopt;
  if (length == 1) return lead;
  // Strips the length marker from the lead: for length 2, 0x7F >> 2 is 0x1F and keeps the five
  // payload bits; for 3 it is 0x0F, for 4 it is 0x07.
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    // Each following byte must be 10xxxxxx and adds six bits. Example: "é" is C3 A9, giving (0x03
    // << 6) | 0x29 = 0xE9.
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  return point;
}

// Uppercase beyond ASCII comes from the C library's Unicode character classes; the locale is
// made once and kept, so the process's own locale plays no part.
bool is_uppercase(char32_t point) {
  // ASCII never touches the locale, so plain ASCII names are classified even when the locale
  // cannot be made.
  if (point < 0x80) return point >= 'A' && point <= 'Z';
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  // newlocale is tried only once; if "C.UTF-8" is unavailable it yields the null locale and every
  // non-ASCII letter counts as not uppercase.
  if (unicode == locale_t{}) return false;
  return iswupper_l(static_cast<wint_t>(point), unicode) != 0;
}

// Steam ID and hero by player slot, the last player of a slot winning.
struct SlotMaps {
  std::unordered_map<uint32_t, uint64_t> steam_ids;
  std::unordered_map<uint32_t, uint32_t> heroes;

  // Players without a slot are skipped. A player with a slot but no hero records hero 0; one
  // without a Steam ID leaves any earlier Steam ID of that slot in place while still overwriting
  // the hero.
  SlotMaps(std::span<const MetadataPlayer> players, const AccountMap& accounts) {
    for (const MetadataPlayer& player : players) {
      if (!player.player_slot) continue;
      const auto slot = static_cast<uint32_t>(*player.player_slot);
      heroes[slot] = player.hero_id.value_or(0);
      if (const auto steam_id = steam_id_of(player, accounts)) steam_ids[slot] = *steam_id;
    }
  }

  template <class Map>
  static std::optional<typename Map::mapped_type> at(const Map& map, uint32_t slot) {
    const auto found = map.find(slot);
    if (found == map.end()) return std::nullopt;
    return found->second;
  }
};

Frame finish(std::vector<Column> columns) {
  return support::df_from_columns(std::move(columns));
}

// The nullable counters of a snapshot row, in column order.
struct Counter {
  const char* column;
  // A member pointer, read as entry->*field, so one loop pushes all these counters without naming
  // them.
  std::optional<uint32_t> Stats::* field;
};
// These counters keep an absent value as null, while the other snapshot counters read absent as 0.
// The array order is the column order right after hero_id.
constexpr std::array<Counter, 14> kNullableCounters = {{
    {"creep_damage", &Stats::creep_damage},
    {"neutral_damage", &Stats::neutral_damage},
    {"boss_damage", &Stats::boss_damage},
    {"self_damage", &Stats::self_damage},
    {"player_damage_taken", &Stats::player_damage_taken},
    {"player_healing", &Stats::player_healing},
    {"barrier_absorption", &Stats::player_barriering},
    {"teammate_healing", &Stats::teammate_healing},
    {"self_healing", &Stats::self_healing},
    {"damage_mitigated", &Stats::damage_mitigated},
    {"damage_absorbed", &Stats::damage_absorbed},
    {"absorption_provided", &Stats::absorption_provided},
    {"heal_prevented", &Stats::heal_prevented},
    {"heal_lost", &Stats::heal_lost},
}};

// The gold and orbs columns of each gold source, in column order.
struct GoldPair {
  const char* gold;
  const char* orbs;
  // The gold-source id this pair is looked up by. Array order sets the column order, not the id
  // order, so assists (id 6) comes last.
  int32_t source;
};
constexpr std::array<GoldPair, 13> kGoldPairs = {{
    {"player_gold", "player_orbs", 1},
    {"lane_creep_gold", "lane_creep_orbs", 2},
    {"neutral_creep", "neutral_creep_orbs", 3},
    {"boss_gold", "boss_orbs", 4},
    {"treasure_gold", "treasure_orbs", 5},
    {"denies_gold", "denies_orbs", 7},
    {"team_bonus_gold", "team_bonus_orbs", 8},
    {"breakable_gold", "breakable_orbs", 12},
    {"assassinate_gold", "assassinate_orbs", 9},
    {"trophy_collector_gold", "trophy_collector_orbs", 10},
    {"cultist_sacrifice_gold", "cultist_sacrifice_orbs", 11},
    {"unknown_gold", "unknown_orbs", 13},
    {"assists_gold", "assists_orbs", 6},
}};

// Indexed by id minus 1: id 1 gives "k_ePlayers", id 13 "k_eItemGooseEgg".
constexpr std::array<const char*, 13> kGoldSourceNames = {"k_ePlayers",
                                                          "k_eLaneCreeps",
                                                          "k_eNeutrals",
                                                          "k_eBosses",
                                                          "k_eTreasure",
                                                          "k_eAssists",
                                                          "k_eDenies",
                                                          "k_eTeamBonus",
                                                          "k_eAbilityAssassinate",
                                                          "k_eItemTrophyCollector",
                                                          "k_eItemCultistSacrifice",
                                                          "k_eBreakable",
                                                          "k_eItemGooseEgg"};

}  // namespace

std::string stat_type_name(int32_t stat_type) {
  static constexpr std::array<const char*, 6> kNames = {"damage",    "healing", "heal_prevented",
                                                        "mitigated", "lethal",  "regen"};
  // Example: 3 gives "mitigated"; 6 and -1 give "unknown_6" and "unknown_-1".
  if (stat_type >= 0 && stat_type < static_cast<int32_t>(kNames.size())) {
    return kNames[static_cast<std::size_t>(stat_type)];
  }
  return "unknown_" + std::to_string(stat_type);
}

bool is_category_name(std::string_view name) {
  // The empty check must come first because first_code_point reads the first byte. "Abilities" is
  // a category; "Abilities_x" and "ability" are not.
  if (name.empty() || name.find('_') != std::string_view::npos) return false;
  const auto first = first_code_point(name);
  return first && is_uppercase(*first);
}

std::string gold_source_name(int32_t source) {
  // Example: 1 gives "k_ePlayers"; 0 and 14 give "unknown_0" and "unknown_14".
  if (source >= 1 && source <= static_cast<int32_t>(kGoldSourceNames.size())) {
    return kGoldSourceNames[static_cast<std::size_t>(source - 1)];
  }
  return "unknown_" + std::to_string(source);
}

Frame build_damage_frame(const MatchInfo& info, const AccountMap& accounts) {
  support::UInt64Builder dealer_steam_ids, target_steam_ids;
  support::UInt32Builder dealer_heroes, target_heroes, sample_times, amounts, totals,
      interval_starts;
  support::StringBuilder source_names, stat_types;
  support::BooleanBuilder categories;
  // Columns are finished in this fixed order from whatever was pushed, so returning early without
  // a matrix still yields an empty frame with the same schema.
  const auto columns = [&]() {
    std::vector<Column> out;
    out.push_back(std::move(dealer_steam_ids).finish("dealer_steam_id"));
    out.push_back(std::move(target_steam_ids).finish("target_steam_id"));
    out.push_back(std::move(dealer_heroes).finish("dealer_hero_id"));
    out.push_back(std::move(target_heroes).finish("target_hero_id"));
    out.push_back(std::move(source_names).finish("source_name"));
    out.push_back(std::move(categories).finish("is_category"));
    out.push_back(std::move(stat_types).finish("stat_type"));
    out.push_back(std::move(sample_times).finish("sample_time_s"));
    out.push_back(std::move(amounts).finish("damage"));
    out.push_back(std::move(totals).finish("total"));
    out.push_back(std::move(interval_starts).finish("interval_start_s"));
    return out;
  };
  if (!info.damage_matrix) return finish(columns());
  const proto::CMsgMatchPlayerDamageMatrix& matrix = *info.damage_matrix;
  const std::vector<uint32_t>& times = matrix.sample_time_s;
  // Checked before any row is pushed, so a bad matrix fails without building part of a frame.
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] <= times[i - 1]) {
      return std::unexpected(FrameError{"damage matrix sample times are not strictly increasing"});
    }
  }
  const SlotMaps slots(info.players, accounts);
  // Used when the matrix has no source details: every source then has an empty name, is no
  // category and has stat type "damage".
  static const proto::SourceDetails kNoDetails;
  const proto::SourceDetails& details = matrix.source_details ? *matrix.source_details : kNoDetails;
  for (const auto& dealer : matrix.damage_dealers) {
    // A dealer without a slot reads as slot 0, which still resolves if some player has slot 0.
    const auto dealer_slot = static_cast<uint32_t>(dealer.dealer_player_slot.value_or(0));
    const auto dealer_steam_id = SlotMaps::at(slots.steam_ids, dealer_slot);
    const auto dealer_hero = SlotMaps::at(slots.heroes, dealer_slot);
    for (const auto& source : dealer.damage_sources) {
      // The name and stat type lists are bounds-checked separately: an index past source_name
      // gives an empty, non-category name; one past stat_type gives "damage".
      const auto index = static_cast<uint32_t>(source.source_details_index.value_or(0));
      const bool named = index < details.source_name.size();
      const std::string_view name = named ? std::string_view(details.source_name[index]) : "";
      const bool category = named && is_category_name(name);
      const std::string stat_type =
          index < details.stat_type.size() ? stat_type_name(details.stat_type[index]) : "damage";
      for (const proto::DamageToPlayer& target : source.damage_to_players) {
        const auto target_slot = static_cast<uint32_t>(target.target_player_slot.value_or(0));
        const auto target_steam_id = SlotMaps::at(slots.steam_ids, target_slot);
        const auto target_hero = SlotMaps::at(slots.heroes, target_slot);
        const std::vector<uint32_t>& values = target.damage;
        if (values.size() > times.size()) {
          return std::unexpected(FrameError{"damage matrix has more values than sample times"});
        }
        // Values align to the end of times. With times [10, 20, 30] and values [5, 12], first is
        // 1: rows at 20 (damage 5, total 5, start 10) and at 30 (damage 7, total 12, start 20).
        const std::size_t first = times.size() - values.size();
        for (std::size_t j = 0; j < values.size(); ++j) {
          const std::size_t i = first + j;
          // A target's first value has previous 0 even when it is not at the first sample time, so
          // that row's damage equals its total.
          const uint32_t previous = j == 0 ? 0 : values[j - 1];
          dealer_steam_ids.push(dealer_steam_id);
          target_steam_ids.push(target_steam_id);
          dealer_heroes.push(dealer_hero);
          target_heroes.push(target_hero);
          source_names.push(name);
          categories.push(category);
          stat_types.push(stat_type);
          sample_times.push(times[i]);
          // Clamped so a falling cumulative value, such as 12 then 9, gives 0 instead of wrapping
          // around in unsigned arithmetic.
          amounts.push(values[j] > previous ? values[j] - previous : 0u);
          totals.push(values[j]);
          // The start comes from the shared sample times, not from the target's own values, so it
          // is set even for a target's first row.
          interval_starts.push(i == 0 ? 0u : times[i - 1]);
        }
      }
    }
  }
  return finish(columns());
}

Frame build_healing_frame(const DataFrame& damage) {
  // Either lookup fails if the damage frame lacks the column or holds it with another type, and
  // that error is returned.
  VESK_TRY_ASSIGN(const Column* stat_types, damage.typed_column("stat_type", ColumnType::String));
  VESK_TRY_ASSIGN(const Column* categories,
                  damage.typed_column("is_category", ColumnType::Boolean));
  std::vector<std::size_t> rows;
  for (std::size_t row = 0; row < damage.height(); ++row) {
    // Rows whose stat type or category flag is null are dropped along with category rows.
    if (stat_types->is_null(row) || categories->is_null(row) || categories->bool_at(row)) continue;
    const std::string_view type = stat_types->string_at(row);
    if (type == "healing" || type == "regen") rows.push_back(row);
  }
  // The chosen rows keep their damage-frame order until the final sort.
  VESK_TRY_ASSIGN(const DataFrame kept, support::select_rows(damage, rows));
  // (damage column, healing column, type)
  static constexpr std::array<std::tuple<const char*, const char*, ColumnType>, 10> kColumns = {{
      {"interval_start_s", "interval_start_s", ColumnType::UInt32},
      {"sample_time_s", "interval_end_s", ColumnType::UInt32},
      {"dealer_steam_id", "healer_steam_id", ColumnType::UInt64},
      {"dealer_hero_id", "healer_hero_id", ColumnType::UInt32},
      {"target_steam_id", "target_steam_id", ColumnType::UInt64},
      {"target_hero_id", "target_hero_id", ColumnType::UInt32},
      {"source_name", "source_name", ColumnType::String},
      {"stat_type", "stat_type", ColumnType::String},
      {"damage", "amount", ColumnType::UInt32},
      {"total", "total", ColumnType::UInt32},
  }};
  std::vector<Column> columns;
  // is_category is the one damage column not carried over; sample_time_s becomes interval_end_s
  // and the per-interval rise becomes amount.
  for (const auto& [from, to, type] : kColumns) {
    VESK_TRY_ASSIGN(const Column* column, kept.typed_column(from, type));
    columns.push_back(column->renamed(to));
  }
  VESK_TRY_ASSIGN(const DataFrame healing, finish(std::move(columns)));
  static constexpr std::array<std::string_view, 5> kKeys = {
      "interval_end_s", "healer_steam_id", "target_steam_id", "source_name", "stat_type"};
  return support::sort_by(healing, kKeys);
}

Frame build_snapshots_frame(std::span<const MetadataPlayer> players, const AccountMap& accounts) {
  // std::set holds each distinct time once, in ascending order, which sets the row order.
  std::set<uint32_t> times;
  for (const MetadataPlayer& player : players) {
    for (const Stats& stats : player.stats) times.insert(time_of(stats));
  }
  support::UInt32Builder snapshot_times, heroes;
  support::UInt64Builder steam_ids;
  std::array<support::UInt32Builder, kNullableCounters.size()> counters;
  support::UInt32Builder kills, deaths, assists, net_worths, denies, levels, lanes, creep_kills,
      neutral_kills, player_damages;
  std::array<support::UInt32Builder, kGoldPairs.size()> golds, orbs;
  for (const uint32_t time : times) {
    for (const MetadataPlayer& player : players) {
      // Only the first entry of a player at this time is used; later entries with the same time
      // are ignored.
      const Stats* entry = nullptr;
      for (const Stats& stats : player.stats) {
        if (time_of(stats) == time) {
          entry = &stats;
          break;
        }
      }
      // A player without an entry at this time gets no row, so the number of rows can differ from
      // one time to the next.
      if (entry == nullptr) continue;
      snapshot_times.push(time);
      steam_ids.push(steam_id_of(player, accounts));
      heroes.push(player.hero_id.value_or(0));
      for (std::size_t c = 0; c < kNullableCounters.size(); ++c) {
        // The optional counter is pushed as is, so an absent value becomes null.
        counters[c].push(entry->*kNullableCounters[c].field);
      }
      kills.push(entry->kills.value_or(0));
      deaths.push(entry->deaths.value_or(0));
      assists.push(entry->assists.value_or(0));
      net_worths.push(entry->net_worth.value_or(0));
      denies.push(entry->denies.value_or(0));
      levels.push(entry->level.value_or(0));
      // Lane comes from the player, not the stats entry, so it repeats on each of that player's
      // rows.
      lanes.push(static_cast<uint32_t>(player.assigned_lane.value_or(0)));
      creep_kills.push(entry->creep_kills.value_or(0));
      neutral_kills.push(entry->neutral_kills.value_or(0));
      player_damages.push(entry->player_damage.value_or(0));
      for (std::size_t g = 0; g < kGoldPairs.size(); ++g) {
        const GoldSource* source = nullptr;
        for (const GoldSource& candidate : entry->gold_sources) {
          // The entry's optional id is compared with the pair's id, so an entry without an id
          // never matches; the first match wins.
          if (candidate.source == kGoldPairs[g].source) {
            source = &candidate;
            break;
          }
        }
        // A missing gold-source entry and a missing value within it both read as 0.
        golds[g].push(source != nullptr ? source->gold.value_or(0) : 0u);
        orbs[g].push(source != nullptr ? source->gold_orbs.value_or(0) : 0u);
      }
    }
  }
  std::vector<Column> columns;
  columns.push_back(std::move(snapshot_times).finish("snapshot_time_s"));
  columns.push_back(std::move(steam_ids).finish("steam_id"));
  columns.push_back(std::move(heroes).finish("hero_id"));
  for (std::size_t c = 0; c < kNullableCounters.size(); ++c) {
    columns.push_back(std::move(counters[c]).finish(kNullableCounters[c].column));
  }
  columns.push_back(std::move(kills).finish("kills"));
  columns.push_back(std::move(deaths).finish("deaths"));
  columns.push_back(std::move(assists).finish("assists"));
  columns.push_back(std::move(net_worths).finish("net_worth"));
  columns.push_back(std::move(denies).finish("denies"));
  columns.push_back(std::move(levels).finish("level"));
  columns.push_back(std::move(lanes).finish("lane"));
  columns.push_back(std::move(creep_kills).finish("creep_kills"));
  columns.push_back(std::move(neutral_kills).finish("neutral_kills"));
  columns.push_back(std::move(player_damages).finish("player_damage"));
  for (std::size_t g = 0; g < kGoldPairs.size(); ++g) {
    columns.push_back(std::move(golds[g]).finish(kGoldPairs[g].gold));
    columns.push_back(std::move(orbs[g]).finish(kGoldPairs[g].orbs));
  }
  return finish(std::move(columns));
}

Frame build_last_hits_frame(std::span<const MetadataPlayer> players, const AccountMap& accounts) {
  support::UInt64Builder steam_ids;
  support::UInt32Builder heroes, last_hits;
  // Each player gets a row, including those without a Steam ID or hero; missing last hits read 0.
  for (const MetadataPlayer& player : players) {
    steam_ids.push(steam_id_of(player, accounts));
    heroes.push(player.hero_id.value_or(0));
    last_hits.push(player.last_hits.value_or(0));
  }
  std::vector<Column> columns;
  columns.push_back(std::move(steam_ids).finish("steam_id"));
  columns.push_back(std::move(heroes).finish("hero_id"));
  columns.push_back(std::move(last_hits).finish("last_hits"));
  return finish(std::move(columns));
}

Frame build_objectives_frame(std::span<const proto::Objective> objectives) {
  support::Int32Builder ids, teams;
  support::UInt32Builder destroyed, first_damage, creep_damage, player_damage, spirit_damage;
  for (const proto::Objective& objective : objectives) {
    const uint32_t id = objective.team_objective_id.value_or(0);
    // The id is unsigned, so only the upper bound needs checking; 16 and above read 0.
    ids.push(id <= 15 ? static_cast<int32_t>(id) : 0);
    const int32_t team = objective.team.value_or(0);
    // Any other team reads 0, the same as a recorded team 0.
    teams.push(team == 0 || team == 1 || team == 16 ? team : 0);
    // Both times are pushed as optionals and stay null when absent, while the damage counters
    // below read absent as 0.
    destroyed.push(objective.destroyed_time_s);
    first_damage.push(objective.first_damage_time_s);
    creep_damage.push(objective.creep_damage.value_or(0));
    player_damage.push(objective.player_damage.value_or(0));
    spirit_damage.push(objective.player_spirit_damage.value_or(0));
  }
  std::vector<Column> columns;
  columns.push_back(std::move(ids).finish("team_objective_id"));
  columns.push_back(std::move(teams).finish("team"));
  columns.push_back(std::move(destroyed).finish("destroyed_time_s"));
  columns.push_back(std::move(first_damage).finish("first_damage_time_s"));
  columns.push_back(std::move(creep_damage).finish("creep_damage"));
  columns.push_back(std::move(player_damage).finish("player_damage"));
  columns.push_back(std::move(spirit_damage).finish("player_spirit_damage"));
  return finish(std::move(columns));
}

Frame build_gold_sources_frame(std::span<const MetadataPlayer> players,
                               const AccountMap& accounts) {
  support::UInt32Builder times, heroes, golds, orbs, kills, damages;
  support::UInt64Builder steam_ids;
  support::Int32Builder source_ids;
  support::StringBuilder source_names;
  for (const MetadataPlayer& player : players) {
    // Looked up once per player and repeated on every row of that player.
    const auto steam_id = steam_id_of(player, accounts);
    for (const Stats& stats : player.stats) {
      for (const GoldSource& source : stats.gold_sources) {
        times.push(time_of(stats));
        steam_ids.push(steam_id);
        heroes.push(player.hero_id.value_or(0));
        // The id is pushed as an optional; the name is null when the id is absent, and an id
        // outside 1..13, such as 20, becomes "unknown_20".
        source_ids.push(source.source);
        if (source.source) {
          source_names.push(gold_source_name(*source.source));
        } else {
          source_names.push_null();
        }
        // Unlike the snapshots frame, gold, orbs, kills and damage keep absent values as null.
        golds.push(source.gold);
        orbs.push(source.gold_orbs);
        kills.push(source.kills);
        damages.push(source.damage);
      }
    }
  }
  std::vector<Column> columns;
  columns.push_back(std::move(times).finish("snapshot_time_s"));
  columns.push_back(std::move(steam_ids).finish("steam_id"));
  columns.push_back(std::move(heroes).finish("hero_id"));
  columns.push_back(std::move(source_ids).finish("source_id"));
  columns.push_back(std::move(source_names).finish("source_name"));
  columns.push_back(std::move(golds).finish("gold"));
  columns.push_back(std::move(orbs).finish("gold_orbs"));
  columns.push_back(std::move(kills).finish("kills"));
  columns.push_back(std::move(damages).finish("damage"));
  VESK_TRY_ASSIGN(const DataFrame frame, finish(std::move(columns)));
  static constexpr std::array<std::string_view, 4> kKeys = {"snapshot_time_s", "steam_id",
                                                            "hero_id", "source_id"};
  return support::sort_by(frame, kKeys);
}

}  // namespace vesk
