// The leaf records of the post-match metadata: a player's statistics samples
// with their gold sources and custom counters, tracked statistics, map
// positions and econ items (with attributes, equipped states and an owned,
// recursive interior item).
//
// Every singular field is an std::optional (an interior item a Box), every
// repeated field a vector; all bytes and text are owned. The interior-item
// chain is bounded by the depth budget, which also bounds the decoder's
// recursion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/message.hpp"

namespace vesk::proto {

namespace c_msg_match_meta_data_contents {
struct GoldSource : Message<GoldSource> {
  std::optional<std::int32_t> source;
  std::optional<std::uint32_t> kills;
  std::optional<std::uint32_t> damage;
  std::optional<std::uint32_t> gold;
  std::optional<std::uint32_t> gold_orbs;
};
}  // namespace c_msg_match_meta_data_contents

struct CustomUserStat : Message<CustomUserStat> {
  std::optional<std::uint32_t> value;
  std::optional<std::uint32_t> id;
};

namespace c_msg_match_meta_data_contents {
struct PlayerStats : Message<PlayerStats> {
  std::optional<std::uint32_t> time_stamp_s;
  std::optional<std::uint32_t> net_worth;
  std::optional<std::uint32_t> gold_player;
  std::optional<std::uint32_t> gold_player_orbs;
  std::optional<std::uint32_t> gold_lane_creep_orbs;
  std::optional<std::uint32_t> gold_neutral_creep_orbs;
  std::optional<std::uint32_t> gold_boss;
  std::optional<std::uint32_t> gold_boss_orb;
  std::optional<std::uint32_t> gold_treasure;
  std::optional<std::uint32_t> gold_denied;
  std::optional<std::uint32_t> gold_death_loss;
  std::optional<std::uint32_t> gold_lane_creep;
  std::optional<std::uint32_t> gold_neutral_creep;
  std::optional<std::uint32_t> kills;
  std::optional<std::uint32_t> deaths;
  std::optional<std::uint32_t> assists;
  std::optional<std::uint32_t> creep_kills;
  std::optional<std::uint32_t> neutral_kills;
  std::optional<std::uint32_t> possible_creeps;
  std::optional<std::uint32_t> creep_damage;
  std::optional<std::uint32_t> player_damage;
  std::optional<std::uint32_t> neutral_damage;
  std::optional<std::uint32_t> boss_damage;
  std::optional<std::uint32_t> denies;
  std::optional<std::uint32_t> player_healing;
  std::optional<std::uint32_t> ability_points;
  std::optional<std::uint32_t> self_healing;
  std::optional<std::uint32_t> player_damage_taken;
  std::optional<std::uint32_t> max_health;
  std::optional<std::uint32_t> weapon_power;
  std::optional<std::uint32_t> tech_power;
  std::optional<std::uint32_t> shots_hit;
  std::optional<std::uint32_t> shots_missed;
  std::optional<std::uint32_t> damage_absorbed;
  std::optional<std::uint32_t> absorption_provided;
  std::optional<std::uint32_t> hero_bullets_hit;
  std::optional<std::uint32_t> hero_bullets_hit_crit;
  std::optional<std::uint32_t> heal_prevented;
  std::optional<std::uint32_t> heal_lost;
  std::vector<c_msg_match_meta_data_contents::GoldSource> gold_sources;
  std::vector<CustomUserStat> custom_user_stats;
  std::optional<std::uint32_t> damage_mitigated;
  std::optional<std::uint32_t> level;
  std::optional<std::uint32_t> player_barriering;
  std::optional<std::uint32_t> teammate_healing;
  std::optional<std::uint32_t> teammate_barriering;
  std::optional<std::uint32_t> self_damage;
  std::optional<std::uint32_t> bullet_kills;
  std::optional<std::uint32_t> melee_kills;
  std::optional<std::uint32_t> ability_kills;
  std::optional<std::uint32_t> headshot_kills;
};
}  // namespace c_msg_match_meta_data_contents

struct CMsgTrackedStat : Message<CMsgTrackedStat> {
  std::optional<std::int32_t> tracked_stat_id;
  std::optional<std::int32_t> tracked_stat_value;
};

namespace c_msg_match_meta_data_contents {
struct Position : Message<Position> {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> z;
};
}  // namespace c_msg_match_meta_data_contents

struct CsoEconItemAttribute : Message<CsoEconItemAttribute> {
  std::optional<std::uint32_t> def_index;
  std::optional<std::uint32_t> value;
  std::optional<Bytes> value_bytes;
};

struct CsoEconItemEquipped : Message<CsoEconItemEquipped> {
  std::optional<std::uint32_t> new_class;
  std::optional<std::uint32_t> new_slot;
};

struct CsoEconItem : Message<CsoEconItem> {
  std::optional<std::uint64_t> id;
  std::optional<std::uint32_t> account_id;
  std::optional<std::uint32_t> inventory;
  std::optional<std::uint32_t> def_index;
  std::optional<std::uint32_t> quantity;
  std::optional<std::uint32_t> level;
  std::optional<std::uint32_t> quality;
  std::optional<std::uint32_t> flags;
  std::optional<std::uint32_t> origin;
  std::vector<CsoEconItemAttribute> attribute;
  Box<CsoEconItem> interior_item;
  std::optional<std::uint32_t> style;
  std::optional<std::uint64_t> original_id;
  std::vector<CsoEconItemEquipped> equipped_state;

  // Decodes one field occurrence whose key has been read, at budget `depth`.
  Status merge_field(std::uint32_t tag, WireType wire_type, WireReader& reader,
                     std::uint32_t depth);
};

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::GoldSource>::info();
template <>
const detail::MessageInfo& Message<CustomUserStat>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::PlayerStats>::info();
template <>
const detail::MessageInfo& Message<CMsgTrackedStat>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Position>::info();
template <>
const detail::MessageInfo& Message<CsoEconItemAttribute>::info();
template <>
const detail::MessageInfo& Message<CsoEconItemEquipped>::info();
template <>
const detail::MessageInfo& Message<CsoEconItem>::info();

}  // namespace vesk::proto
