// The player record of the post-match metadata and the records nested in it
// (deaths, items, pings, ability statistics, rewards, accolades, power-up
// buffs, hero data with equipped items, rank data).
//
// Every singular field is an std::optional, every repeated field a vector;
// all text is owned. Repeated floats accept packed runs and single values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/match_player_stats.hpp"
#include "proto/message.hpp"

namespace vesk::proto {

namespace c_msg_match_meta_data_contents {
struct Deaths : Message<Deaths> {
  std::optional<std::uint32_t> game_time_s;
  std::optional<float> time_to_kill_s;
  std::optional<std::int32_t> killer_player_slot;
  std::optional<c_msg_match_meta_data_contents::Position> death_pos;
  std::optional<c_msg_match_meta_data_contents::Position> killer_pos;
  std::optional<std::uint32_t> death_duration_s;
};
}  // namespace c_msg_match_meta_data_contents

namespace c_msg_match_meta_data_contents {
struct Items : Message<Items> {
  std::optional<std::int32_t> game_time_s;
  std::optional<std::uint32_t> item_id;
  std::optional<std::uint32_t> upgrade_id;
  std::optional<std::uint32_t> sold_time_s;
  std::optional<std::uint32_t> flags;
  std::optional<std::uint32_t> imbued_ability_id;
  std::optional<std::uint32_t> upgrade_info;
};
}  // namespace c_msg_match_meta_data_contents

struct Ping : Message<Ping> {
  std::optional<std::uint32_t> ping_type;
  std::optional<std::uint32_t> ping_data;
  std::optional<std::uint32_t> game_time_s;
};

struct AbilityStat : Message<AbilityStat> {
  std::optional<std::uint32_t> ability_id;
  std::optional<std::int32_t> ability_value;
};

namespace c_msg_match_meta_data_contents {
struct BookReward : Message<BookReward> {
  std::optional<std::uint32_t> book_id;
  std::optional<std::uint32_t> xp_amount;
  std::optional<std::uint32_t> starting_xp;
};
}  // namespace c_msg_match_meta_data_contents

struct PlayerAccolade : Message<PlayerAccolade> {
  std::optional<std::uint32_t> accolade_id;
  std::optional<std::int32_t> accolade_stat_value;
  std::optional<std::int32_t> accolade_threshold_achieved;
};

namespace c_msg_match_meta_data_contents {
struct PowerUpBuff : Message<PowerUpBuff> {
  std::optional<std::string> type;
  std::optional<std::int32_t> value;
  std::optional<bool> is_permanent;
  std::vector<std::uint32_t> pickup_times_s;
  std::vector<float> pickup_stat_values;
};
}  // namespace c_msg_match_meta_data_contents

struct CMsgHeroXpGrant : Message<CMsgHeroXpGrant> {
  std::optional<std::uint32_t> hero_id;
  std::optional<std::int32_t> xp_grant;
  std::optional<std::int32_t> reason;
};

struct HeroXpReward : Message<HeroXpReward> {
  std::optional<CMsgHeroXpGrant> xp_grant;
};

struct CMsgEquippedItemList : Message<CMsgEquippedItemList> {
  std::vector<CsoEconItem> items;
};

struct CMsgPlayerHeroData : Message<CMsgPlayerHeroData> {
  std::optional<std::uint32_t> hero_xp;
  std::optional<CMsgEquippedItemList> hero_equips;
};

struct CMsgMatchPlayerRankData : Message<CMsgMatchPlayerRankData> {
  std::optional<std::uint32_t> initial_display_rank;
  std::optional<std::int32_t> initial_flat_progress;
  std::optional<std::int32_t> final_flat_progress;
  std::optional<std::int32_t> desired_progress_change;
  std::optional<std::uint32_t> initial_calibration_games;
  std::optional<std::uint32_t> initial_demotion_protection_games;
  std::optional<bool> consumed_demotion_protection;
  std::optional<std::int32_t> initial_win_streak;
};

namespace c_msg_match_meta_data_contents {
struct Players : Message<Players> {
  std::optional<std::uint32_t> account_id;
  std::optional<std::int32_t> player_slot;
  std::vector<c_msg_match_meta_data_contents::Deaths> death_details;
  std::vector<c_msg_match_meta_data_contents::Items> items;
  std::vector<c_msg_match_meta_data_contents::PlayerStats> stats;
  std::optional<std::int32_t> team;
  std::optional<std::uint32_t> kills;
  std::optional<std::uint32_t> deaths;
  std::optional<std::uint32_t> assists;
  std::optional<std::uint32_t> net_worth;
  std::optional<std::uint32_t> hero_id;
  std::optional<std::uint32_t> last_hits;
  std::optional<std::uint32_t> denies;
  std::optional<std::uint32_t> ability_points;
  std::optional<std::int32_t> assigned_lane;
  std::optional<std::uint32_t> level;
  std::vector<Ping> pings;
  std::vector<AbilityStat> ability_stats;
  std::vector<float> stats_type_stat;
  std::vector<c_msg_match_meta_data_contents::BookReward> book_rewards;
  std::optional<std::uint32_t> abandon_match_time_s;
  std::optional<CMsgPlayerHeroData> hero_data;
  std::optional<bool> rewards_eligible;
  std::vector<PlayerAccolade> accolades;
  std::optional<std::uint32_t> mvp_rank;
  std::optional<bool> earned_holiday_award_2025;
  std::vector<c_msg_match_meta_data_contents::PowerUpBuff> power_up_buffs;
  std::vector<HeroXpReward> hero_xp_rewards;
  std::optional<CMsgMatchPlayerRankData> player_rank_data;
  std::optional<std::int32_t> player_match_outcome;
  std::vector<CMsgTrackedStat> player_tracked_stats;

  // Decodes one field occurrence whose key has been read, at budget `depth`.
  Status merge_field(std::uint32_t tag, WireType wire_type, WireReader& reader,
                     std::uint32_t depth);
};
}  // namespace c_msg_match_meta_data_contents

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Deaths>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Items>::info();
template <>
const detail::MessageInfo& Message<Ping>::info();
template <>
const detail::MessageInfo& Message<AbilityStat>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::BookReward>::info();
template <>
const detail::MessageInfo& Message<PlayerAccolade>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::PowerUpBuff>::info();
template <>
const detail::MessageInfo& Message<CMsgHeroXpGrant>::info();
template <>
const detail::MessageInfo& Message<HeroXpReward>::info();
template <>
const detail::MessageInfo& Message<CMsgEquippedItemList>::info();
template <>
const detail::MessageInfo& Message<CMsgPlayerHeroData>::info();
template <>
const detail::MessageInfo& Message<CMsgMatchPlayerRankData>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Players>::info();

}  // namespace vesk::proto
