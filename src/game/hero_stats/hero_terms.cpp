// Terms read from the hero's game data: standard level-up increments, shop
// purchase bonuses, and the one hero value taken straight from the replay.
#include <cmath>
#include <limits>

#include "game/catalog/catalog_number.hpp"
#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/resolver.hpp"
#include "support/try.hpp"

namespace vesk {

using catalog_value::at;
using catalog_value::join;
using catalog_value::member;
using catalog_value::text;
using support::JsonValue;

namespace {

// Returned for a missing price table, an out-of-range tier and an invalid or negative price alike,
// so all three share one message.
constexpr std::string_view kMissingPrices =
    "missing catalog item prices in misc.json; rebuild vesk-data with generic_data.vdata, then "
    "run `vesk get VERSION --force`";

// The tier of "EModTier_{n}" (an optional "+", digits, within u64).
std::optional<std::uint64_t> item_tier(const Record& item) {
  auto tier = text(item.definition, "m_iItemTier");
  constexpr std::string_view kPrefix = "EModTier_";
  // Examples: "EModTier_3" and "EModTier_+3" both give 3, while "EModTier_", "EModTier_+" and
  // "EModTier_3a" give nullopt.
  if (!tier || !tier->starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = tier->substr(kPrefix.size());
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // The bound is tested before multiplying, so value * 10 + digit never exceeds the u64 maximum;
    // a longer number returns nullopt instead of wrapping.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Whether a spend-mode slot's bonus applies to `key`.
bool slot_applies(const JsonValue& hero, std::string_view slot, std::string_view key) {
  const JsonValue& list = at(hero, {"m_mapPurchaseBonuses", slot});
  // When the hero lists purchase bonuses for the slot, only their m_ValueType entries decide.
  // Otherwise a fixed default applies: the Tech slot covers tech power and the WeaponMod slot
  // covers weapon damage increase.
  if (list.is_array()) {
    for (const JsonValue& element : list.items()) {
      if (text(element, "m_ValueType") == key) return true;
    }
    return false;
  }
  return (slot == "EItemSlotType_Tech" && key == "MODIFIER_VALUE_TECH_POWER") ||
         (slot == "EItemSlotType_WeaponMod" && key == "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE");
}

// The bonus of the largest threshold within `spent` (the first of equal
// ones), 0 when none is; every element is checked.
Calculated threshold_bonus(const JsonValue& table, double spent) {
  if (!table.is_array()) return fail("invalid purchase-bonus table");
  std::optional<double> chosen;
  double bonus = 0.0;
  for (const JsonValue& element : table.items()) {
    const auto threshold = catalog::number(member(element, "nGoldThreshold"));
    // Every element is validated even after a match, so one bad element anywhere fails the whole
    // table.
    if (!threshold || *threshold < 0.0) return fail("invalid purchase-bonus threshold");
    const auto b = catalog::number(member(element, "flBonus"));
    if (!b) return fail("invalid purchase bonus");
    // The strict > keeps the first of equal thresholds. Example: with thresholds 0, 800, 800 and
    // 3200 and 1000 spent, the first 800 is chosen and its bonus returned.
    if (*threshold <= spent && (!chosen || *threshold > *chosen)) {
      chosen = *threshold;
      bonus = *b;
    }
  }
  // Stays 0 when every threshold is above spent or the table is empty.
  return bonus;
}

}  // namespace

// The gold spent on items of one shop slot, each price recorded.
Calculated Resolver::gold_spent(const PlayerInputs& inputs, std::string_view slot,
                                std::string_view input) {
  double spent = 0.0;
  const JsonValue& prices = member(catalog.generic_data, "m_nItemPricePerTier");
  for (const Record* item : inputs.items) {
    // Items of another slot, and items with no slot type, are skipped.
    if (text(item->definition, "m_eItemSlotType") != slot) continue;
    const auto tier = item_tier(*item);
    if (!tier) return fail("missing item tier for " + item->record_key);
    // The tier is used as an index into the price array, so it must be below the array's length.
    if (!prices.is_array() || *tier >= prices.items().size())
      return fail(std::string(kMissingPrices));
    const auto price = catalog::number(prices.items()[*tier]);
    if (!price || *price < 0.0) return fail(std::string(kMissingPrices));
    // Each price is recorded as a purchase_cost contribution keyed by the item, and the value
    // record_with returns is added to the total.
    spent += record_with(input, "purchase_cost", item->record_key, *price, [&] {
      return "generic_data.vdata#/m_nItemPricePerTier/" + std::to_string(*tier);
    });
  }
  return spent;
}

Calculated Resolver::level_bonus(const PlayerInputs& inputs, std::string_view key,
                                 std::string_view input, std::string_view kind) {
  if (!inputs.level) return fail("missing replay hero level");
  const double level = *inputs.level;
  // The level must be a whole, non-negative number, so 3.5 or -1 refuse.
  if (!std::isfinite(level) || level < 0.0 || level != std::trunc(level)) {
    return fail("invalid replay hero level");
  }
  const Record& hero = *inputs.hero;
  const JsonValue& levels = member(hero.definition, "m_mapLevelInfo");
  if (!levels.is_object()) return fail("missing hero level definitions");
  double count = 0.0;
  // Counts level entries whose decimal name is at or below the level and that use the standard
  // upgrade; names that don't parse are skipped. Example: at level 5, entries 1 to 8 with all but
  // 3 standard give a count of 4.
  catalog_value::for_each_member(levels, [&](std::string_view name, const JsonValue& info) {
    const auto k = catalog::parse_decimal(name);
    const JsonValue& standard = member(info, "m_bUseStandardUpgrade");
    if (k && *k <= level && standard.is_bool() && standard.as_bool()) {
      count += 1.0;
    }
  });
  double per = 0.0;
  const JsonValue& upgrades = member(hero.definition, "m_mapStandardLevelUpUpgrades");
  // A hero with no increment for key contributes 0 rather than an error, while an increment that
  // is present but not a number refuses.
  if (const JsonValue* increment = upgrades.is_object() ? upgrades.find(key) : nullptr) {
    const auto number = catalog::number(*increment);
    if (!number) return fail("invalid hero vesk bonus");
    per = *number;
  }
  // Records per * count, for example 2.5 * 4 = 10, under the hero's record key.
  return record_with(input, kind, hero.record_key, per * count, [&] {
    return join(hero.definition_path, "/m_mapStandardLevelUpUpgrades/", key);
  });
}

Calculated Resolver::purchase_bonus(const PlayerInputs& inputs, std::string_view key,
                                    std::string_view input, std::string_view kind) {
  const Record& hero = *inputs.hero;
  const JsonValue& cost_bonuses = member(hero.definition, "m_MapModCostBonuses");
  double total = 0.0;

  // When the cost-bonus map exists, it decides alone: each applicable slot's gold spent picks a
  // threshold bonus, and the per-item scheme below is not used.
  if (cost_bonuses.is_object()) {
    // An error returned by the callback for one slot is passed up by VESK_TRY and fails the whole
    // bonus.
    VESK_TRY(catalog_value::for_each_member(
        cost_bonuses,
        [&](std::string_view slot,
            const JsonValue& table) -> std::expected<void, CalculationError> {
          if (!slot_applies(hero.definition, slot, key)) return {};
          VESK_TRY_ASSIGN(const double spent, gold_spent(inputs, slot, input));
          VESK_TRY_ASSIGN(const double bonus, threshold_bonus(table, spent));
          total += record_with(input, kind, hero.record_key, bonus, [&] {
            return join(hero.definition_path, "/m_MapModCostBonuses/", slot);
          });
          return {};
        }));
    return total;
  }

  // Otherwise, each owned item adds the m_strValue of every entry in its slot's
  // m_mapPurchaseBonuses whose value type is key and whose m_nTier equals the item's tier.
  for (const Record* item : inputs.items) {
    const auto slot = text(item->definition, "m_eItemSlotType");
    if (!slot) continue;
    // The tier is looked up here but required only once an entry for key is found, so an item with
    // no tier fails only when such an entry exists.
    const auto tier = item_tier(*item);
    const JsonValue& list = at(hero.definition, {"m_mapPurchaseBonuses", *slot});
    if (!list.is_array()) continue;
    for (const JsonValue& element : list.items()) {
      if (text(element, "m_ValueType") != key) continue;
      if (!tier) return fail("missing item tier for " + item->record_key);
      if (catalog_value::non_negative_integer(member(element, "m_nTier")) != *tier) continue;
      const auto value = catalog::number(member(element, "m_strValue"));
      if (!value) return fail("invalid purchase bonus");
      total += record_with(input, kind, item->record_key, *value, [&] {
        return join(hero.definition_path, "/m_mapPurchaseBonuses/", *slot);
      });
    }
  }
  return total;
}

Calculated Resolver::gravity_scale() {
  // In baseline mode this stat is refused outright, since only the current pawn value exists.
  if (mode == StatMode::baseline) {
    return fail(
        "baseline gravity scale is unavailable: the replay records only the current pawn value");
  }
  const tarvel::Entity* pawn = hero_pawn(state, keys, controller);
  if (pawn == nullptr) return fail("player has no current pawn");
  VESK_TRY_ASSIGN(const double g, required(state, keys, *pawn, "m_flGravityScale"));
  // Recorded before the range check, so an invalid value still produces a contribution record
  // before the refusal.
  record("gravity_scale", "base", "replay/player_pawn", g, "m_flGravityScale");
  // Zero is accepted; only a negative or non-finite value refuses.
  if (!std::isfinite(g) || g < 0.0) return fail("invalid recorded gravity scale");
  return g;
}

}  // namespace vesk
