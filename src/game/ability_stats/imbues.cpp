/*
 * At each requested tick, turns every selected player's imbue bindings into rows that name the
 * catalog item and ability, and evaluates each bound item's catalog values that carry the
 * imbue-only apply filter. imbues_json loads the catalog, checks the ticks and fills the metadata.
 * imbues then walks the replay through run_stat_walk, calling imbue_tick once per tick, and every
 * tick appends to one shared ImbueResult. to_json finally writes bindings, effects and metadata as
 * one object. Bindings whose records are missing from the catalog are still kept, marked
 * unresolved.
 */
#include "game/ability_stats/imbues.hpp"

#include <utility>

#include "game/ability_stats/imbue_bindings.hpp"
#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/players.hpp"
#include "game/hero_stats/stat_walk.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

constexpr std::string_view kImbuedFilter = "EApplyFilter_OnlyIfImbued";
constexpr std::string_view kMissingRecord =
    "imbue is recorded; catalog source or target is missing";

// Item ids are looked up here too, in catalog.abilities. Returns null when the id has no record,
// which makes the binding unresolved.
const Record* ability_record(const StatCatalog& catalog, std::uint32_t id) {
  const auto found = catalog.abilities.find(id);
  return found == catalog.abilities.end() ? nullptr : &found->second;
}

