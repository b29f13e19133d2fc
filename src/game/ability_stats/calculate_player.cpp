/*
 * Computes one player's ability-stat rows at one tick. It collects the player's inputs and narrows
 * them to the query mode, then gathers every effect once, and finally lets target_rows combine
 * those effects for each target ability.
 */
#include "game/ability_stats/calculate_player.hpp"

#include "game/ability_stats/ability_rows.hpp"
#include "game/ability_stats/effects.hpp"
#include "game/ability_stats/imbue_bindings.hpp"
#include "game/hero_stats/inputs.hpp"
#include "game/hero_stats/players.hpp"
#include "support/try.hpp"

namespace vesk {

std::expected<void, CalculationError> calculate_player(
    const tarvel::ParserState& state, const StatCatalog& catalog, FieldKeyCache& keys,
    const EffectiveModifierState& modifiers, const tarvel::Entity& controller, std::int64_t hero_id,
    const AbilityStatQuery& query, AbilityStatResult& result) {
  // The Resolver's own trail is not part of the ability result.
  std::vector<Contribution> unused;
  // The mode must be set on the Resolver before effects are gathered, because the dynamic and
  // catalog phases read resolver.mode.
  Resolver r = resolver(state, catalog, keys, controller, hero_id, unused);
  r.mode = query.mode;
  auto inputs = PlayerInputs::collect(state, catalog, keys, controller, hero_id, modifiers);
  if (!inputs) {
    // Input failure aborts the call in strict mode; otherwise the player still gets fallback rows
    // that carry the error.
    if (query.strict) return std::unexpected(std::move(inputs.error()));
    return fallback_rows(r, inputs.error(), query, result);
  }
  std::set<std::string, std::less<>> notes = inputs->select_mode(catalog, query.mode);
  VESK_TRY_ASSIGN(const ImbueBindings bindings, imbue_bindings(state, keys, controller));
  const auto signatures = signature_bindings(catalog, inputs->hero);
  const std::vector<AbilityTarget> list = targets(*inputs, signatures, query);
  const PlayerEffects found = effects(r, *inputs, bindings);
  // Lookups that failed while the effects were gathered concern every row.
  for (const auto& [id, text] : r.ignored_modifiers) notes.insert(text);
  for (const AbilityTarget& target : list) {
    VESK_TRY(target_rows(r, target, found, notes, query, result));
  }
  return {};
}

}  // namespace vesk
