/*
 * Reads the controller's imbuement vector into a set of (item, imbued ability) pairs. For each
 * element it takes the source item id, then every id in that element's own imbued-ability vector.
 * The first failing read ends the call with that read's error, and no partial set is returned.
 */
#include "game/ability_stats/imbue_bindings.hpp"

#include <string>

#include "support/try.hpp"

namespace vesk {

namespace {

constexpr std::string_view kImbuements = "m_PlayerDataGlobal.m_vecImbuements";

}  // namespace

std::expected<ImbueBindings, CalculationError> imbue_bindings(const tarvel::ParserState& state,
                                                              FieldKeyCache& keys,
                                                              const tarvel::Entity& controller) {
  ImbueBindings bindings;
  VESK_TRY_ASSIGN(const std::uint64_t n, vector_length(state, keys, controller, kImbuements));
  // Reusing one string lets assign keep the buffer from one element to the next.
  std::string abilities;  // "{element}.m_vecImbuedAbilities", kept across elements
  for (std::uint64_t i = 0; i < n; ++i) {
    VESK_TRY_ASSIGN(const std::uint32_t item,
                    id(state, keys, controller, keys.element(kImbuements, i, "m_SourceItemID")));
    abilities.assign(keys.element(kImbuements, i, "m_vecImbuedAbilities"));
    VESK_TRY_ASSIGN(const std::uint64_t m, vector_length(state, keys, controller, abilities));
    for (std::uint64_t j = 0; j < m; ++j) {
      VESK_TRY_ASSIGN(const std::uint32_t ability,
                      id(state, keys, controller, keys.element(abilities, j)));
      // The set drops a repeated pair, so an item bound twice to the same ability yields one
      // entry.
      bindings.emplace(item, ability);
    }
  }
  return bindings;
}

}  // namespace vesk
