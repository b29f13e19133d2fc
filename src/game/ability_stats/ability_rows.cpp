/*
 * Computes one player's ability stat rows. targets picks which owned abilities and bought items
 * get rows, using the signature bindings and the query's filters. For each target and stat,
 * target_rows checks every effect of that stat against the effect's scope to see whether it
 * reaches the target, gathers notes and optional contributions, and compounds the counted
 * percentages with combine. fallback_rows writes unresolved rows when the player's inputs could
 * not be collected. A Charges object caches a target's charge lookup, so it is shared by all the
 * stats of that target.
 */
#include "game/ability_stats/ability_rows.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "game/catalog/catalog_number.hpp"
#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/readers.hpp"
#include "support/stable_sort.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

using catalog_value::at;
using catalog_value::member;
using catalog_value::text;
using support::JsonMember;
using support::JsonValue;

using Notes = std::set<std::string, std::less<>>;

// An item whose cooldown is not scaled by item cooldown reduction at all.
bool item_cooldown_disabled(const Record& item) {
  // Only a boolean true at the end of this path counts; a missing key or a value of any other kind
  // leaves the item's cooldown scaled.
  const JsonValue& disabled =
      at(item.definition, {"m_mapAbilityProperties", "AbilityCooldown", "m_subclassScaleFunction",
                           "$value", "m_bFunctionDisabled"});
  return disabled.is_bool() && disabled.as_bool();
}

// Cooldown reduction never applies to items, and item cooldown reduction applies only to items
// whose cooldown scaling is not disabled.
bool not_applicable(const AbilityTarget& target, AbilityStat stat) {
  switch (stat.code()) {
    case AbilityStat::cooldown_reduction:
      return target.item;
    case AbilityStat::item_cooldown_reduction:
      return !target.item || item_cooldown_disabled(*target.record);
    default:
      return false;
  }
}

std::string player_text(const Resolver& r) {
  return r.steam_id ? std::to_string(*r.steam_id) : "without a Steam ID";
}

// Notes is an ordered set, so the notes come out sorted with duplicates merged, for example {"b",
// "a", "a"} becomes "a; b".
std::string joined(const Notes& notes) {
  std::string out;
  for (const std::string& note : notes) {
    if (!out.empty()) out += "; ";
    out += note;
  }
  return out;
}

// Whether the target has charges, asked at most once per target: the
// ability entity's maximum in current mode when the replay shows one, else
// the catalog's "AbilityCharges" evaluated for the player.
class Charges {
 public:
  explicit Charges(const Record& target) : target_(target) {}

  // The first outcome, success or error, is cached in known_. Later calls return the same
  // reference without looking again.
  const std::expected<bool, CalculationError>& get(Resolver& r) {
    if (!known_) known_ = find(r);
    return *known_;
  }

 private:
  std::expected<bool, CalculationError> find(Resolver& r) const {
    // Only current mode looks at the live entity. A failed lookup, a null entity or a missing
    // maximum all fall to the catalog.
    if (r.mode == StatMode::current) {
      // A failed lookup falls through to the catalog.
      const auto entity = r.owned_ability(target_.ability_id);
      if (entity && *entity != nullptr) {
        if (const auto most = field(r.state, r.keys, **entity, "m_iMaxAbilityCharges")) {
          // A maximum of 0 counts as having no charges.
          return *most > 0;
        }
      }
    }
    // Builds an effect-shaped object with an empty stat name from the catalog's "AbilityCharges"
    // string, and has the resolver evaluate it for the player. A string that is not a number
    // becomes a null value.
    const auto number = catalog::number(
        at(target_.definition, {"m_mapAbilityProperties", "AbilityCharges", "m_strValue"}));
    std::vector<JsonMember> members;
    members.push_back({.key = "stat", .value = JsonValue::string("")});
    members.push_back({.key = "property_name", .value = JsonValue::string("AbilityCharges")});
    members.push_back(
        {.key = "value", .value = number ? JsonValue::floating(*number) : JsonValue::null()});
    members.push_back(
        {.key = "definition_path", .value = JsonValue::string(target_.definition_path)});
    const JsonValue value = JsonValue::object(std::move(members));
    // An evaluation error becomes the result of find, and so the cached outcome for every stat of
    // this target.
    VESK_TRY_ASSIGN(const double charges, r.effect(value, target_, nullptr));
    return charges > 0;
  }

  // A reference, so the record must outlive this Charges object.
  const Record& target_;
  std::optional<std::expected<bool, CalculationError>> known_;
};

