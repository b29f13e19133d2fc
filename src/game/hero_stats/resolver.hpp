// Resolver: the evaluation context of one player's hero statistics at one
// tick, and the terms that read catalog values against the replay.
//
// It borrows the tick's state, the catalog, the player's controller, the
// pass's contribution list and field-key cache; the three note collections
// (ignored modifiers, inferred activations, unmapped inputs) collect what the
// catalog or the replay cannot settle without being wrong: they make a row
// partial and let its value stand. Every message made here is an Invalid
// CalculationError; errors of the readers and of the terms a term calls pass
// through unchanged, and what was recorded or noted before an error stays.
//
// record() appends a Contribution only with `explain` on; the terms call it
// unconditionally, and texts it would copy are built only when it keeps them.
//
// The operations by concern:
//   visit.cpp            visit_values (stat-viewer, ability and modifier steps)
//   totals.cpp           total_and_count, bound_total, reduction,
//                        movement_percent
//   spirit.cpp           spirit, hero_base, spirit_scaled_bonus
//   fire_rate.cpp, weapon_damage.cpp
//   effect.cpp           effect, upgrades, corruption_diagnostic,
//                        speed_property_number
//   runtime_count.cpp    runtime_count, checked_runtime_count
//   modifier_lookup.cpp  modifier, recorded_stat, recorded_source,
//                        infer_binding, unbound_property, missing_intrinsics,
//                        owned_ability, empty_declaration, apply_filter, scope
//   hero_terms.cpp       level_bonus, purchase_bonus, gravity_scale
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "game/catalog/record.hpp"
#include "game/catalog/stat_catalog.hpp"
#include "game/hero_stats/inputs.hpp"
#include "game/hero_stats/readers.hpp"
#include "game/hero_stats/stat.hpp"
#include "game/modifiers/modifier_state.hpp"
#include "support/json/json_value.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

// One input value a term used, as the explanation trail lists it.
struct Contribution {
  StatMode mode = StatMode::current;
  std::int32_t tick = 0;
  std::optional<std::uint64_t> steam_id;
  std::int64_t hero_id = 0;
  HeroStat stat = HeroStat::clip_size;
  std::string input;
  std::string kind;
  double value = 0.0;
  std::string source;
  std::string definition_path;
  std::optional<std::uint32_t> modifier_serial;

  friend bool operator==(const Contribution&, const Contribution&) = default;
};

// "post_multiplier_flat" for a MODIFIER_VALUE_TECH_POWER value whose
// "calculation_stage" is "post_multiplier"; otherwise `kind`.
std::string_view contribution_kind(std::string_view kind, const support::JsonValue& value);

// The value's "definition_path" text, else the record's definition path.
std::string_view definition_path_of(const support::JsonValue& value, const Record& record);

// The scope of a catalog value's apply filter.
enum class Scope : std::uint8_t {
  global = 0,
  imbued = 1,
  charged = 2,
  ultimate = 3,
  next_cast = 4,
  unknown = 5,
};
std::string_view scope_name(Scope scope);

// none, "" and "EApplyFilter_None" -> global; "EApplyFilter_OnlyIfImbued" ->
// imbued; "EApplyFilter_OnlyIfHasCharges" -> charged; any other text unknown.
Scope scope(std::optional<std::string_view> filter);

// The value's own "apply_filter", else the owning ability property's
// "m_eApplyFilter"; texts only.
std::optional<std::string_view> apply_filter(const StatCatalog& catalog, const Record& record,
                                             const support::JsonValue& value);

// Whether an "ability_property" value declares nothing at all.
bool empty_declaration(const Record& record, const support::JsonValue& value);

// A finite catalog number; for the two speed stats also a text "{x} m" in
// metres, given back in game units.
std::optional<double> speed_property_number(const support::JsonValue& value, std::string_view stat);
bool is_speed_stat(std::string_view stat);

// A whole, finite, non-negative count, else "invalid runtime count {field}".
Calculated checked_runtime_count(double count, std::string_view field);

// The two modifier ids that are never looked up.
bool is_ignored_modifier(std::uint32_t id);

// Whether a modifier record belongs to a misc record whose definition marks a
// permanent pickup (its values are no modifier effects).
bool is_permanent_pickup(const StatCatalog& catalog, const Record& record);

