/*
 * Finds the hero id of a player slot by looking up the slot's controller entity and reading one
 * field from it, giving 0 whenever the slot, entity, class, key or fields are missing.
 */
#include "game/players/heroes.hpp"

#include <limits>

namespace vesk {

std::int64_t hero_id_for_player_slot(const tarvel::EntityContainer& entities,
                                     std::optional<std::int32_t> player_slot,
                                     std::optional<tarvel::FieldKey> hero_id_key) {
  if (!player_slot || *player_slot < 0 ||
      *player_slot == std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  // Slot s is entity index s + 1, summed in 64 bits.
  const tarvel::Entity* controller = entities.find(std::int64_t{*player_slot} + 1);
  if (controller == nullptr || !controller->class_name ||
      *controller->class_name != "CCitadelPlayerController" || !hero_id_key ||
      controller->fields.empty()) {
    return 0;
  }
  return controller->get_i64(hero_id_key);
}

}  // namespace vesk
