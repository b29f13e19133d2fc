/*
 * Reads replay fields for the hero-stat terms. FieldKeyCache::key maps an entity's class name to
 * its serializer and memoizes each resolved field key; every reader goes through it before asking
 * the entity for a value. field converts a value through numeric and drops non-finite results, and
 * required turns that absence into an error. id and vector_length add range checks on top of
 * required, while the pawn, Steam id and match-start readers combine keys with slot lookups in the
 * state.
 */
#include "game/hero_stats/readers.hpp"

#include <cmath>

#include "support/try.hpp"

namespace vesk {

std::optional<tarvel::FieldKey> FieldKeyCache::key(const tarvel::ParserState& state,
                                                   const tarvel::Entity& entity,
                                                   std::string_view name) {
  // An entity without a class name, or whose class has no serializer or a null one, gets no key
  // and nothing is cached, so the lookup repeats on each later call.
  if (!entity.class_name) return std::nullopt;
  const auto& by_name = state.serializers.by_name();
  const auto serializer = by_name.find(*entity.class_name);
  if (serializer == by_name.end() || !serializer->second) return std::nullopt;
  const tarvel::Serializer* s = serializer->second.get();
  // Finding by KeyView builds no std::string on a hit; the transparent Hash and Equal make this
  // mixed-type lookup work.
  if (auto it = keys_.find(KeyView{s, name}); it != keys_.end()) return it->second.key;
  const std::optional<tarvel::FieldKey> resolved = s->resolve_field_key(name);
  // An empty resolution is cached as well, so a name the class lacks is not resolved again on
  // later reads.
  keys_.emplace(Key{s, std::string(name)}, Resolved{serializer->second, resolved});
  return resolved;
}

std::string_view FieldKeyCache::element(std::string_view vector, std::uint64_t index,
                                        std::string_view member) {
  // Digits are produced least-significant first and appended in reverse; 20 slots fit the largest
  // u64, and the do-while makes index 0 give "0". Example: ("m_vec", 42, "m_x") gives
  // "m_vec.42.m_x".
  scratch_.assign(vector);
  scratch_ += '.';
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  while (n > 0) scratch_ += digits[--n];
  if (!member.empty()) {
    scratch_ += '.';
    scratch_ += member;
  }
  // The view points into scratch_, so the next element call overwrites the text it shows.
  return scratch_;
}

CalculationError invalid(std::string message) {
  return CalculationError::invalid(std::move(message));
}

std::optional<double> numeric(const tarvel::FieldValue& value) {
  using K = tarvel::FieldValueKind;
  // Any other kind gives none, which field and required then treat as a missing field.
  switch (value.kind()) {
    case K::I32:
      return *value.get_if<K::I32>();
    case K::I64:
      // An I64 or U64 beyond 2^53 rounds to the nearest double.
      return static_cast<double>(*value.get_if<K::I64>());
    case K::U32:
      return *value.get_if<K::U32>();
    case K::U64:
      return static_cast<double>(*value.get_if<K::U64>());
    case K::F32:
      return *value.get_if<K::F32>();
    default:
      return std::nullopt;
  }
}

std::optional<double> field(const tarvel::ParserState& state, FieldKeyCache& keys,
                            const tarvel::Entity& entity, std::string_view name) {
  const tarvel::FieldValue* value = entity.field_value(keys.key(state, entity, name));
  if (value == nullptr) return std::nullopt;
  const std::optional<double> x = numeric(*value);
  // NaN and infinities are dropped, so callers see them the same way as an absent field.
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

Calculated required(const tarvel::ParserState& state, FieldKeyCache& keys,
                    const tarvel::Entity& entity, std::string_view name) {
  if (auto x = field(state, keys, entity, name)) return *x;
  return fail("missing replay field " + std::string(name));
}

std::expected<std::uint32_t, CalculationError> checked_id(double value, std::string_view name) {
  // The negated test also refuses NaN, which fails both comparisons. Example: 3.5 fails the trunc
  // check and 4294967296.0 fails the bound.
  if (!(value >= 0.0 && value <= 4294967295.0) || value != std::trunc(value)) {
    return fail("invalid ID in " + std::string(name));
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<std::uint32_t, CalculationError> id(const tarvel::ParserState& state,
                                                  FieldKeyCache& keys, const tarvel::Entity& entity,
                                                  std::string_view name) {
  VESK_TRY_ASSIGN(const double x, required(state, keys, entity, name));
  return checked_id(x, name);
}

std::expected<std::uint64_t, CalculationError> vector_length(const tarvel::ParserState& state,
                                                             FieldKeyCache& keys,
                                                             const tarvel::Entity& entity,
                                                             std::string_view name) {
  VESK_TRY_ASSIGN(const double n, required(state, keys, entity, name));
  // Example: 256 passes, while 256.5 and 257 are refused.
  if (!(n >= 0.0 && n <= static_cast<double>(kMaxReplayVectorLength)) || n != std::trunc(n)) {
    return fail("invalid vector length for " + std::string(name));
  }
  return static_cast<std::uint64_t>(n);
}

std::optional<std::uint32_t> handle(const tarvel::ParserState& state, FieldKeyCache& keys,
                                    const tarvel::Entity& entity, std::string_view name) {
  return entity.get_handle(keys.key(state, entity, name));
}

const tarvel::Entity* live_entity(const tarvel::ParserState& state, std::uint32_t handle) {
  // Only the low 14 bits choose the slot, and no other bits are compared, so whatever entity
  // occupies that slot is returned. Example: 0x12345 reads slot 0x2345.
  return state.entities.find(handle & 0x3FFF);
}

const tarvel::Entity* hero_pawn(const tarvel::ParserState& state, FieldKeyCache& keys,
                                const tarvel::Entity& controller) {
  // A handle that is present but names an empty slot falls through to "m_hPawn" instead of
  // failing.
  for (std::string_view name : {"m_hHeroPawn", "m_hPawn"}) {
    if (auto h = handle(state, keys, controller, name)) {
      if (const tarvel::Entity* pawn = live_entity(state, *h)) return pawn;
    }
  }
  return nullptr;
}

std::optional<std::uint64_t> steam_id(const tarvel::ParserState& state, FieldKeyCache& keys,
                                      const tarvel::Entity& controller) {
  const tarvel::FieldValue* value =
      controller.field_value(keys.key(state, controller, "m_steamID"));
  if (value == nullptr) return std::nullopt;
  const auto* id = value->get_if<tarvel::FieldValueKind::U64>();
  if (id == nullptr || *id == 0) return std::nullopt;
  return *id;
}

std::optional<double> match_start(const tarvel::ParserState& state, FieldKeyCache& keys) {
  // The first proxy in slot order ends the search even when its field is missing or non-finite;
  // later proxies are never consulted.
  for (const auto& slot : state.entities.slots) {
    if (!slot || !slot->class_name || *slot->class_name != "CCitadelGameRulesProxy") continue;
    return field(state, keys, *slot, "m_pGameRules.m_flGameStartTime");
  }
  return std::nullopt;
}

}  // namespace vesk