// Entry members that the replay holds as signed 32-bit numbers but that name
// u32 ids.
inline std::optional<std::uint32_t> as_id(std::optional<std::int32_t> v) {
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// One value a visit accepted, as its fold receives it. Stat-viewer values
// have no catalog value, record or entry; their source and path are filled
// only with `explain` on.
struct VisitedValue {
  double amount = 0.0;
  const support::JsonValue* value = nullptr;
  const Record* record = nullptr;
  const CModifierTableEntry* entry = nullptr;
  std::string_view source;
  std::string_view definition_path;
  std::optional<std::uint32_t> modifier_serial;
};

// Which parts of the value visit run, and how.
struct VisitSwitches {
  enum class Abilities : std::uint8_t { off, total, bound };
  enum class Owner : std::uint8_t { inherit, binding_check, binding_check_exempt_intrinsic, none };
  bool stat_viewer = true;
  Abilities abilities = Abilities::total;
  Owner owner = Owner::inherit;
  bool caster_upgrades = false;
};

using FoldResult = std::expected<void, CalculationError>;

// A fold by reference, called once per accepted value; no allocation.
class Fold {
 public:
  template <class F>
    requires(!std::same_as<std::remove_cv_t<F>, Fold>)
  Fold(F& f)  // implicit, so that a named lambda can be passed directly
      : object_(&f), call_([](void* o, const VisitedValue& v) -> FoldResult {
          return (*static_cast<F*>(o))(v);
        }) {}
  FoldResult operator()(const VisitedValue& v) const { return call_(object_, v); }

 private:
  void* object_;
  FoldResult (*call_)(void*, const VisitedValue&);
};

// The sum of a stat's amounts and the number of amounts that are not 0.
struct StatTotal {
  double sum = 0.0;
  std::uint64_t count = 0;
};

// Slide-distance bonus (compounded percentages) or bullet-evasion chances.
struct MovementPercent {
  double slide = 0.0;
  double evasion = 0.0;
  std::uint64_t evasion_count = 0;
};

class Resolver {
 public:
  Resolver(const tarvel::ParserState& state, const StatCatalog& catalog,
           const tarvel::Entity& controller, std::vector<Contribution>& contributions,
           FieldKeyCache& keys, std::int64_t hero_id, StatMode mode, bool explain,
           std::optional<double> game_time);

  std::optional<std::uint64_t> steam_id;
  std::optional<double> game_time;
  std::optional<double> match_start;
  const tarvel::ParserState& state;
  const StatCatalog& catalog;
  const tarvel::Entity& controller;
  std::vector<Contribution>& contributions;
  FieldKeyCache& keys;
  std::int64_t hero_id;
  std::map<std::uint32_t, std::string> ignored_modifiers;
  std::set<std::string, std::less<>> inferred_activation;
  std::set<std::string, std::less<>> unmapped_inputs;
  StatMode mode;
  bool explain;
  HeroStat stat = HeroStat::clip_size;

  // Appends a Contribution when `explain` is on; returns `value`.
  double record(std::string_view input, std::string_view kind, std::string_view source,
                double value, std::string_view definition_path,
                std::optional<std::uint32_t> modifier_serial = std::nullopt);
  // The same with a definition path that is built only when it is kept.
  template <class MakePath>
  double record_with(std::string_view input, std::string_view kind, std::string_view source,
                     double value, MakePath&& make_path,
                     std::optional<std::uint32_t> modifier_serial = std::nullopt) {
    if (explain) record(input, kind, source, value, make_path(), modifier_serial);
    return value;
  }

  // One catalog value as a finite number for this player.
  Calculated effect(const support::JsonValue& value, const Record& record,
                    const CModifierTableEntry* entry);
  // The upgrade bits bought for an ability (by the entry's caster when it has
  // a live one).
  std::expected<std::uint32_t, CalculationError> upgrades(const tarvel::Entity& controller,
                                                          const CModifierTableEntry* entry,
                                                          std::optional<std::uint32_t> ability_id);
  // The note for a bought item's corrupted upgrade of the value's property.
  std::expected<std::optional<std::string>, CalculationError> corruption_diagnostic(
      const support::JsonValue& value, std::optional<std::uint32_t> owner,
      const CModifierTableEntry* entry);

  // A value's runtime count at this entry, divided by its divisor.
  Calculated runtime_count(std::optional<std::uint32_t> owner, const CModifierTableEntry& entry,
                           const support::JsonValue& declaration);

  // The catalog record of an active modifier; a failed lookup is noted in
  // ignored_modifiers (first text per id) and gives null.
  const Record* modifier(std::uint32_t id, std::optional<std::uint32_t> owner);
  std::expected<std::optional<std::string_view>, CalculationError> recorded_stat(
      const StatViewerValue& value);
  std::string recorded_source(std::uint32_t modifier_id) const;
  void infer_binding(const support::JsonValue& value, const Record& ability,
                     const Record& modifier);
  std::expected<void, CalculationError> unbound_property(const Record& record,
                                                         std::string_view stat,
                                                         const CModifierTableEntry* entry);
  std::expected<void, CalculationError> missing_intrinsics(const PlayerInputs& inputs,
                                                           std::string_view stat);
  std::expected<const tarvel::Entity*, CalculationError> owned_ability(
      std::optional<std::uint32_t> owner);

  Calculated level_bonus(const PlayerInputs& inputs, std::string_view key, std::string_view input,
                         std::string_view kind);
  Calculated purchase_bonus(const PlayerInputs& inputs, std::string_view key,
                            std::string_view input, std::string_view kind);
  Calculated gravity_scale();

  // Hero starting value plus its spirit-scaled part; the spirit-scaled part
  // alone (0 without a scaling entry).
  Calculated hero_base(const PlayerInputs& inputs, std::string_view key, std::string_view input,
                       std::string_view kind);
  Calculated spirit_scaled_bonus(const PlayerInputs& inputs, std::string_view key,
                                 std::string_view input, std::string_view kind);
  // Spirit power at this tick.
  Calculated spirit(const PlayerInputs& inputs);

  // The walk over the stat-viewer values, owned-ability values and active
  // modifier values of one catalog stat; each accepted value goes to `fold`
  // and, once the fold accepts it, is recorded.
  std::expected<void, CalculationError> visit_values(std::string_view stat, std::string_view input,
                                                     std::string_view kind,
                                                     const PlayerInputs& inputs,
                                                     VisitSwitches switches, Fold fold);

  std::expected<StatTotal, CalculationError> total_and_count(std::string_view stat,
                                                             std::string_view input,
                                                             std::string_view kind,
                                                             const PlayerInputs& inputs);
  std::expected<StatTotal, CalculationError> bound_total(const PlayerInputs& inputs,
                                                         std::string_view stat,
                                                         std::string_view input,
                                                         std::string_view kind);
  // The resistance reductions of a stat compounded into one percentage.
  Calculated reduction(const PlayerInputs& inputs, std::string_view stat, std::string_view input);
  // slide_distance or bullet_evasion.
  std::expected<MovementPercent, CalculationError> movement_percent(const PlayerInputs& inputs,
                                                                    HeroStat which);

  // Net fire-rate change in percent, never below -50.
  Calculated fire_rate(const PlayerInputs& inputs);
  // Weapon-damage bonus in percent.
  Calculated weapon_damage(const PlayerInputs& inputs);

 private:
  std::expected<void, CalculationError> visit_stat_viewer(std::string_view stat,
                                                          std::string_view input,
                                                          std::string_view kind,
                                                          const PlayerInputs& inputs, Fold fold);
  std::expected<void, CalculationError> visit_abilities(std::string_view stat,
                                                        std::string_view input,
                                                        std::string_view kind,
                                                        const PlayerInputs& inputs,
                                                        VisitSwitches::Abilities form, Fold fold);
  std::expected<void, CalculationError> visit_modifiers(std::string_view stat,
                                                        std::string_view input,
                                                        std::string_view kind,
                                                        const PlayerInputs& inputs,
                                                        VisitSwitches switches, Fold fold);
  // Folds a catalog value and records it when the fold accepts it.
  std::expected<void, CalculationError> fold_value(const VisitedValue& v, std::string_view input,
                                                   std::string_view kind, Fold fold);
  Calculated gold_spent(const PlayerInputs& inputs, std::string_view slot, std::string_view input);
};

}  // namespace vesk
