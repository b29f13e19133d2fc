// Readers of replay fields for the hero-stat terms.
//
// FieldKeyCache remembers the field key of each (serializer, dotted name)
// pair it has resolved, so a pass resolves every name once per class instead
// of once per read; it keeps the serializers it has seen alive, so a key is
// never answered for another serializer at a reused address. Element names
// are built in its scratch text, which stays allocated between reads.
//
// The readers (each takes the tick's state for its serializers and slots):
//   required     a numeric field (I32, I64, U32, U64, F32) as a finite f64;
//                otherwise "missing replay field {name}"
//   id           required, then an integral value in 0..=4294967295 (-0.0 is
//                0); otherwise "invalid ID in {name}"
//   field        the same as required, but absent instead of an error
//   vector_length  required, then an integral length in 0..=256; otherwise
//                "invalid vector length for {name}". Element keys keep only
//                the low byte of an index, so elements past 255 would read
//                earlier ones again; such lengths are refused.
//   handle       an entity handle: I32/U32 values as 32 bits, I64/U64 values
//                by their low 32 bits
//   live_entity  the entity in slot handle & 0x3FFF (active or dormant)
//   hero_pawn    the controller's "m_hHeroPawn" entity, else its "m_hPawn"
//   steam_id     the controller's "m_steamID", U64 values only, 0 is absent
//   match_start  "m_pGameRules.m_flGameStartTime" of the first
//                "CCitadelGameRulesProxy" in slot order, when finite
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "game/hero_stats/calculation_error.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/serializers.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

inline constexpr std::uint32_t kNoEntityHandle = 0xFFFFFF;
inline constexpr std::uint64_t kMaxReplayVectorLength = 256;

class FieldKeyCache {
 public:
  // The key of `name` in the serializer of the entity's class; none when the
  // class has no serializer or the name no field.
  std::optional<tarvel::FieldKey> key(const tarvel::ParserState& state,
                                      const tarvel::Entity& entity, std::string_view name);

  // "{vector}.{index}" followed by ".{member}" when a member is given, built in
  // the scratch text; valid until the next call.
  std::string_view element(std::string_view vector, std::uint64_t index,
                           std::string_view member = {});

 private:
  struct Key {
    const tarvel::Serializer* serializer;
    std::string name;
  };
  struct KeyView {
    const tarvel::Serializer* serializer;
    std::string_view name;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& k) const {
      return std::hash<std::string_view>()(k.name) ^
             (std::hash<const void*>()(k.serializer) * 0x9E3779B97F4A7C15ull);
    }
    std::size_t operator()(const Key& k) const { return (*this)(KeyView{k.serializer, k.name}); }
  };
  struct Equal {
    using is_transparent = void;
    static KeyView view(const Key& k) { return {k.serializer, k.name}; }
    static KeyView view(const KeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return view(a).serializer == view(b).serializer && view(a).name == view(b).name;
    }
  };
  struct Resolved {
    tarvel::SharedSerializer owner;
    std::optional<tarvel::FieldKey> key;
  };

  std::unordered_map<Key, Resolved, Hash, Equal> keys_;
  std::string scratch_;
};

using Calculated = std::expected<double, CalculationError>;

CalculationError invalid(std::string message);
inline std::unexpected<CalculationError> fail(std::string message) {
  return std::unexpected(invalid(std::move(message)));
}

// The numeric value of a field as f64 (U64 to the nearest); none for other kinds.
std::optional<double> numeric(const tarvel::FieldValue& value);

Calculated required(const tarvel::ParserState& state, FieldKeyCache& keys,
                    const tarvel::Entity& entity, std::string_view name);
std::expected<std::uint32_t, CalculationError> id(const tarvel::ParserState& state,
                                                  FieldKeyCache& keys, const tarvel::Entity& entity,
                                                  std::string_view name);
std::optional<double> field(const tarvel::ParserState& state, FieldKeyCache& keys,
                            const tarvel::Entity& entity, std::string_view name);
std::expected<std::uint64_t, CalculationError> vector_length(const tarvel::ParserState& state,
                                                             FieldKeyCache& keys,
                                                             const tarvel::Entity& entity,
                                                             std::string_view name);

// The value as a u32 identifier, or "invalid ID in {name}".
std::expected<std::uint32_t, CalculationError> checked_id(double value, std::string_view name);

std::optional<std::uint32_t> handle(const tarvel::ParserState& state, FieldKeyCache& keys,
                                    const tarvel::Entity& entity, std::string_view name);
const tarvel::Entity* live_entity(const tarvel::ParserState& state, std::uint32_t handle);
const tarvel::Entity* hero_pawn(const tarvel::ParserState& state, FieldKeyCache& keys,
                                const tarvel::Entity& controller);
std::optional<std::uint64_t> steam_id(const tarvel::ParserState& state, FieldKeyCache& keys,
                                      const tarvel::Entity& controller);
std::optional<double> match_start(const tarvel::ParserState& state, FieldKeyCache& keys);

}  // namespace vesk
