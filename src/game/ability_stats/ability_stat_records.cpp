/*
 * Serializes an ability-stat result as one compact JSON object. to_json writes the values array
 * from the rows, then the contributions array, then the metadata object, through write_row and
 * write_contribution, which both open with the player keys and the target ability id.
 * AbilityMetadata::make copies the catalog's three version texts and lists one ruleset per
 * requested stat. write_json then emits each ruleset with the same fixed version constant.
 */
#include "game/ability_stats/ability_stat_records.hpp"

#include "game/hero_stats/hero_stat_records.hpp"

namespace vesk {

// A null record yields no name, which the row then writes as null.
std::optional<std::string> shown_ability_name(const Record* record) {
  if (record == nullptr) return std::nullopt;
  return record->display_name ? record->display_name : record->ability_name;
}

namespace {

constexpr std::uint32_t kRulesetVersion = 1;
constexpr std::string_view kRulesetDocumentedOn = "2026-09-28";

// The keys a row and a contribution begin with: which player's ability at
// which tick.
template <class Record>
void write_target_keys(support::JsonWriter& w, const Record& r) {
  // The player keys come first and ability_id follows, so a row and a contribution for the same
  // target start identically.
  write_player_keys(w, r);
  w.key("ability_id");
  w.unsigned_int(r.ability_id);
}

void write_row(support::JsonWriter& w, const AbilityStatRow& row) {
  w.begin_object();
  write_target_keys(w, row);
  w.key("ability_name");
  w.optional_string(row.ability_name);
  w.key("stat");
  w.string(row.stat.name());
  w.key("value");
  w.optional_floating(row.value);
  w.key("unit");
  w.string("%");
  w.key("ruleset");
  w.string(row.stat.ruleset_id());
  w.key("status");
  w.string(row.status);
  w.key("diagnostic");
  w.optional_string(row.diagnostic);
  w.end_object();
}

void write_contribution(support::JsonWriter& w, const AbilityContribution& c) {
  w.begin_object();
  write_target_keys(w, c);
  w.key("stat");
  w.string(c.stat.name());
  w.key("value");
  w.optional_floating(c.value);
  w.key("source");
  w.string(c.source);
  w.key("source_ability_id");
  w.optional_unsigned(c.source_ability_id);
  w.key("property_name");
  w.optional_string(c.property_name);
  w.key("definition_path");
  w.string(c.definition_path);
  w.key("modifier_serial");
  w.optional_unsigned(c.modifier_serial);
  w.key("scope");
  w.string(scope_name(c.scope));
  w.key("state");
  w.string(effect_state_name(c.state));
  w.key("included");
  w.boolean(c.included);
  w.key("diagnostic");
  w.optional_string(c.diagnostic);
  w.end_object();
}

}  // namespace

// The rulesets follow the order of `stats` and are not deduplicated here; the pass hands in its
// sorted, repeat-free list.
AbilityMetadata AbilityMetadata::make(const StatCatalog& catalog,
                                      std::span<const AbilityStat> stats,
                                      std::optional<StatMode> mode) {
  AbilityMetadata metadata{
      .mode = mode,
      .data_version = catalog.data_version,
      .snapshot_version = catalog.snapshot_version,
      .source_commit = catalog.source_commit,
      .rulesets = {},
  };
  metadata.rulesets.reserve(stats.size());
  for (const AbilityStat stat : stats) metadata.rulesets.push_back(AbilityRuleset{.stat = stat});
  return metadata;
}

void AbilityMetadata::write_json(support::JsonWriter& w) const {
  w.begin_object();
  // An absent mode leaves the key out entirely instead of writing null, unlike the optional row
  // fields.
  if (mode) {
    w.key("mode");
    w.string(mode->name());
  }
  w.key("data_version");
  w.string(data_version);
  w.key("snapshot_version");
  w.string(snapshot_version);
  w.key("source_commit");
  w.string(source_commit);
  w.key("rulesets");
  w.begin_array();
  for (const AbilityRuleset& ruleset : rulesets) {
    w.begin_object();
    w.key("stat");
    w.string(ruleset.stat.name());
    w.key("id");
    w.string(ruleset.stat.ruleset_id());
    w.key("version");
    // Every ruleset reports the same version constant, whatever its stat.
    w.unsigned_int(kRulesetVersion);
    w.key("documented_on");
    w.string(kRulesetDocumentedOn);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

std::string AbilityStatResult::to_json() const {
  std::string out;
  support::JsonWriter w(out);
  w.begin_object();
  w.key("values");
  w.begin_array();
  for (const AbilityStatRow& row : rows) write_row(w, row);
  w.end_array();
  w.key("contributions");
  w.begin_array();
  for (const AbilityContribution& c : contributions) write_contribution(w, c);
  w.end_array();
  w.key("metadata");
  metadata.write_json(w);
  w.end_object();
  return out;
}

}  // namespace vesk
