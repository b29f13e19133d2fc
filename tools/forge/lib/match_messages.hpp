// Payloads of the game's user messages that the synthetic match sends, encoded with
// ProtoWriter from plain records, and the user-message ids they travel under.
//
// Each record holds exactly what goes on the wire (absent optional fields are not
// written), so a test can decode a payload and compare it with the record. The
// post-match details carry the match metadata (`CMsgMatchMetaDataContents` with its
// match info, player records and statistics samples) as the bytes of their one field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace forge {

namespace user_msg {
inline constexpr int32_t kDamage = 300;
inline constexpr int32_t kAbilitiesChanged = 309;
inline constexpr int32_t kChatMsg = 314;
inline constexpr int32_t kPostMatchDetails = 316;
inline constexpr int32_t kHeroKilled = 319;
inline constexpr int32_t kGameOver = 346;
inline constexpr int32_t kBossKilled = 347;
inline constexpr int32_t kMidBossSpawned = 349;
inline constexpr int32_t kRejuvStatus = 350;
inline constexpr int32_t kFlexSlotUnlocked = 356;
inline constexpr int32_t kStreetBrawlScoring = 362;
inline constexpr int32_t kImportantAbilityUsed = 365;
inline constexpr int32_t kBannedHeroes = 366;
}  // namespace user_msg

struct DamageRecord {
  uint32_t damage = 0;
  uint32_t type = 0;
  uint32_t citadel_type = 0;
  std::array<float, 3> origin{};
  int32_t victim = 0;
  int32_t inflictor = 0;
  int32_t attacker = 0;
  int32_t ability = 0;
  uint32_t victim_health_max = 0;
  int32_t victim_health_new = 0;
  uint64_t flags = 0;
  uint32_t ability_id = 0;
  uint32_t attacker_class = 0;
  uint32_t victim_class = 0;
  uint32_t hits = 1;
  uint32_t health_lost = 0;
  float pre_damage = 0;
  float crit_damage = 0;
  float effectiveness = 1;
  int32_t server_tick = 0;
  // Written only when present, as hero hits carry them.
  std::optional<int32_t> hitgroup_id;
  std::optional<int32_t> victim_shield_max;
  std::optional<int32_t> victim_shield_new;
  std::optional<float> damage_absorbed;
};

struct HeroKilledRecord {
  int32_t victim = 0;
  int32_t inflictor = 0;
  int32_t attacker = 0;
  std::vector<int32_t> assisters;
  int32_t scorer = 0;
  uint32_t respawn_reason = 0;
  uint32_t victim_team = 0;
  uint32_t killfeed_gold = 0;
  uint32_t killer_ability_id = 0;
};

struct BossKilledRecord {
  uint32_t objective_team = 0;
  uint32_t objective_mask_change = 0;
  int32_t entity_killed = 0;
  uint32_t entity_killed_class = 0;
  int32_t entity_killer = 0;
  float gametime = 0;
  uint32_t bosses_remaining = 0;
  std::array<float, 3> position{};
};

struct ChatRecord {
  int32_t player_slot = 0;
  std::string text;
  bool all_chat = false;
  uint32_t lane_color = 0;
};

std::string damage_payload(const DamageRecord& r);
std::string hero_killed_payload(const HeroKilledRecord& r);
std::string boss_killed_payload(const BossKilledRecord& r);
std::string chat_payload(const ChatRecord& r);
std::string abilities_changed_payload(int32_t player_slot, uint32_t ability_id, uint32_t change);
std::string important_ability_payload(int32_t player, int32_t caster, const std::string& name);
std::string flex_slot_payload(uint32_t team, uint32_t flexslot);
std::string rejuv_payload(uint32_t killing_team, int32_t player_pawn, uint32_t user_team,
                          uint32_t event_type);
std::string game_over_payload(uint32_t winning_team);
std::string banned_heroes_payload(const std::vector<uint32_t>& hero_ids);
std::string mid_boss_spawned_payload();
std::string street_brawl_scoring_payload(uint32_t scoring_team, uint32_t sapphire_score,
                                         uint32_t amber_score);

