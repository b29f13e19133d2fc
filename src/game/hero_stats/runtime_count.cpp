// Runtime counts: amounts per stack of a modifier or per count held in a
// replay field of the owning ability instance. Nothing is guessed: a count
// that cannot be read exactly refuses the value.
#include <cmath>

#include "game/catalog/catalog_number.hpp"
#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/resolver.hpp"
#include "support/try.hpp"

namespace vesk {

using catalog_value::member;
using catalog_value::text;
using support::JsonValue;

// Accepts only finite, nonnegative whole numbers: 3.0 passes, while 2.5, -1 or NaN fail with the
// field name in the message.
Calculated checked_runtime_count(double count, std::string_view field) {
  if (!std::isfinite(count) || count < 0.0 || count != std::trunc(count)) {
    return fail("invalid runtime count " + std::string(field));
  }
  return count;
}

// Reads a raw count either from a replay field of the owning ability or from the modifier entry's
// stack count, then divides it by the optional catalog divisor; for example, 6 stacks with divisor
// 4 give 1.5.
Calculated Resolver::runtime_count(std::optional<std::uint32_t> owner,
                                   const CModifierTableEntry& entry, const JsonValue& declaration) {
  std::optional<std::string_view> field;
  std::optional<std::string_view> source;
  // A bare string declaration names an ability field; an object may choose its source, and it has
  // none if "source" is missing.
  if (declaration.is_string()) {
    field = declaration.as_string();
    source = "ability";
  } else if (declaration.is_object()) {
    field = text(declaration, "field");
    source = text(declaration, "source");
  }
  if (!field || field->empty()) return fail("invalid catalog runtime count field");

  double count = 0.0;
  if (source == "ability") {
    if (!owner) return fail("counter has no owning ability");
    const tarvel::Entity* ability =
        entry.ability() ? live_entity(state, *entry.ability()) : nullptr;
    if (ability == nullptr) return fail("counter has no owning ability entity");
    // The live ability must be the catalog owner itself, so a count is never read from another
    // ability's field.
    VESK_TRY_ASSIGN(const std::uint32_t subclass, id(state, keys, *ability, "m_nSubclassID"));
    if (subclass != *owner) return fail("counter ability does not match the catalog owner");
    VESK_TRY_ASSIGN(count, required(state, keys, *ability, *field));
  } else if (source == "modifier") {
    if (*field != "stack_count") return fail("unsupported modifier counter field");
    if (!entry.stack_count()) return fail("modifier counter is missing");
    count = *entry.stack_count();
  } else {
    return fail("unsupported catalog runtime count source");
  }

  double divisor = 1.0;
  // A divisor that is present but not a number, zero or negative refuses the value; an absent
  // divisor leaves the count as it is.
  if (const JsonValue* given = declaration.is_object() ? declaration.find("divisor") : nullptr) {
    const auto number = catalog::number(*given);
    if (!number || !(*number > 0.0)) return fail("invalid catalog runtime count divisor");
    divisor = *number;
  }
  // The count is checked before division, so a fractional result can only come from the divisor.
  VESK_TRY(checked_runtime_count(count, *field));
  const double result = count / divisor;
  if (!std::isfinite(result)) return fail("nonfinite normalized runtime count");
  return result;
}

}  // namespace vesk
