/*
 * Builds the per-player Resolver and its explanation helpers. The constructor reads the Steam id
 * and match start once, so the terms can reuse them. record copies texts into a Contribution only
 * when explain is on.
 */
#include "game/hero_stats/resolver.hpp"

#include "game/hero_stats/catalog_value.hpp"

namespace vesk {

using catalog_value::text;

// These initializers call vesk::steam_id and vesk::match_start with the parameters, which shadow
// the members; the reference members are declared later and are not yet bound at that point.
Resolver::Resolver(const tarvel::ParserState& state, const StatCatalog& catalog,
                   const tarvel::Entity& controller, std::vector<Contribution>& contributions,
                   FieldKeyCache& keys, std::int64_t hero_id, StatMode mode, bool explain,
                   std::optional<double> game_time)
    : steam_id(vesk::steam_id(state, keys, controller)),
      game_time(game_time),
      match_start(vesk::match_start(state, keys)),
      state(state),
      catalog(catalog),
      controller(controller),
      contributions(contributions),
      keys(keys),
      hero_id(hero_id),
      mode(mode),
      explain(explain) {}

double Resolver::record(std::string_view input, std::string_view kind, std::string_view source,
                        double value, std::string_view definition_path,
                        std::optional<std::uint32_t> modifier_serial) {
  if (!explain) return value;
  // The stat comes from the member `stat`, so it must be set before recording values for a
  // different stat.
  contributions.push_back(Contribution{
      .mode = mode,
      .tick = state.tick,
      .steam_id = steam_id,
      .hero_id = hero_id,
      .stat = stat,
      .input = std::string(input),
      .kind = std::string(kind),
      .value = value,
      .source = std::string(source),
      .definition_path = std::string(definition_path),
      .modifier_serial = modifier_serial,
  });
  return value;
}

std::string_view definition_path_of(const support::JsonValue& value, const Record& record) {
  // The returned view points into either the value or the record, so both must outlive its use.
  return text(value, "definition_path").value_or(std::string_view(record.definition_path));
}

std::string_view contribution_kind(std::string_view kind, const support::JsonValue& value) {
  // A missing text compares unequal to the literal, so the value's kind passes through unchanged.
  if (text(value, "stat") == "MODIFIER_VALUE_TECH_POWER" &&
      text(value, "calculation_stage") == "post_multiplier") {
    return "post_multiplier_flat";
  }
  return kind;
}

}  // namespace vesk