// The post-match metadata.
struct StatsSampleRecord {
  uint32_t time_stamp_s = 0;
  uint32_t net_worth = 0;
  uint32_t gold_player = 0;
  uint32_t gold_lane_creep = 0;
  uint32_t gold_neutral_creep = 0;
  uint32_t gold_boss = 0;
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  uint32_t creep_kills = 0;
  uint32_t neutral_kills = 0;
  uint32_t player_damage = 0;
  uint32_t denies = 0;
  uint32_t level = 0;
  uint32_t creep_damage = 0;
  uint32_t neutral_damage = 0;
  uint32_t boss_damage = 0;
  uint32_t player_damage_taken = 0;
  uint32_t player_healing = 0;
  uint32_t self_healing = 0;
  struct GoldSource {
    uint32_t source = 0;
    uint32_t kills = 0;
    uint32_t damage = 0;
    uint32_t gold = 0;
    uint32_t gold_orbs = 0;
  };
  std::vector<GoldSource> gold_sources;
};

struct PlayerRecord {
  uint32_t account_id = 0;
  uint32_t player_slot = 0;
  uint32_t team = 0;
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  uint32_t net_worth = 0;
  uint32_t hero_id = 0;
  uint32_t last_hits = 0;
  uint32_t denies = 0;
  uint32_t assigned_lane = 0;
  uint32_t level = 0;
  struct Item {
    uint32_t game_time_s = 0;
    uint32_t item_id = 0;
  };
  std::vector<Item> items;
  struct Death {
    uint32_t game_time_s = 0;
    uint32_t killer_player_slot = 0;
    std::array<float, 3> death_pos{};
  };
  std::vector<Death> deaths_detail;
  std::vector<StatsSampleRecord> stats;
};

struct MatchInfoRecord {
  uint32_t duration_s = 0;
  uint32_t match_outcome = 0;
  uint32_t winning_team = 0;
  uint32_t start_time = 0;
  uint64_t match_id = 0;
  uint32_t game_mode = 0;
  uint32_t match_mode = 0;
  std::vector<PlayerRecord> players;
  struct Pause {
    uint32_t game_time_s = 0;
    uint32_t pause_duration_s = 0;
    uint32_t player_slot = 0;
  };
  std::vector<Pause> pauses;
  struct MidBoss {
    uint32_t team_killed = 0;
    uint32_t team_claimed = 0;
    uint32_t destroyed_time_s = 0;
  };
  std::vector<MidBoss> mid_boss;
  // The lane guardians; a guardian never hit has no first-damage time, one still standing no
  // destroyed time.
  struct Objective {
    uint32_t team_objective_id = 0;
    uint32_t team = 0;
    std::optional<uint32_t> destroyed_time_s;
    std::optional<uint32_t> first_damage_time_s;
    uint32_t player_damage = 0;
    uint32_t player_spirit_damage = 0;
  };
  std::vector<Objective> objectives;
  // Cumulative amounts per dealer, source and target at the sample times; a target's list
  // starts at the first sample time by which it had taken something from that source.
  struct DamageMatrix {
    std::vector<uint32_t> sample_time_s;
    struct SourceDetail {
      int32_t stat_type = 0;
      std::string name;
    };
    std::vector<SourceDetail> sources;
    struct Target {
      uint32_t slot = 0;
      std::vector<uint32_t> damage;
    };
    struct Source {
      uint32_t index = 0;
      std::vector<Target> targets;
    };
    struct Dealer {
      uint32_t slot = 0;
      std::vector<Source> sources;
    };
    std::vector<Dealer> dealers;
  };
  DamageMatrix damage_matrix;
};

// The encoded CMsgMatchMetaDataContents.
std::string match_metadata_bytes(const MatchInfoRecord& info);
// The CCitadelUserMsgPostMatchDetails carrying it.
std::string post_match_details_payload(const MatchInfoRecord& info);

}  // namespace forge