// Percentages compounded in order: each applies to what the earlier ones
// left, acc + (1 - acc / 100) * x. None gives 0.
std::expected<double, std::string_view> combine(std::span<const double> values) {
  // For example, 20 then 50 gives acc = 20, then left = 0.8 and acc = 20 + 0.8 * 50 = 60. Values
  // above 100 and non-finite values are refused; negative values are not checked.
  double acc = 0.0;
  for (const double x : values) {
    if (!std::isfinite(x) || x > 100.0) return std::unexpected("invalid ability percentage");
    const double left = 1.0 - acc / 100.0;
    acc = acc + left * x;
    if (!std::isfinite(acc)) return std::unexpected("ability percentage overflow");
  }
  return acc;
}

AbilityStatRow row_of(const Resolver& r, const AbilityStatQuery& query, std::uint32_t ability_id,
                      std::optional<std::string> name, AbilityStat stat) {
  // Every row starts unresolved with no value, and callers then set the status.
  return AbilityStatRow{
      .mode = query.mode,
      .tick = r.state.tick,
      .steam_id = r.steam_id,
      .hero_id = r.hero_id,
      .ability_id = ability_id,
      .ability_name = std::move(name),
      .stat = stat,
      .value = std::nullopt,
      .status = "unresolved",
      .diagnostic = std::nullopt,
  };
}

}  // namespace

std::map<std::uint32_t, bool> signature_bindings(const StatCatalog& catalog, const Record* hero) {
  std::map<std::uint32_t, bool> out;
  // A null hero gives an empty map.
  if (hero == nullptr) return out;
  catalog_value::for_each_member(member(hero->definition, "m_mapBoundAbilities"),
                                 [&](std::string_view key, const JsonValue& value) {
                                   if (!key.starts_with("ESlot_Signature_")) return;
                                   const auto name = text(value);
                                   if (!name) return;
                                   const auto found = catalog.ability_ids.find(std::string(*name));
                                   if (found == catalog.ability_ids.end()) return;
                                   // "ESlot_Signature_4" marks the ultimate and any other
                                   // signature slot gives false. When two slots name the same
                                   // ability, the slot visited later sets the flag.
                                   out[found->second] = key == "ESlot_Signature_4";
                                 });
  return out;
}

bool is_item(const Record& ability) {
  return ability.definition.is_object() &&
         text(ability.definition, "m_eAbilityType") == "EAbilityType_Item";
}

std::vector<AbilityTarget> targets(const PlayerInputs& inputs,
                                   const std::map<std::uint32_t, bool>& signatures,
                                   const AbilityStatQuery& query) {
  std::vector<AbilityTarget> out;
  std::set<std::uint32_t> seen;
  const auto consider = [&](const Record* record) {
    // Records without an id are skipped. An ability both owned and bought is kept once, with its
    // record from `abilities`, which are visited first.
    if (!record->ability_id || !seen.insert(*record->ability_id).second) return;
    const std::uint32_t id = *record->ability_id;
    const auto signature = signatures.find(id);
    const bool item = is_item(*record);
    // An explicit ability filter replaces both the signature rule and include_items. Listed ids
    // that the player does not own get no target.
    const bool wanted = query.abilities
                            ? std::ranges::find(*query.abilities, id) != query.abilities->end()
                            : signature != signatures.end() || (query.include_items && item);
    if (!wanted) return;
    out.push_back(AbilityTarget{
        .record = record,
        .ultimate = signature != signatures.end() && signature->second,
        .item = item,
    });
  };
  for (const Record* record : inputs.abilities) consider(record);
  // The owned abilities leave out what was bought, yet bought items are the
  // items a player has: they are targets too.
  for (const Record* record : inputs.items) consider(record);
  // The ids are unique at this point, so the result is in strictly ascending id order.
  support::stable_sort(out, [](const AbilityTarget& a, const AbilityTarget& b) {
    return *a.record->ability_id < *b.record->ability_id;
  });
  return out;
}

