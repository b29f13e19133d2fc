/*
 * Checks on catalog records: intrinsic-modifier membership is a pure text match on definition
 * paths, and property upgrades are found by walking the definition's JSON.
 */
#include "game/catalog/record.hpp"

#include <limits>

namespace vesk {

namespace {

// An optional "+", one or more ASCII digits, value within u64.
bool is_u64_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests whether value * 10 + digit > kMax without overflowing. With value 1844674407370955161,
    // digit 5 passes because the result is exactly 2^64 - 1, and digit 6 fails.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

bool is_intrinsic_path(std::string_view path, std::string_view owner_path) {
  constexpr std::string_view kInfix = "/m_AutoIntrinsicModifiers/";
  // An empty owner path matches any path that begins with the infix itself.
  if (!path.starts_with(owner_path)) return false;
  path.remove_prefix(owner_path.size());
  if (!path.starts_with(kInfix)) return false;
  path.remove_prefix(kInfix.size());
  // The index must not be empty, so a path that ends right after "/m_AutoIntrinsicModifiers/" is
  // rejected.
  return is_u64_decimal(path);
}

bool Record::is_intrinsic_modifier_of(const Record& owner) const {
  return is_intrinsic_path(definition_path, owner.definition_path);
}

bool Record::upgrades_property(std::string_view property) const {
  const support::JsonValue* upgrades = definition.find("m_vecAbilityUpgrades");
  if (upgrades == nullptr || !upgrades->is_array()) return false;
  for (const support::JsonValue& upgrade : upgrades->items()) {
    const support::JsonValue* props = upgrade.find("m_vecPropertyUpgrades");
    if (props == nullptr || !props->is_array()) continue;
    for (const support::JsonValue& prop : props->items()) {
      const support::JsonValue* name = prop.find("m_strPropertyName");
      if (name != nullptr && name->is_string() && name->as_string() == property) return true;
    }
  }
  return false;
}

}  // namespace vesk
