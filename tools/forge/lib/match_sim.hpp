// The simulation behind forge::Match, shared by the files that each play one part of it:
// match.cpp (entity bookkeeping, field access, the tick loop), match_rules.cpp (rules
// proxy, pauses and the match clock), match_players.cpp (controllers, pawns, abilities,
// purchases), match_npcs.cpp (troopers, guardians, neutral camps, breakables),
// match_combat.cpp (hits, kills, damage and the match's user messages),
// match_modifiers.cpp ("ActiveModifiers" and the state masks), match_sinners.cpp (the Sinner's
// Sacrifice machines) and match_post.cpp (stat
// samples and the post-match record). The order of the calls in Sim::run is the order
// of the random draws, so it fixes the bytes of a seed.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "match.hpp"
#include "match_schema.hpp"
#include "random.hpp"
#include "replay_writer.hpp"
#include "snapshot_truth.hpp"
#include "support/try.hpp"

namespace forge::match_sim {

namespace mc = match_class;

constexpr int32_t kRate = 64;
constexpr float kInterval = 1.0f / 64.0f;
constexpr int32_t kPlayers = 12;
constexpr int32_t kRulesIndex = 13;
constexpr int32_t kFirstPawn = 14;
constexpr int32_t kFirstAbility = 32;
constexpr int32_t kAbilitiesPerHero = 4;
constexpr int32_t kFirstWeapon = 80;  // two per player, after the abilities
constexpr int32_t kFirstDynamic = 128;
constexpr int32_t kLastDynamic = 4095;
constexpr int32_t kMaxItems = 12;
constexpr uint32_t kMaskWords = 4;
constexpr int32_t kTeams[2] = {2, 3};
constexpr int32_t kLanes[4] = {1, 3, 4, 6};
constexpr float kLaneX[4] = {-6000.0f, -2000.0f, 2000.0f, 6000.0f};
constexpr uint64_t kSteamBase = 76561197960265728ull;

// Game states of the rules entity.
constexpr uint64_t kStatePreGame = 6;
constexpr uint64_t kStateInProgress = 7;
constexpr uint64_t kStatePostGame = 8;
// Street-brawl states of the rules entity.
constexpr uint64_t kBrawlBuy = 1;
constexpr uint64_t kBrawlCombat = 2;

// Modifier subclasses; the first two put the pawn in a disabling state while active.
constexpr uint32_t kModifierKinds[] = {0x1D2E3F40u, 0x22A1B3C4u, 0x3B4C5D6Eu, 0x44F0E1D2u,
                                       0x5A6B7C8Du, 0x61728394u, 0x7F8E9DACu, 0x0BADF00Du};
constexpr uint32_t kItemModifier = 0x4E5D6C7Bu;
// The barrier modifier: its float2 is the barrier amount on its parent.
constexpr uint32_t kBarrierModifier = 0xFE62258Eu;
// The urn: the game's name hashes of "ability_golden_idol" (on the carry modifier) and of
// "modifier_citadel_idol_return"; the carry modifier's own subclass.
constexpr uint32_t kUrnAbility = 0x9647F913u;
constexpr uint32_t kUrnReturnModifier = 0xC9FDB663u;
constexpr uint32_t kUrnCarryModifier = 0x5D1E0A11u;
// Game events of the match, by id, with the key types of their descriptors (1 string,
// 2 float, 3 long, 4 short, 5 byte, 6 bool, 7 uint64). The signon's game-event list declares
// every one of them, as real files declare every event they send.
constexpr int32_t kEventPlayerDeath = 23;
constexpr int32_t kEventPlayerRespawned = 24;
constexpr int32_t kEventPauseChanged = 31;
constexpr int32_t kEventMatchEnd = 40;
constexpr int32_t kEventMapLoaded = 55;

inline EventValue event_text(std::string text) {
  return EventValue{1, std::move(text), 0, 0};
}
inline EventValue event_real(float value) {
  return EventValue{2, {}, value, 0};
}
inline EventValue event_integer(int32_t type, int64_t value) {
  return EventValue{type, {}, 0, value};
}

// Each hero's innate modifiers, applied together when the game starts.
constexpr uint32_t kInnateModifiers[] = {0x6A1B2C3Du, 0x6A1B2C3Eu, 0x6A1B2C3Fu};
// "ActiveModifiers" keys are long decimal numbers counting up from here, so keys written
// together share their leading digits.
constexpr uint32_t kFirstModifierKey = 100'000;

// Hero abilities are numbered from the hero id (ability_id, at most 64004), bought items
// from kFirstItem, so no two ids meet (a catalog holds each id once).
constexpr uint32_t kFirstItem = 100'000;

constexpr const char* kNames[] = {"Arden",   "Brisk",  "Coda", "Dune", "Ember",   "Fable",
                                  "Grove",   "Harbor", "Ivy",  "Juno", "Kestrel", "Lumen",
                                  "Mistral", "Nova",   "Onyx", "Pike"};
constexpr const char* kChat[] = {"gl hf", "mid",    "care",          "push", "back",
                                 "urn?",  "ult up", "need help top", "wp",   "gg"};
constexpr uint32_t kHeroPool[] = {1,  2,  3,  4,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 25, 27, 31, 35, 50, 52, 58, 60, 63, 64};

struct Pos {
  float x = 0, y = 0, z = 0;
};

inline uint32_t handle(int32_t index, uint32_t serial) {
  return (serial << 14) | static_cast<uint32_t>(index);
}

// World coordinate to the networked cell and offset: w = cell * 512 - 32768 + offset.
inline std::pair<uint64_t, float> cell_of(float w) {
  const float shifted = w + 32768.0f;
  const float cell = std::floor(shifted / 512.0f);
  return {static_cast<uint64_t>(cell), shifted - cell * 512.0f};
}

struct Npc {
  int32_t index = 0;
  uint32_t serial = 0;
  const char* cls = nullptr;
  int32_t team = 0;
  int32_t lane = 0;
  Pos pos;
  float vy = 0;  // units per tick
  int32_t health = 0;
  int32_t max_health = 0;
  int32_t next_hit = 0;  // troopers: the tick of their next trooper fight
  // Map objects: a patron's phase, and the tick a breakable prop left view (-1 in view).
  int32_t phase = 0;
  int32_t left_at = -1;
  int32_t changed_at = -1;  // the last tick the script changed a prop
};

// A Sinner's Sacrifice machine: asleep (health 0) until the game starts, then hit until it is
// sacrificed, reset some seconds later; taken away now and then and put back in its slot.
struct Machine {
  Npc npc;
  bool awake = false;
  int32_t reset_at = -1;  // the tick it resets, -1: not sacrificed
  int32_t back_at = -1;   // the tick it comes back, -1: in place
};

struct Respawn {
  int32_t tick = 0;
  const char* cls = nullptr;
  Pos pos;
  int32_t team = 0;
  int32_t max_health = 0;
};

struct Modifier {
  uint32_t serial = 0;
  std::string key;
  int32_t slot = -1;  // the player it sits on, or -1
  uint32_t kind = 0;
  int32_t ends = 0;  // tick; INT32_MAX: until removed
  int32_t stacks = 1;
  int32_t next_update = INT32_MAX;
  // The row values the script recorded last (hero, caster, ids, duration).
  ModifierRow row;
  bool disabling = false;
};

// One element of a controller's dynamic ability values.
struct DynamicValue {
  uint32_t source = 0;
  uint32_t type = 0;
  float value = 0.0f;
  std::vector<uint32_t> imbued;
};

struct Player {
  MatchPlayer info;
  Pos pos;
  Pos velocity;  // units per tick
  int32_t health = 0;
  int32_t max_health = 0;
  bool alive = true;
  int32_t respawn_tick = 0;
  int32_t next_turn = 0;
  uint32_t kills = 0, deaths = 0, assists = 0, last_hits = 0, denies = 0, level = 1;
  uint32_t net_worth = 600, gold_lane = 0, gold_neutral = 0, gold_boss = 0, gold_player = 0;
  uint32_t creep_kills = 0, neutral_kills = 0, player_damage = 0;
  // Post-match counters: damage dealt by kind of victim, damage taken, health regenerated.
  uint32_t creep_damage = 0, neutral_damage = 0, boss_damage = 0, damage_taken = 0, regen = 0;
  std::vector<int32_t> inventory;  // entity indexes of abilities and items
  std::vector<uint32_t> inventory_handles;
  int32_t items = 0;
  int32_t upgrades = 0;
  int32_t disabled = 0;  // active disabling modifiers
  std::array<uint32_t, kMaskWords> enabled{}, predicted{}, disabled_mask{};
  std::array<uint32_t, kAbilitiesPerHero> upgrade_bits{};  // bought tiers per ability
  // Lengths of the controller's vectors of stat-viewer values and imbuements.
  uint32_t stat_values = 0, imbuements = 0;
  std::vector<DynamicValue> dynamic_values;  // as the controller holds them
  // The stat-viewer elements as written: (value type, value).
  std::vector<std::pair<uint32_t, float>> stat_elements;
  std::vector<PlayerRecord::Item> bought;
  std::vector<PlayerRecord::Death> death_log;
  std::vector<StatsSampleRecord> samples;
  // Snapshot scripting (match_snapshots.cpp).
  bool has_primary = true;  // a weapon in the primary slot
  float ammo = 1.0f;        // its loaded fraction
  float barrier = 0.0f;     // the barrier amount now on the pawn
  uint32_t barrier_serial = 0;
  int32_t barrier_next = 0;  // the tick of its next decay
  int32_t souls = 0, spent_souls = 0, ap_net_worth = 0;
};

// The ability id of a hero's k-th ability.
inline uint32_t ability_id(const Player& p, int32_t k) {
  return p.info.hero_id * 1000 + static_cast<uint32_t>(k) + 1;
}

class Sim {
 public:
  // With `snapshots`, every tick's player, world and trooper rows are recorded there.
  Sim(const MatchOptions& options, ReplayWriter& writer, MatchFacts& facts, MatchScript& script,
      SnapshotTruth* snapshots = nullptr)
      : o_(options),
        w_(writer),
        facts_(facts),
        script_(script),
        rng_(options.seed),
        snap_rng_(options.seed ^ 0x5A5A'0F0F'3C3C'9696ull),
        machine_rng_(options.seed ^ 0x3C3C'A5A5'1E1E'7878ull),
        stat_rng_(options.seed ^ 0x3C3C'A5A5'6969'0F0Full),
        snapshots_(snapshots) {}

  Result<void> setup();
  Result<void> run();

 private:
  // Field access through resolved paths.
  Result<FieldPath> path(const char* cls, std::string_view field);
  Result<void> set(int32_t index, const char* cls, std::string_view field, const Value& v);
  Result<void> set_position(int32_t index, const char* cls, const Pos& before, const Pos& after,
                            bool force);
  std::vector<NamedValue> position_values(const Pos& p);

  Result<int32_t> allocate();
  void release(int32_t index) { freed_next_.push_back(index); }
  Result<void> spawn_npc(const char* cls, Pos pos, int32_t team, int32_t lane, int32_t health,
                         float vy, std::vector<Npc>& into, uint32_t owner = 0);
  Result<void> kill_npc(std::vector<Npc>& list, size_t at);

  // Rules and clock (match_rules.cpp).
  void plan_rules();
  Result<void> create_rules();
  Result<void> step_rules(int32_t t);
  Result<void> step_street_brawl(int32_t t);
  // Players (match_players.cpp).
  void pick_players();
  Result<void> create_players();
  Result<void> step_players(int32_t t, bool fighting);
  Result<void> step_player_respawns(int32_t t);
  // Troopers and neutrals (match_npcs.cpp).
  Result<void> create_map_npcs();
  Result<void> step_troopers(int32_t t);
  Result<void> step_npc_respawns(int32_t t);
  // Map objectives, what the script sets on map objects, props leaving view (match_npcs.cpp).
  // An index from the top of the free ones, so that the objectives and rift spawners leave the
  // indexes of everything else as they were.
  Result<int32_t> allocate_high();
  Result<void> create_objectives();
  Result<void> step_objectives(int32_t t);
  Result<void> step_prop_returns(int32_t t);
  Result<void> step_prop_leaving(int32_t t);
  void note_npc(int32_t t, const Npc& n);
  Result<void> step_rifts(int32_t t);
  // Sinner's Sacrifice machines (match_sinners.cpp), drawing from their own generator.
  Result<void> create_machines();
  Result<void> step_machines(int32_t t);
  Result<void> hit_machine(int32_t t, Machine& m, int32_t& health, const Player* attacker,
                           uint32_t amount);
  void note_machine(int32_t t, const Machine& m, const char* event, int64_t attacker_hero,
                    int32_t damage);

  // Combat and events (match_combat.cpp).
  Result<void> step_combat(int32_t t);
  Result<void> step_events(int32_t t);
  void describe_events();
  // Sends the AbilitiesChanged message of a scripted change (a name of ItemChange) and notes it.
  Result<void> change_items(int32_t t, const Player& p, uint32_t ability_id, const char* change);
  Result<void> step_mid_boss(int32_t t);
  // Modifiers (match_modifiers.cpp).
  Result<void> step_modifiers(int32_t t);
  // Weapons, barriers and the snapshot record (match_snapshots.cpp), drawing from their own
  // generator so the rest of a seed's match stays as it was.
  Result<void> create_weapons();
  Result<void> step_weapons(bool fighting);
  Result<void> step_barriers(int32_t t, bool fighting);
  Result<void> step_player_details(int32_t t, bool fighting);
  void record_snapshots(int32_t t);
  std::optional<Value> written(int32_t index, const char* cls, std::string_view field);
  int64_t written_int(int32_t index, const char* cls, std::string_view field);
  float written_float(int32_t index, const char* cls, std::string_view field);
  bool written_bool(int32_t index, const char* cls, std::string_view field);
  float written_axis(int32_t index, const char* cls, char axis);

  Result<void> damage(int32_t t, Player& attacker, int32_t victim_index, uint32_t victim_class,
                      int32_t health_max, int32_t health_new, uint32_t amount, Pos at);
  Result<void> hit_player(int32_t t, Player& attacker, Player& victim);
  Result<void> hit_npc(int32_t t, Player& attacker, std::vector<Npc>& list, uint32_t victim_class);
  Result<void> use_ability(int32_t t, Player& p);
  Result<void> purchase(int32_t t, Player& p);
  Result<void> imbue(int32_t t, Player& p, uint32_t item_id);
  // Imbuements (match_imbues.cpp).
  Result<void> write_imbuement(int32_t t, Player& p, uint32_t item_id,
                               const std::vector<uint32_t>& abilities);
  Result<void> step_imbuements(int32_t t, bool fighting);
  // Dynamic ability values (match_dynamic_values.cpp): the scripted ones at their ticks, and
  // appending, changing and removing an element with its fact.
  Result<void> step_dynamic_values(int32_t t);
  Result<void> add_dynamic_value(int32_t t, Player& p, DynamicValue value);
  Result<void> change_dynamic_value(int32_t t, Player& p, size_t index, float value);
  Result<void> remove_dynamic_value(int32_t t, Player& p, size_t index);
  Result<void> write_dynamic_values(Player& p, size_t from);
  // Appends an element to the controller's vector "m_PlayerDataGlobal.<vector>" of `length`
  // elements: the new length, then the members (names relative to the element).
  Result<void> push_element(Player& p, const char* vector, uint32_t& length,
                            const std::vector<NamedValue>& members);
  // Records a scripted modifier row; `row` carries the values, `event` and `t` are set here.
  void note_modifier(int32_t t, const char* event, ModifierRow row);
  int64_t hero_of_pawn_handle(uint32_t pawn_handle) const;
  ModifierRow barrier_row(const Player& p) const;
  // A free "ActiveModifiers" key, else a new one.
  std::string take_modifier_key();
  Result<void> add_urn_modifier(int32_t t, int32_t slot, uint32_t kind, int32_t duration);
  Result<void> step_urn(int32_t t, bool paused, const std::vector<int32_t>& ended_carries);
  // A hero's urn event at its pawn; a delivery point's switch.
  void note_urn(int32_t t, const char* event, const Player& p);
  Result<void> switch_urn_trigger(int32_t t, int32_t team, bool on);
  void note_stat_value(int32_t t, const Player& p, uint32_t value_type, float value);
  // Appends an element to the controller's stat-viewer vector (at most 20) and notes it.
  Result<void> add_stat_value(int32_t t, Player& p, uint32_t value_type, float value);
  // Stacking bonuses growing in place, second sources of a stat and sold ones leaving the vector.
  Result<void> step_stat_viewer(int32_t t);
  Result<void> add_modifier(int32_t t, int32_t slot, uint32_t kind, int32_t duration,
                            uint32_t caster, uint32_t ability);
  Result<void> set_masks(Player& p);
  Result<void> controller_stat(Player& p, std::string_view field, int64_t value);
  // Post-match (match_post.cpp): what the record counts, noted as it happens, then the stat
  // samples and the record itself.
  void note_damage(int32_t t, Player& attacker, int32_t victim_index, uint32_t victim_class,
                   uint32_t damage_type, uint32_t amount, int32_t health_new);
  void note_regen(Player& p, uint32_t amount);
  void sample_stats(int32_t t);
  void build_post_match(int32_t t);

  float game_time(int32_t t) const { return static_cast<float>(t) * kInterval; }
  int32_t paused_before(int32_t t) const;
  bool paused_at(int32_t t) const;
  float match_clock(int32_t t) const;

  const MatchOptions& o_;
  ReplayWriter& w_;
  MatchFacts& facts_;
  MatchScript& script_;
  SplitMix64 rng_;
  SplitMix64 snap_rng_;
  SplitMix64 machine_rng_;
  SplitMix64 stat_rng_;  // the stat viewer's own changes (match_modifiers.cpp)
  SnapshotTruth* snapshots_;

  bool chance(uint32_t per_million) { return rng_.chance(per_million, 1'000'000); }
  float uniform(float low, float high) { return low + (high - low) * rng_.unit(); }

  std::map<std::string, std::map<std::string, FieldPath, std::less<>>, std::less<>> paths_;
  std::set<int32_t> free_;
  std::vector<int32_t> freed_next_;
  std::vector<uint32_t> serials_ = std::vector<uint32_t>(16384, 0);
  uint32_t live_ = 0;

  std::vector<Player> players_;
  std::vector<Npc> troopers_, guardians_, neutrals_, breakables_, mid_boss_;
  std::vector<Npc> map_objectives_;  // walkers, patrons, barracks and shrines
  int32_t tick_ = 0;                 // the tick being played
  // The rift being run (match_npcs.cpp): its number, its spawner's index (-1: none), and
  // whether its cash-in has begun.
  int32_t rift_ = 0;
  int32_t rift_spawner_ = -1;
  bool rift_open_ = false;
  std::vector<Respawn> respawns_;
  std::vector<Machine> machines_;
  int32_t machines_taken_ = 0;  // machines taken away so far
  bool machines_drained_ = false;
  int32_t machine_drips_ = 0;
  std::vector<Modifier> modifiers_;
  uint32_t urn_carries_ = 0;
  std::array<int32_t, 2> urn_triggers_{-1, -1};  // entity index of each team's delivery point
  std::vector<std::string> free_keys_;
  std::vector<std::string> freed_keys_next_;
  uint32_t next_key_ = 0;
  uint32_t modifier_serial_ = 0;

  // Scripted imbuements so far (match_imbues.cpp).
  uint32_t imbue_turn_ = 0;
  int32_t start_ = 0;    // game start tick
  int32_t over_ = 0;     // game-over tick
  int32_t details_ = 0;  // post-match details tick
  int32_t boss_spawn_ = 0;
  int32_t boss_deadline_ = 0;
  int32_t rejuv_pickup_ = -1;
  int32_t rejuv_used_ = -1;
  int32_t rejuv_expires_ = -1;
  uint32_t rejuv_team_ = 0;
  int32_t next_wave_ = 0;
  int32_t wave_period_ = 30 * kRate;
  int32_t total_paused_ = 0;
  std::vector<int32_t> flex_ticks_;
  // The ticks of the scripted sales, swaps, level-ups and failed purchases, one each.
  std::vector<int32_t> change_ticks_;
  // Street brawl: the ticks its rounds are scored, and the running scores.
  std::vector<int32_t> round_ticks_;
  int32_t amber_score_ = 0;
  int32_t sapphire_score_ = 0;
  std::vector<int32_t> sample_ticks_;

  // The damage matrix: running totals per (dealer slot, source, target slot), their values at
  // each sample time, and what each sample interval added.
  using MatrixKey = std::tuple<int32_t, uint32_t, int32_t>;
  std::map<MatrixKey, uint32_t> matrix_totals_;
  std::map<MatrixKey, std::vector<uint32_t>> matrix_series_;
  std::map<MatrixKey, uint32_t> matrix_interval_;
  // The lane guardians that took damage, by entity index.
  std::map<int32_t, MatchInfoRecord::Objective> objectives_;
};

}  // namespace forge::match_sim
