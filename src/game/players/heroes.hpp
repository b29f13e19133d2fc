// hero_id_for_player_slot: the hero id of the player in a player slot, as the game's user
// messages carry it. Player slot s is the player controller at entity index s + 1.
//
// The result is 0 when the slot is absent, negative or 2147483647 (s + 1 would not fit), when
// index s + 1 is not an occupied slot (active or dormant) of class "CCitadelPlayerController",
// when the key is absent or the entity holds no field values; otherwise the field read as a
// signed 64-bit number (Entity::get_i64: 0 when missing or not an integer).
#pragma once

#include <cstdint>
#include <optional>

#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_key.hpp"

namespace vesk {

std::int64_t hero_id_for_player_slot(const tarvel::EntityContainer& entities,
                                     std::optional<std::int32_t> player_slot,
                                     std::optional<tarvel::FieldKey> hero_id_key);

}  // namespace vesk