std::expected<void, CalculationError> target_rows(Resolver& r, const AbilityTarget& target,
                                                  const PlayerEffects& effects,
                                                  const Notes& player_notes,
                                                  const AbilityStatQuery& query,
                                                  AbilityStatResult& result) {
  const Record& record = *target.record;
  const std::uint32_t id = record.ability_id.value_or(0);
  // One Charges object per target, so any charge lookup happens at most once for all the stats.
  Charges charges(record);
  std::vector<double> included;
  for (const AbilityStat stat : query.stats) {
    AbilityStatRow row = row_of(r, query, id, shown_ability_name(&record), stat);
    if (not_applicable(target, stat)) {
      row.status = "not_applicable";
      result.rows.push_back(std::move(row));
      continue;
    }
    Notes notes;
    included.clear();
    std::optional<std::string> error;
    // When the effects failed, every applicable row gets this error, and the loop below runs over
    // an empty span.
    if (!effects) error = effects.error().to_string();
    for (const Effect& effect :
         effects ? std::span<const Effect>(*effects) : std::span<const Effect>()) {
      if (effect.stat != stat) continue;
      bool reaches = false;
      std::optional<std::string> failure;
      // An effect never reaches an ability listed in its replaced_abilities, whatever its scope.
      if (!effect.replaced_abilities.contains(id)) {
        switch (effect.scope) {
          case Scope::global:
            reaches = true;
            break;
          case Scope::imbued:
            reaches = effect.imbued_abilities.contains(id);
            break;
          case Scope::charged: {
            const auto& has = charges.get(r);
            if (has) {
              reaches = *has;
            } else {
              failure = has.error().to_string();
            }
            break;
          }
          case Scope::ultimate:
            reaches = target.ultimate;
            break;
          case Scope::next_cast:
            break;
          case Scope::unknown:
            failure = "unsupported catalog apply filter";
            break;
        }
      }
      // An effect meant for other abilities says nothing about this one; a
      // next-cast bonus is shown (never counted) since it may apply later.
      if (!failure && !reaches && effect.scope != Scope::next_cast) continue;
      // Only active effects are counted; an effect in any other state can still appear as a
      // contribution with included false.
      const bool counted = !failure && reaches && effect.state == EffectState::active;
      if (failure) error = std::move(failure);
      // A failed effect sets the error to its diagnostic, or to an empty text if it has none. Each
      // later error replaces the earlier one, so the last error wins.
      if (effect.failed) error = effect.diagnostic.value_or("");
      // The diagnostics of inactive effects are left out of the notes.
      if (effect.diagnostic && effect.state != EffectState::inactive) {
        notes.insert(effect.source + ": " + *effect.diagnostic);
      }
      if (effect.state == EffectState::unresolved) {
        notes.insert(effect.source + ": unresolved contribution");
      }
      // A counted effect with no value adds nothing to the sum.
      if (counted && effect.value) included.push_back(*effect.value);
      if (query.explain) {
        result.contributions.push_back(AbilityContribution{
            .mode = query.mode,
            .tick = r.state.tick,
            .steam_id = r.steam_id,
            .hero_id = r.hero_id,
            .ability_id = id,
            .stat = stat,
            .value = effect.value,
            .source = effect.source,
            .source_ability_id = effect.source_ability_id,
            .property_name = effect.property_name,
            .definition_path = effect.definition_path,
            .modifier_serial = effect.modifier_serial,
            .scope = effect.scope,
            .state = effect.state,
            .included = counted,
            .diagnostic = effect.diagnostic,
        });
      }
    }
    // The player's notes go on every row, errored or not. This means that with any player note, no
    // row can be "calculated".
    notes.insert(player_notes.begin(), player_notes.end());
    std::optional<double> value;
    if (!error) {
      // combine runs only when no error was recorded for this stat.
      const auto combined = combine(included);
      if (combined) {
        value = *combined;
      } else {
        error = std::string(combined.error());
      }
    }
    if (error) {
      std::string message = "tick " + std::to_string(r.state.tick) + " player " + player_text(r) +
                            " ability " + std::to_string(id) + " " + std::string(stat.name()) +
                            ": " + *error;
      // In strict mode the first error ends the whole call, but rows already appended to `result`
      // stay there.
      if (query.strict) return fail(std::move(message));
      notes.insert(std::move(message));
      row.status = "unresolved";
    } else {
      row.value = value;
      // Any note at all, including the player's own, makes a row with a value "partial".
      row.status = notes.empty() ? "calculated" : "partial";
    }
    if (!notes.empty()) row.diagnostic = joined(notes);
    result.rows.push_back(std::move(row));
  }
  return {};
}

std::expected<void, CalculationError> fallback_rows(const Resolver& r,
                                                    const CalculationError& collection,
                                                    const AbilityStatQuery& query,
                                                    AbilityStatResult& result) {
  const auto hero = r.catalog.heroes.find(r.hero_id);
  if (hero == r.catalog.heroes.end()) return fail("missing hero " + std::to_string(r.hero_id));
  std::set<std::uint32_t> ids;
  if (query.abilities) {
    ids.insert(query.abilities->begin(), query.abilities->end());
  } else {
    // Only the ids are used here; the ultimate flag is dropped.
    for (const auto& [id, ultimate] : signature_bindings(r.catalog, &hero->second)) ids.insert(id);
  }
  const std::string diagnostic = collection.to_string();
  for (const std::uint32_t id : ids) {
    const auto record = r.catalog.abilities.find(id);
    const std::optional<std::string> name =
        record == r.catalog.abilities.end() ? std::nullopt : shown_ability_name(&record->second);
    for (const AbilityStat stat : query.stats) {
      AbilityStatRow row = row_of(r, query, id, name, stat);
      // The status stays "unresolved", as set by row_of.
      row.diagnostic = diagnostic;
      result.rows.push_back(std::move(row));
    }
  }
  return {};
}

}  // namespace vesk