// Copies the text out so the effect owns it; nullopt when catalog_value::text finds none.
std::optional<std::string> text_of(const support::JsonValue& value, std::string_view key) {
  const auto text = catalog_value::text(value, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The item's imbue-only values, evaluated for the player, under `binding`.
void add_effects(const StatCatalog& catalog, Resolver& r, const Record& item,
                 const ImbueBinding& binding, ImbueResult& result) {
  for (const support::JsonValue& value : item.stat_changes) {
    // Only values whose apply filter equals the imbue-only one become effects; all other values of
    // the item are skipped.
    if (apply_filter(catalog, item, value) != kImbuedFilter) continue;
    // No modifier table entry is passed. A failed evaluation does not stop the loop; it only marks
    // this effect's copy of the binding.
    const Calculated x = r.effect(value, item, nullptr);
    ImbueEffect effect{
        .binding = binding,
        .stat = text_of(value, "stat"),
        .property_name = text_of(value, "property_name"),
        .value = x ? std::optional<double>(*x) : std::nullopt,
        .percent = false,
        .source = item.record_key,
        .definition_path = std::string(definition_path_of(value, item)),
    };
    // Percent only when a stat text is present and names an AbilityStat symbol; any other stat is
    // written with unit null.
    effect.percent = effect.stat && AbilityStat::from_symbol(*effect.stat);
    // Only the effect's own copy changes, so the binding row pushed by imbue_tick keeps status
    // recorded.
    if (!x) {
      effect.binding.status = "unresolved";
      effect.binding.diagnostic = x.error().to_string();
    }
    result.effects.push_back(std::move(effect));
  }
}

// Used for both binding rows and effect rows, so both begin with the same keys in the same order.
void write_binding_keys(support::JsonWriter& w, const ImbueBinding& b) {
  w.key("tick");
  w.signed_int(b.tick);
  w.key("steam_id");
  w.optional_unsigned(b.steam_id);
  w.key("hero_id");
  w.signed_int(b.hero_id);
  w.key("item_id");
  w.unsigned_int(b.item_id);
  w.key("item_name");
  w.optional_string(b.item_name);
  w.key("ability_id");
  w.unsigned_int(b.ability_id);
  w.key("ability_name");
  w.optional_string(b.ability_name);
  w.key("status");
  w.string(b.status);
  w.key("diagnostic");
  w.optional_string(b.diagnostic);
}

}  // namespace

std::string ImbueResult::to_json() const {
  std::string out;
  support::JsonWriter w(out);
  w.begin_object();
  w.key("bindings");
  w.begin_array();
  for (const ImbueBinding& binding : bindings) {
    w.begin_object();
    write_binding_keys(w, binding);
    w.end_object();
  }
  w.end_array();
  w.key("effects");
  w.begin_array();
  for (const ImbueEffect& effect : effects) {
    w.begin_object();
    write_binding_keys(w, effect.binding);
    w.key("stat");
    w.optional_string(effect.stat);
    w.key("property_name");
    w.optional_string(effect.property_name);
    w.key("value");
    w.optional_floating(effect.value);
    w.key("unit");
    effect.percent ? w.string("%") : w.null();
    w.key("apply_filter");
    // Written from the constant, since add_effects admits only values that carry this filter.
    w.string(kImbuedFilter);
    w.key("source");
    w.string(effect.source);
    w.key("definition_path");
    w.string(effect.definition_path);
    w.end_object();
  }
  w.end_array();
  w.key("metadata");
  metadata.write_json(w);
  w.end_object();
  return out;
}

std::expected<void, CalculationError> imbue_tick(
    const tarvel::ParserState& state, const StatCatalog& catalog, FieldKeyCache& keys,
    const std::optional<std::vector<std::uint64_t>>& steam_ids, ImbueResult& result) {
  // players applies the steam_ids selection; its error ends the tick and the walk.
  VESK_TRY_ASSIGN(const std::vector<StatPlayer> selected, players(state, keys, steam_ids));
  for (const StatPlayer& player : selected) {
    // The resolver only evaluates values here; nothing it records is kept.
    std::vector<Contribution> contributions;
    Resolver r = resolver(state, catalog, keys, *player.controller, player.hero_id, contributions);
    VESK_TRY_ASSIGN(const ImbueBindings pairs, imbue_bindings(state, keys, *player.controller));
    // The set yields pairs ordered by item id, then ability id, so each player's rows follow that
    // order.
    for (const auto& [item_id, ability_id] : pairs) {
      const Record* item = ability_record(catalog, item_id);
      const Record* ability = ability_record(catalog, ability_id);
      // Resolved needs both records. A missing ability still lets the item's effects be evaluated,
      // because those need only the item.
      const bool resolved = item != nullptr && ability != nullptr;
      ImbueBinding binding{
          .tick = state.tick,
          .steam_id = r.steam_id,
          .hero_id = player.hero_id,
          .item_id = item_id,
          .item_name = shown_ability_name(item),
          .ability_id = ability_id,
          .ability_name = shown_ability_name(ability),
          .status = resolved ? "recorded" : "unresolved",
          .diagnostic = resolved ? std::nullopt : std::optional<std::string>(kMissingRecord),
      };
      // add_effects copies the binding into each effect, so it must run before the binding is
      // moved into the result.
      if (item != nullptr) add_effects(catalog, r, *item, binding, result);
      result.bindings.push_back(std::move(binding));
    }
  }
  return {};
}

std::expected<void, CalculationError> imbues(const Parser& parser, const StatCatalog& catalog,
                                             const ImbueQuery& query, ImbueResult& result) {
  // One cache is handed to every tick of the walk.
  FieldKeyCache keys;
  return run_stat_walk(parser, catalog, query.ticks,
                       [&](const tarvel::ParserState& state, const EffectiveModifierState&) {
                         return imbue_tick(state, catalog, keys, query.steam_ids, result);
                       });
}

std::expected<std::string, CalculationError> imbues_json(const Parser& parser,
                                                         ImbueRequest request) {
  VESK_TRY_ASSIGN(const StatCatalog catalog, StatCatalog::from_directory(request.directory));
  const ImbueQuery query{
      .ticks = std::move(request.ticks),
      .steam_ids = std::move(request.steam_ids),
  };
  // The catalog loads first, so a catalog error is reported before any tick error.
  VESK_TRY(check_ticks(query.ticks));
  ImbueResult result;
  // No mode and no rulesets: the imbue rows are records, not calculated stats.
  result.metadata = AbilityMetadata{
      .mode = std::nullopt,
      .data_version = catalog.data_version,
      .snapshot_version = catalog.snapshot_version,
      .source_commit = catalog.source_commit,
      .rulesets = {},
  };
  VESK_TRY(imbues(parser, catalog, query, result));
  // JSON is produced only after every tick succeeded; an error returns no partial output.
  return result.to_json();
}

}  // namespace vesk
