// StatModifierTypes: modifier value type id -> the stat kind it feeds and its
// sign, read from abilities.json's `modifier_value_types`.
//
// Only ten type names decode (byte for byte); every other id is left out:
//   0 health max     MODIFIER_VALUE_HEALTH_MAX (+1)
//   1 tech power     MODIFIER_VALUE_TECH_POWER (+1)
//   2 fire rate      MODIFIER_VALUE_FIRE_RATE (+1)
//   3 weapon damage  MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE (+1)
//   4 cooldown       MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE (+1)
//   5 clip size      MODIFIER_VALUE_AMMO_CLIP_SIZE (+1)
//   6 bullet resist  MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST (+1),
//                    MODIFIER_VALUE_BULLET_AND_MELEE_RESIST_REDUCTION (-1)
//   7 tech resist    MODIFIER_VALUE_TECH_RESIST (+1),
//                    MODIFIER_VALUE_TECH_RESIST_REDUCTION (-1)
// The rest of abilities.json is skipped (it must still be sound JSON); the
// member is required, and an empty map is refused. A repeated id: the later
// name wins.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "game/data_error.hpp"

namespace vesk {

enum class StatModifierKind : std::uint8_t {
  health_max = 0,
  tech_power = 1,
  fire_rate = 2,
  weapon_damage_increase = 3,
  cooldown_reduction = 4,
  ammo_clip_size = 5,
  bullet_resist = 6,
  tech_resist = 7,
};

struct DecodedStatModifierValue {
  StatModifierKind kind;
  float sign;  // +1.0 or -1.0
  friend bool operator==(const DecodedStatModifierValue&,
                         const DecodedStatModifierValue&) = default;
};

class StatModifierTypes {
 public:
  static std::expected<StatModifierTypes, DataError> from_directory(
      const std::filesystem::path& directory);
  // The same from the bytes of abilities.json.
  static std::expected<StatModifierTypes, DataError> from_json_bytes(std::string_view bytes);

  std::optional<DecodedStatModifierValue> lookup(std::uint32_t id) const;
  std::size_t size() const { return types_.size(); }

 private:
  std::unordered_map<std::uint32_t, DecodedStatModifierValue> types_;
};

// The decoding of one type name; nothing for names outside the ten.
std::optional<DecodedStatModifierValue> decode_stat_modifier_name(std::string_view name);

}  // namespace vesk
