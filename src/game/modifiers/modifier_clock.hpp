// ModifierClock: the game time in seconds, which the modifiers' expiry needs.
//
// resolve() looks the field keys up once per pass, when the serializers are installed:
// "m_nTickBase", "m_hHeroPawn" and "m_hPawn" of "CCitadelPlayerController" and
// "m_pGameRules.m_nTotalPausedTicks" of "CCitadelGameRulesProxy" (each absent when its class or
// field is). game_time() then reads the entities by key at each tick:
//   - the tick is the largest tick base (an integer of at most 4294967295) among the occupied
//     controllers, in index order, that have a live pawn: their hero-pawn handle, failing that
//     their pawn handle, names (low 14 bits) an occupied slot of class "CCitadelPlayerPawn";
//   - the paused ticks are read from the first occupied "CCitadelGameRulesProxy" (at most
//     4294967295);
//   - the time is tick × interval − interval × paused in single precision, in that order, each
//     count first rounded to the nearest float.
// The time is absent when there are no entity slots, no counted tick base, no rules proxy or
// paused count, when the tick interval is not positive and finite, or when the result is not
// finite. A clock is read-only after resolve(); nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/serializers.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

std::optional<float> game_time_from_ticks(std::uint32_t tick, std::uint32_t paused_ticks,
                                          float tick_interval);

// Where a walk's controllers and rules proxy are: the occupied controller slots in index order
// and the first rules proxy, with the occupancy stamp they were last found right at. One per walk.
// When the stamp has moved on, they still hold if the container's change list reaches back to
// that stamp and none of its creates and deletes concerns a controller or a rules proxy (as at a
// walk's every tick, read before the lists are emptied); otherwise the slots are scanned again.
struct ClockSlots {
  std::uint64_t occupancy = 0;
  bool known = false;
  std::vector<std::int32_t> controllers;
  std::int32_t rules = -1;
};

struct ModifierClock {
  std::optional<tarvel::FieldKey> tick_base;
  std::optional<tarvel::FieldKey> hero_pawn;
  std::optional<tarvel::FieldKey> pawn;
  std::optional<tarvel::FieldKey> paused_ticks;

  static ModifierClock resolve(const tarvel::ParserState& state) {
    return resolve(state.serializers);
  }
  static ModifierClock resolve(const tarvel::SerializerContainer& serializers);

  std::optional<float> game_time(const tarvel::ParserState& state) const {
    return game_time(state.entities, state.tick_interval);
  }

  // `tick_interval` is the parser state's seconds per tick.
  std::optional<float> game_time(const tarvel::EntityContainer& entities,
                                 float tick_interval) const;

  // The same time, scanning the slots again only when `slots` may no longer describe them, so a
  // walk that reads the time at every tick visits a few controllers instead of every slot.
  std::optional<float> game_time(const tarvel::ParserState& state, ClockSlots& slots) const {
    return game_time(state.entities, state.tick_interval, slots);
  }
  std::optional<float> game_time(const tarvel::EntityContainer& entities, float tick_interval,
                                 ClockSlots& slots) const;
};

}  // namespace vesk
