// PlayerInputs: what the replay says about one player at one tick, as the
// hero-stat terms read it. It borrows catalog records and modifier-table
// entries (the catalog outlives the pass; the modifier state is not updated
// before the player is done) and owns only its lists.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/catalog/record.hpp"
#include "game/catalog/stat_catalog.hpp"
#include "game/hero_stats/calculation_error.hpp"
#include "game/hero_stats/readers.hpp"
#include "game/hero_stats/stat.hpp"
#include "game/modifiers/modifier_state.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

// One element of the controller's stat-viewer values.
struct StatViewerValue {
  std::optional<std::uint32_t> value_type;  // "m_eValType"
  double value = 0.0;                       // "m_flValue"
  std::uint32_t source_modifier_id = 0;     // "m_SourceModifierID"
};

struct PlayerInputs {
  // "m_PlayerDataGlobal.m_iLevel"; absent when missing or not a finite number.
  std::optional<double> level;
  // Bought items in element order, repeats kept.
  std::vector<const Record*> items;
  // Owned abilities of the hero pawn in element order, without repeats and
  // without bought items.
  std::vector<const Record*> abilities;
  // Effective modifier-table entries on the hero pawn, by serial number
  // (entries without one first).
  std::vector<const CModifierTableEntry*> modifiers;
  std::vector<StatViewerValue> stat_viewer_values;
  const Record* hero = nullptr;
  const Record* primary_weapon = nullptr;

  // Everything the replay says about the player of `controller` with hero
  // `hero_id`; the first failure ends it. Messages: "missing hero {}", "hero
  // has no primary weapon definition", "missing primary weapon {}", "player
  // has no current pawn", "invalid vector length for {}", "invalid ID in {}",
  // "missing item {}", "missing owned ability {}", and the readers' own.
  static std::expected<PlayerInputs, CalculationError> collect(
      const tarvel::ParserState& state, const StatCatalog& catalog, FieldKeyCache& keys,
      const tarvel::Entity& controller, std::int64_t hero_id,
      const EffectiveModifierState& modifiers);

  // Baseline keeps only the untimed intrinsic modifiers of owned abilities
  // that the player cast on itself; the notes say what it left out for want
  // of a known role. Current changes nothing.
  std::set<std::string, std::less<>> select_mode(const StatCatalog& catalog, StatMode mode);
};

}  // namespace vesk
