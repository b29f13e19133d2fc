/*
 * Turns the accumulators of a finished pass into DataFrames stored in the demo's cache.
 * complete_pass settles the Sinner's Sacrifice rows and the game-over facts first. It then walks
 * kFrameBuildOrder, skipping datasets that are not needed, and calls build_frame. build_frame
 * dispatches either to a typed builder or to the entity-row columns. Every builder ends in
 * frame_of, so engine refusals all surface as Frame errors.
 */
#include "game/datasets/completion.hpp"

#include <utility>

#include "support/frame/column_builder.hpp"

namespace vesk {

namespace {

// All builders pass through here, so any refusal from the dataframe engine becomes a Frame error
// with its message prefixed.
std::expected<support::DataFrame, DatasetError> frame_of(std::vector<support::Column> columns) {
  auto frame = support::df_from_columns(std::move(columns));
  if (!frame) {
    return std::unexpected(DatasetError{DatasetError::Kind::Frame,
                                        "Failed to create DataFrame: " + frame.error().message});
  }
  return std::move(*frame);
}

// Gives a Message error such as "Failed to decode Damage event: <text>", where what names the
// message type.
std::unexpected<DatasetError> message_error(std::string_view what, const std::string& text) {
  return std::unexpected(DatasetError{DatasetError::Kind::Message,
                                      "Failed to decode " + std::string(what) + " event: " + text});
}

std::expected<support::DataFrame, DatasetError> build_frame(Dataset dataset,
                                                            PassAccumulators& acc) {
  // The named cases move their builders out of acc, so each of them can be finished only once per
  // acc; kills is read by const reference instead.
  switch (dataset) {
    case Dataset::kills:
      return build_kills_frame(acc.kills, acc.kill_error, acc.pawn_heroes);
    case Dataset::damage:
      return build_damage_frame(std::move(acc.damage), acc.damage_error);
    case Dataset::abilities:
      return build_abilities_frame(std::move(acc.abilities));
    case Dataset::chat:
      return frame_of(std::move(acc.chat).finish());
    case Dataset::flex_slots:
      return frame_of(std::move(acc.flex_slots).finish());
    case Dataset::item_purchases:
      return frame_of(std::move(acc.item_purchases).finish());
    case Dataset::mid_boss:
      return frame_of(std::move(acc.mid_boss).finish());
    case Dataset::street_brawl_rounds:
      return frame_of(std::move(acc.street_brawl_rounds).finish());
    case Dataset::stat_modifier_events:
      return frame_of(std::move(acc.stat_modifier_events).finish());
    case Dataset::active_modifiers:
      return frame_of(std::move(acc.active_modifiers).finish());
    case Dataset::urn:
      return frame_of(std::move(acc.urn).finish());
    case Dataset::sinners_sacrifice:
      return frame_of(std::move(acc.sinners_sacrifice).finish());
    default:
      // All other datasets are taken from the entity rows, together with the inputs' breakable
      // names.
      if (auto columns =
              take_entity_columns(dataset, acc.entity_rows, acc.inputs.breakable_names)) {
        return frame_of(std::move(*columns));
      }
      // Not reached: every pass dataset has its rows above.
      return std::unexpected(DatasetError{
          DatasetError::Kind::Frame,
          "Failed to create DataFrame: no rows for " + std::string(dataset_name(dataset))});
  }
}

}  // namespace

// The order in which frames are built and stored, which decides which frames are already cached
// when one of them fails.
const std::array<Dataset, 19> kFrameBuildOrder = {
    Dataset::kills,
    Dataset::damage,
    Dataset::abilities,
    Dataset::flex_slots,
    Dataset::ability_upgrades,
    Dataset::item_purchases,
    Dataset::chat,
    Dataset::objectives,
    Dataset::mid_boss,
    Dataset::neutrals,
    Dataset::breakables,
    Dataset::sinners_sacrifice,
    Dataset::stat_modifier_events,
    Dataset::active_modifiers,
    Dataset::ability_ticks,
    Dataset::urn,
    Dataset::street_brawl_ticks,
    Dataset::street_brawl_rounds,
    Dataset::rift,
};

std::expected<void, DatasetError> complete_pass(PassAccumulators&& acc, const PassSetup& setup,
                                                PassTarget target) {
  const DatasetNeeds& needs = setup.needs;
  // The flush runs before the error check. A recorded error then returns before any game-over fact
  // or frame is stored.
  if (needs[Dataset::sinners_sacrifice]) {
    acc.sinners_sacrifice.flush();
    if (acc.sinners_damage_error) return message_error("Damage", *acc.sinners_damage_error);
  }
  // The game-over facts are taken only once: after a pass with a message visitor sets
  // game_over_scanned, later passes leave them untouched.
  if (setup.message_visitor && !target.game_over_scanned) {
    AlwaysEvents found = std::move(acc.always_events).finish();
    target.game_over = found.game_over;
    target.banned_hero_ids = std::move(found.banned_hero_ids);
    target.game_over_scanned = true;
  }
  for (const Dataset dataset : kFrameBuildOrder) {
    // Datasets that are not needed leave their accumulators untouched.
    if (!needs[dataset]) continue;
    auto frame = build_frame(dataset, acc);
    if (!frame) return std::unexpected(std::move(frame.error()));
    // The frame is stored at once, so a later failure still leaves it cached.
    target.cache[dataset_code(dataset)] = std::move(*frame);
  }
  return {};
}

std::expected<support::DataFrame, DatasetError> build_kills_frame(
    const std::vector<KillCapture>& kills, const std::optional<std::string>& decode_error,
    const std::unordered_map<int32_t, int64_t>& pawn_heroes) {
  // A decode error recorded during the pass fails this dataset before any row is built.
  if (decode_error) return message_error("HeroKilled", *decode_error);
  // A pawn index missing from pawn_heroes resolves to no hero.
  const auto hero_of = [&](int32_t index) -> std::optional<int64_t> {
    const auto it = pawn_heroes.find(index);
    if (it == pawn_heroes.end()) return std::nullopt;
    return it->second;
  };
  support::Int32Builder tick;
  support::Int64Builder victim, attacker;
  support::ListInt64Builder assisters;
  tick.reserve(kills.size());
  victim.reserve(kills.size());
  attacker.reserve(kills.size());
  std::vector<int64_t> found;
  for (const KillCapture& kill : kills) {
    tick.push(kill.tick);
    // An unresolved victim or attacker becomes hero id 0, but unresolved assisters are dropped.
    // For example, assisters {4,9} with only 4 known give a one-element list.
    victim.push(hero_of(kill.victim).value_or(0));
    attacker.push(hero_of(kill.attacker).value_or(0));
    // found is reused across kills and cleared for each row, so its storage is not reallocated
    // every time.
    found.clear();
    for (const int32_t index : kill.assisters) {
      if (const auto hero = hero_of(index)) found.push_back(*hero);
    }
    assisters.push(std::span<const int64_t>(found));
  }
  std::vector<support::Column> columns;
  columns.push_back(std::move(tick).finish("tick"));
  columns.push_back(std::move(victim).finish("victim_hero_id"));
  columns.push_back(std::move(attacker).finish("attacker_hero_id"));
  columns.push_back(std::move(assisters).finish("assister_hero_ids"));
  return frame_of(std::move(columns));
}

std::expected<support::DataFrame, DatasetError> build_damage_frame(
    DamageColumns&& columns, const std::optional<std::string>& decode_error) {
  // As with kills, a recorded decode error fails before the columns are finished.
  if (decode_error) return message_error("Damage", *decode_error);
  return frame_of(std::move(columns).finish());
}

// The columns are tick, hero_id and ability, in that order; this dataset tracks no decode error.
std::expected<support::DataFrame, DatasetError> build_abilities_frame(AbilityColumns&& columns) {
  std::vector<support::Column> out;
  out.push_back(std::move(columns.tick).finish("tick"));
  out.push_back(std::move(columns.hero_id).finish("hero_id"));
  out.push_back(std::move(columns.ability).finish("ability"));
  return frame_of(std::move(out));
}

}  // namespace vesk
