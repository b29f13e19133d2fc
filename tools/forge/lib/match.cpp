#include "match.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "match_schema.hpp"
#include "proto_writer.hpp"
#include "random.hpp"
#include "replay_writer.hpp"

namespace forge {
namespace {

namespace mc = match_class;

constexpr int32_t kRate = 64;
constexpr float kInterval = 1.0f / 64.0f;
constexpr int32_t kPlayers = 12;
constexpr int32_t kRulesIndex = 13;
constexpr int32_t kFirstPawn = 14;
constexpr int32_t kFirstAbility = 32;
constexpr int32_t kAbilitiesPerHero = 4;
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

// Modifier subclasses; the first two put the pawn in a disabling state while active.
constexpr uint32_t kModifierKinds[] = {0x1D2E3F40u, 0x22A1B3C4u, 0x3B4C5D6Eu, 0x44F0E1D2u,
                                       0x5A6B7C8Du, 0x61728394u, 0x7F8E9DACu, 0x0BADF00Du};
constexpr uint32_t kItemModifier = 0x4E5D6C7Bu;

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

uint32_t handle(int32_t index, uint32_t serial) {
  return (serial << 14) | static_cast<uint32_t>(index);
}

// World coordinate to the networked cell and offset: w = cell * 512 - 32768 + offset.
std::pair<uint64_t, float> cell_of(float w) {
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
  bool disabling = false;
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
  std::vector<int32_t> inventory;  // entity indexes of abilities and items
  std::vector<uint32_t> inventory_handles;
  int32_t items = 0;
  int32_t upgrades = 0;
  int32_t disabled = 0;  // active disabling modifiers
  std::array<uint32_t, kMaskWords> enabled{}, predicted{}, disabled_mask{};
  std::vector<PlayerRecord::Item> bought;
  std::vector<PlayerRecord::Death> death_log;
  std::vector<StatsSampleRecord> samples;
};

class Sim {
 public:
  Sim(const MatchOptions& options, ReplayWriter& writer, MatchFacts& facts)
      : o_(options), w_(writer), facts_(facts), rng_(options.seed) {}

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

  Result<void> tick_zero();
  Result<void> step_rules(int32_t t);
  Result<void> step_players(int32_t t, bool fighting);
  Result<void> step_troopers(int32_t t);
  Result<void> step_combat(int32_t t);
  Result<void> step_events(int32_t t);
  Result<void> step_modifiers(int32_t t);
  Result<void> step_respawns(int32_t t);

  Result<void> damage(int32_t t, Player& attacker, int32_t victim_index, uint32_t victim_class,
                      int32_t health_max, int32_t health_new, uint32_t amount, Pos at);
  Result<void> hit_player(int32_t t, Player& attacker, Player& victim);
  Result<void> hit_npc(int32_t t, Player& attacker, std::vector<Npc>& list, uint32_t victim_class);
  Result<void> use_ability(int32_t t, Player& p);
  Result<void> purchase(int32_t t, Player& p);
  Result<void> add_modifier(int32_t t, int32_t slot, uint32_t kind, int32_t duration,
                            uint32_t caster, uint32_t ability);
  Result<void> set_masks(Player& p);
  Result<void> controller_stat(Player& p, std::string_view field, int64_t value);
  void sample_stats(int32_t t);
  void build_post_match(int32_t t);

  float game_time(int32_t t) const { return static_cast<float>(t) * kInterval; }
  int32_t paused_before(int32_t t) const;
  bool paused_at(int32_t t) const;
  float match_clock(int32_t t) const;

  const MatchOptions& o_;
  ReplayWriter& w_;
  MatchFacts& facts_;
  SplitMix64 rng_;

  bool chance(uint32_t per_million) { return rng_.chance(per_million, 1'000'000); }
  float uniform(float low, float high) { return low + (high - low) * rng_.unit(); }

  std::map<std::string, std::map<std::string, FieldPath, std::less<>>, std::less<>> paths_;
  std::set<int32_t> free_;
  std::vector<int32_t> freed_next_;
  std::vector<uint32_t> serials_ = std::vector<uint32_t>(16384, 0);
  uint32_t live_ = 0;

  std::vector<Player> players_;
  std::vector<Npc> troopers_, guardians_, neutrals_, breakables_, mid_boss_;
  std::vector<Respawn> respawns_;
  std::vector<Modifier> modifiers_;
  std::vector<std::string> free_keys_;
  std::vector<std::string> freed_keys_next_;
  uint32_t next_key_ = 0;
  uint32_t modifier_serial_ = 0;

  int32_t start_ = 0;    // game start tick
  int32_t over_ = 0;     // game-over tick
  int32_t details_ = 0;  // post-match details tick
  int32_t boss_spawn_ = 0;
  int32_t boss_deadline_ = 0;
  int32_t rejuv_pickup_ = -1;
  uint32_t rejuv_team_ = 0;
  int32_t next_wave_ = 0;
  int32_t wave_period_ = 30 * kRate;
  int32_t total_paused_ = 0;
  std::vector<int32_t> flex_ticks_;
  std::vector<int32_t> sample_ticks_;
};

Result<FieldPath> Sim::path(const char* cls, std::string_view field) {
  auto c = paths_.find(std::string_view(cls));
  if (c == paths_.end())
    c = paths_.emplace(cls, std::map<std::string, FieldPath, std::less<>>{}).first;
  auto f = c->second.find(field);
  if (f != c->second.end()) return f->second;
  const SerializerNode* node = nullptr;
  for (const MatchClassSpec& defn : match_classes())
    if (defn.network_name == cls) node = w_.schema().find(defn.serializer);
  if (!node) return fail(std::string("no serializer for ") + cls);
  auto p = w_.schema().path_of(*node, field);
  if (!p) return std::unexpected(p.error());
  c->second.emplace(std::string(field), *p);
  return *p;
}

Result<void> Sim::set(int32_t index, const char* cls, std::string_view field, const Value& v) {
  auto p = path(cls, field);
  if (!p) return std::unexpected(p.error());
  ++facts_.field_changes;
  return w_.set_path(index, *p, v);
}

Result<void> Sim::set_position(int32_t index, const char* cls, const Pos& before, const Pos& after,
                               bool force) {
  static constexpr std::string_view kCells[] = {
      "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX",
      "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellY",
      "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellZ"};
  static constexpr std::string_view kOffsets[] = {
      "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX",
      "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecY",
      "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecZ"};
  const float b[3] = {before.x, before.y, before.z};
  const float a[3] = {after.x, after.y, after.z};
  for (int k = 0; k < 3; ++k) {
    if (!force && b[k] == a[k]) continue;
    auto [cell_b, off_b] = cell_of(b[k]);
    auto [cell_a, off_a] = cell_of(a[k]);
    if (force || cell_a != cell_b)
      if (auto r = set(index, cls, kCells[k], Value::u64(cell_a)); !r) return r;
    if (force || off_a != off_b)
      if (auto r = set(index, cls, kOffsets[k], Value::f32(off_a)); !r) return r;
  }
  return {};
}

std::vector<NamedValue> Sim::position_values(const Pos& p) {
  const float v[3] = {p.x, p.y, p.z};
  const char* axes = "XYZ";
  std::vector<NamedValue> out;
  out.push_back({"CBodyComponent", Value::boolean(true)});
  for (int k = 0; k < 3; ++k) {
    auto [cell, offset] = cell_of(v[k]);
    std::string base = "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_";
    out.push_back({base + "cell" + axes[k], Value::u64(cell)});
    out.push_back({base + "vec" + axes[k], Value::f32(offset)});
  }
  return out;
}

Result<int32_t> Sim::allocate() {
  if (free_.empty()) return fail("the match ran out of entity indexes");
  const int32_t index = *free_.begin();
  free_.erase(free_.begin());
  serials_[static_cast<size_t>(index)] = (serials_[static_cast<size_t>(index)] + 1) & 0x1FFFF;
  ++facts_.entities_created;
  ++live_;
  facts_.peak_live_entities = std::max(facts_.peak_live_entities, live_);
  return index;
}

Result<void> Sim::spawn_npc(const char* cls, Pos pos, int32_t team, int32_t lane, int32_t health,
                            float vy, std::vector<Npc>& into, uint32_t owner) {
  auto index = allocate();
  if (!index) return std::unexpected(index.error());
  Npc n{*index, serials_[static_cast<size_t>(*index)], cls, team, lane, pos, vy, health, health, 0};
  std::vector<NamedValue> values = position_values(pos);
  values.push_back({"m_iHealth", Value::i32(health)});
  values.push_back({"m_iTeamNum", Value::u64(static_cast<uint64_t>(team))});
  if (std::string_view(cls) == mc::kBreakable) {
    values.push_back({"m_nModelIndex", Value::u64(rng_.between(100, 140))});
  } else {
    values.push_back({"m_iMaxHealth", Value::i32(health)});
    values.push_back({"m_iLane", Value::i32(lane)});
    values.push_back({"m_flSimulationTime", Value::i32(0)});
    values.push_back(
        {"m_angRotation", Value::list(ValueKind::QAngle, {0.0f, vy >= 0 ? 90.0f : -90.0f, 0.0f})});
    if (owner != 0) values.push_back({"m_hOwnerEntity", Value::u64(owner)});
  }
  if (auto r = w_.create(n.index, cls, n.serial, values); !r) return r;
  facts_.field_changes += values.size();
  into.push_back(n);
  return {};
}

Result<void> Sim::kill_npc(std::vector<Npc>& list, size_t at) {
  const Npc n = list[at];
  if (auto r = w_.remove(n.index); !r) return r;
  list.erase(list.begin() + static_cast<long>(at));
  release(n.index);
  --live_;
  return {};
}

int32_t Sim::paused_before(int32_t t) const {
  int32_t total = 0;
  for (const MatchPause& p : facts_.pauses) {
    if (t <= p.start_tick) continue;
    total += std::min(p.ticks, t - p.start_tick);
  }
  return total;
}

bool Sim::paused_at(int32_t t) const {
  for (const MatchPause& p : facts_.pauses)
    if (t >= p.start_tick && t < p.start_tick + p.ticks) return true;
  return false;
}

float Sim::match_clock(int32_t t) const {
  const int32_t ticks = t - start_ - paused_before(t);
  return ticks <= 0 ? 0.0f : static_cast<float>(ticks) * kInterval;
}

Result<void> Sim::setup() {
  for (SerializerDesc& s : match_serializers())
    if (auto r = w_.schema().add(std::move(s)); !r) return r;
  for (const MatchClassSpec& c : match_classes())
    if (auto r = w_.add_class(c.network_name, c.serializer); !r) return std::unexpected(r.error());
  // Baselines hold what every instance starts with, as real servers send them.
  const std::vector<NamedValue> npc = {
      {"m_lifeState", Value::u64(0)},
      {"CBodyComponent.m_skeletonInstance.m_flScale", Value::f32(1.0f)}};
  for (const char* cls : {mc::kTrooper, mc::kTrooperBoss, mc::kNeutral, mc::kMidBoss})
    if (auto r = w_.set_baseline(cls, npc); !r) return r;
  const std::vector<NamedValue> pawn = {{"m_iMaxHealth", Value::i32(550)},
                                        {"m_lifeState", Value::u64(0)},
                                        {"m_flStamina", Value::f32(3.0f)}};
  if (auto r = w_.set_baseline(mc::kPawn, pawn); !r) return r;

  const int32_t ticks = o_.ticks;
  start_ = std::min(ticks / 8, 45 * kRate);
  over_ = ticks - std::max(16, ticks / 40);
  details_ = over_ + (ticks - over_) / 2;
  const int32_t game = over_ - start_;
  if (ticks >= 3 * 60 * kRate) {
    facts_.pauses.push_back({start_ + game * 3 / 10, 15 * kRate, 2});
    facts_.pauses.push_back({start_ + game * 13 / 20, 8 * kRate, 3});
  } else {
    facts_.pauses.push_back({start_ + game / 2, std::max(4, game / 30), 3});
  }
  for (const MatchPause& p : facts_.pauses) total_paused_ += p.ticks;
  boss_spawn_ = start_ + game * 45 / 100;
  boss_deadline_ = start_ + game * 60 / 100;
  next_wave_ = start_ + std::min(5 * kRate, std::max(1, game / 20));
  wave_period_ = std::min(30 * kRate, std::max(kRate, game / 3));
  for (int k = 1; k <= 3; ++k) flex_ticks_.push_back(start_ + game * k / 4);
  const int32_t sample_every = std::max(kRate, std::min(180 * kRate, game / 4));
  for (int32_t t = start_ + sample_every; t < over_; t += sample_every) sample_ticks_.push_back(t);
  sample_ticks_.push_back(over_);

  facts_.match_id = 20'000'000 + rng_.below(40'000'000);
  facts_.game_mode = 1;
  facts_.game_start_tick = start_;
  facts_.game_over_tick = over_;
  facts_.winning_team = static_cast<uint32_t>(kTeams[rng_.below(2)]);

  std::vector<uint32_t> heroes(std::begin(kHeroPool), std::end(kHeroPool));
  for (size_t i = heroes.size(); i > 1; --i) std::swap(heroes[i - 1], heroes[rng_.below(i)]);
  for (int32_t s = 0; s < kPlayers; ++s) {
    Player p;
    p.info.slot = s;
    p.info.controller = s + 1;
    p.info.pawn = kFirstPawn + s;
    p.info.steam_id = kSteamBase + 40'000'000 + rng_.below(1'000'000'000);
    p.info.name = std::string(kNames[rng_.below(std::size(kNames))]) + "_" + std::to_string(s);
    p.info.hero_id = heroes[static_cast<size_t>(s)];
    p.info.team = kTeams[s / 6];
    p.info.lane = kLanes[(s % 6) % 4];
    p.info.rank =
        static_cast<uint32_t>(rng_.between(1, 11)) * 10 + static_cast<uint32_t>(rng_.between(1, 6));
    p.max_health = 550;
    p.health = 550;
    const float base_y = p.info.team == 2 ? -11000.0f : 11000.0f;
    p.pos = {kLaneX[(s % 6) % 4] + uniform(-300, 300), base_y + uniform(-300, 300), 256.0f};
    players_.push_back(std::move(p));
  }
  for (size_t i = 0; i < 3; ++i) facts_.banned_hero_ids.push_back(heroes[heroes.size() - 1 - i]);
  for (int32_t i = kFirstDynamic; i <= kLastDynamic; ++i) free_.insert(i);
  return {};
}

Result<void> Sim::tick_zero() {
  // The rules proxy.
  serials_[kRulesIndex] = 1;
  std::vector<NamedValue> rules = {
      {"m_pGameRules", Value::boolean(true)},
      {"m_pGameRules.m_unMatchID", Value::u64(facts_.match_id)},
      {"m_pGameRules.m_eGameMode", Value::u64(static_cast<uint64_t>(facts_.game_mode))},
      {"m_pGameRules.m_eGameState", Value::u64(kStatePreGame)},
      {"m_pGameRules.m_nTotalPausedTicks", Value::i32(0)},
      {"m_pGameRules.m_flMatchClockAtLastUpdate", Value::f32(0.0f)},
      {"m_pGameRules.m_flPreGameWaitEndTime", Value::f32(game_time(start_))}};
  if (auto r = w_.create(kRulesIndex, mc::kRules, 1, rules); !r) return r;

  for (Player& p : players_) {
    const int32_t s = p.info.slot;
    serials_[static_cast<size_t>(p.info.controller)] = 1;
    p.info.pawn_serial = 1 + static_cast<uint32_t>(s) * 3;
    serials_[static_cast<size_t>(p.info.pawn)] = p.info.pawn_serial;
    const uint32_t pawn_handle = handle(p.info.pawn, p.info.pawn_serial);
    std::vector<NamedValue> controller = {
        {"m_steamID", Value::u64(p.info.steam_id)},
        {"m_iszPlayerName", Value::string(p.info.name)},
        {"m_iTeamNum", Value::u64(static_cast<uint64_t>(p.info.team))},
        {"m_nOriginalLaneAssignment", Value::i32(p.info.lane)},
        {"m_PlayerDataGlobal.m_nHeroID", Value::u64(p.info.hero_id)},
        {"m_PlayerDataGlobal.m_unPackedRank", Value::u64(p.info.rank)},
        {"m_PlayerDataGlobal.m_iLevel", Value::i32(1)},
        {"m_PlayerDataGlobal.m_iGoldNetWorth", Value::i32(static_cast<int32_t>(p.net_worth))},
        {"m_PlayerDataGlobal.m_bAlive", Value::boolean(true)},
        {"m_nTickBase", Value::u64(0)},
        {"m_hPawn", Value::u64(pawn_handle)},
        {"m_hHeroPawn", Value::u64(pawn_handle)},
        {"m_iPing", Value::u64(rng_.between(20, 80))}};
    if (auto r = w_.create(p.info.controller, mc::kController, 1, controller); !r) return r;

    // Abilities first, so the pawn can list their handles.
    for (int32_t k = 0; k < kAbilitiesPerHero; ++k) {
      const int32_t index = kFirstAbility + s * kAbilitiesPerHero + k;
      serials_[static_cast<size_t>(index)] = 1;
      std::vector<NamedValue> ability = {
          {"m_hOwnerEntity", Value::u64(pawn_handle)},
          {"m_nAbilityID", Value::u64(p.info.hero_id * 1000 + static_cast<uint32_t>(k) + 1)},
          {"m_iRemainingCharges", Value::i32(1)}};
      if (auto r = w_.create(index, mc::kAbility, 1, ability); !r) return r;
      p.inventory.push_back(index);
      p.inventory_handles.push_back(handle(index, 1));
    }
    std::vector<NamedValue> pawn = position_values(p.pos);
    pawn.push_back({"m_pModifierProp", Value::boolean(true)});
    for (uint32_t k = 0; k < kMaskWords; ++k)
      for (const char* mask :
           {"m_bvEnabledStateMask", "m_bvEnabledPredictedStateMask", "m_bvDisabledStateMask"})
        pawn.push_back(
            {std::string("m_pModifierProp.") + mask + "." + std::to_string(k), Value::u64(0)});
    pawn.push_back({"m_pModifierProp.m_hOwner", Value::u64(pawn_handle)});
    pawn.push_back({"m_CCitadelAbilityComponent", Value::boolean(true)});
    pawn.push_back(
        {"m_CCitadelAbilityComponent.m_vecAbilities", Value::u64(p.inventory_handles.size())});
    for (size_t k = 0; k < p.inventory_handles.size(); ++k)
      pawn.push_back({"m_CCitadelAbilityComponent.m_vecAbilities." + std::to_string(k),
                      Value::u64(p.inventory_handles[k])});
    pawn.push_back({"m_flSimulationTime", Value::i32(0)});
    pawn.push_back({"m_iHealth", Value::i32(p.health)});
    pawn.push_back({"m_iTeamNum", Value::u64(static_cast<uint64_t>(p.info.team))});
    pawn.push_back({"m_hController", Value::u64(handle(p.info.controller, 1))});
    pawn.push_back({"m_nHeroID", Value::u64(p.info.hero_id)});
    pawn.push_back({"m_iLevel", Value::i32(1)});
    pawn.push_back({"m_angEyeAngles", Value::list(ValueKind::QAngle, {0.0f, 90.0f, 0.0f})});
    if (auto r = w_.create(p.info.pawn, mc::kPawn, p.info.pawn_serial, pawn); !r) return r;
    live_ += 2 + kAbilitiesPerHero;
    facts_.entities_created += 2 + kAbilitiesPerHero;
    facts_.players.push_back(p.info);
  }
  live_ += 1;
  facts_.entities_created += 1;

  // Guardians, neutral camps and breakables stand from the start.
  for (int32_t team : kTeams)
    for (int32_t l = 0; l < 4; ++l) {
      const float y = team == 2 ? -7000.0f : 7000.0f;
      if (auto r = spawn_npc(mc::kTrooperBoss, {kLaneX[l], y, 300.0f}, team, kLanes[l], 6000, 0,
                             guardians_);
          !r)
        return r;
    }
  for (int32_t camp = 0; camp < 24; ++camp) {
    const Pos centre{uniform(-9000, 9000), uniform(-4000, 4000), 200.0f};
    for (int32_t k = 0; k < 3; ++k) {
      const Pos at{centre.x + static_cast<float>(k) * 60.0f, centre.y, centre.z};
      if (auto r = spawn_npc(mc::kNeutral, at, 4, 0, 300, 0, neutrals_); !r) return r;
    }
  }
  for (int32_t b = 0; b < 60; ++b) {
    const Pos at{uniform(-10000, 10000), uniform(-10000, 10000), 150.0f};
    if (auto r = spawn_npc(mc::kBreakable, at, 0, 0, 50, 0, breakables_); !r) return r;
  }
  return {};
}

Result<void> Sim::step_rules(int32_t t) {
  const char* rules = mc::kRules;
  if (t == start_) {
    if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_eGameState", Value::u64(kStateInProgress));
        !r)
      return r;
    if (auto r =
            set(kRulesIndex, rules, "m_pGameRules.m_flGameStartTime", Value::f32(game_time(t)));
        !r)
      return r;
    if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_nMatchClockUpdateTick", Value::i32(t)); !r)
      return r;
  }
  int32_t paused_total = 0;
  for (const MatchPause& p : facts_.pauses) {
    if (t == p.start_tick) {
      if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_bGamePaused", Value::boolean(true)); !r)
        return r;
      if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_nPauseStartTick", Value::i32(t)); !r)
        return r;
      if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_iPauseTeam", Value::i32(p.team)); !r)
        return r;
      if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_flMatchClockAtLastUpdate",
                       Value::f32(match_clock(t)));
          !r)
        return r;
      if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_nMatchClockUpdateTick", Value::i32(t));
          !r)
        return r;
    }
    if (t >= p.start_tick + p.ticks) paused_total += p.ticks;
    if (t == p.start_tick + p.ticks) {
      if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_bGamePaused", Value::boolean(false)); !r)
        return r;
      if (auto r =
              set(kRulesIndex, rules, "m_pGameRules.m_nTotalPausedTicks", Value::i32(paused_total));
          !r)
        return r;
      if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_flMatchClockAtLastUpdate",
                       Value::f32(match_clock(t)));
          !r)
        return r;
      if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_nMatchClockUpdateTick", Value::i32(t));
          !r)
        return r;
    }
  }
  if (t == over_) {
    if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_eGameState", Value::u64(kStatePostGame));
        !r)
      return r;
    if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_iWinningTeam",
                     Value::i32(static_cast<int32_t>(facts_.winning_team)));
        !r)
      return r;
    if (auto r = set(kRulesIndex, rules, "m_pGameRules.m_flMatchClockAtLastUpdate",
                     Value::f32(match_clock(t)));
        !r)
      return r;
  }
  return {};
}

Result<void> Sim::controller_stat(Player& p, std::string_view field, int64_t value) {
  return set(p.info.controller, mc::kController, field, Value::i32(static_cast<int32_t>(value)));
}

Result<void> Sim::step_players(int32_t t, bool fighting) {
  for (Player& p : players_) {
    if (auto r = set(p.info.controller, mc::kController, "m_nTickBase",
                     Value::u64(static_cast<uint64_t>(t)));
        !r)
      return r;
    if (t % (5 * kRate) == p.info.slot)
      if (auto r =
              set(p.info.controller, mc::kController, "m_iPing", Value::u64(rng_.between(20, 90)));
          !r)
        return r;
    if (paused_at(t) || !p.alive) continue;
    if (auto r = set(p.info.pawn, mc::kPawn, "m_flSimulationTime", Value::i32(t)); !r) return r;
    if (t >= p.next_turn) {
      p.next_turn = t + static_cast<int32_t>(rng_.between(kRate / 2, 2 * kRate));
      const bool still = chance(200'000);
      p.velocity = still ? Pos{} : Pos{uniform(-5.0f, 5.0f), uniform(-5.0f, 5.0f), 0};
      if (auto r = set(
              p.info.pawn, mc::kPawn, "m_vecVelocity",
              Value::list(ValueKind::Vector3, {p.velocity.x * kRate, p.velocity.y * kRate, 0.0f}));
          !r)
        return r;
    }
    Pos next = p.pos;
    next.x = std::clamp(p.pos.x + p.velocity.x, -12000.0f, 12000.0f);
    next.y = std::clamp(p.pos.y + p.velocity.y, -12000.0f, 12000.0f);
    if (auto r = set_position(p.info.pawn, mc::kPawn, p.pos, next, false); !r) return r;
    p.pos = next;
    if ((t + p.info.slot) % 4 == 0) {
      const float pitch = uniform(-30.0f, 30.0f);
      const float yaw = uniform(-180.0f, 180.0f);
      if (auto r = set(p.info.pawn, mc::kPawn, "m_angEyeAngles",
                       Value::list(ValueKind::QAngle, {pitch, yaw, 0.0f}));
          !r)
        return r;
    }
    if ((t + p.info.slot) % 16 == 0)
      if (auto r = set(p.info.pawn, mc::kPawn, "m_flStamina", Value::f32(uniform(0.0f, 8.0f))); !r)
        return r;
    if (fighting) {
      if (p.health < p.max_health && t % kRate == p.info.slot) {
        p.health = std::min(p.max_health, p.health + 12);
        if (auto r = set(p.info.pawn, mc::kPawn, "m_iHealth", Value::i32(p.health)); !r) return r;
      }
      if (chance(1'000'000 / (6 * kRate)))
        if (auto r = use_ability(t, p); !r) return r;
      if (p.items < kMaxItems && chance(1'000'000 / (50 * kRate)))
        if (auto r = purchase(t, p); !r) return r;
    }
  }
  return {};
}

Result<void> Sim::use_ability(int32_t t, Player& p) {
  const int32_t k = static_cast<int32_t>(rng_.below(kAbilitiesPerHero));
  const int32_t index = p.inventory[static_cast<size_t>(k)];
  const float now = game_time(t);
  if (auto r = set(index, mc::kAbility, "m_flCooldownStart", Value::f32(now)); !r) return r;
  if (auto r = set(index, mc::kAbility, "m_flCooldownEnd",
                   Value::f32(now + 4.0f + 6.0f * static_cast<float>(k)));
      !r)
    return r;
  const uint32_t ability_id = p.info.hero_id * 1000 + static_cast<uint32_t>(k) + 1;
  const uint32_t pawn = handle(p.info.pawn, p.info.pawn_serial);
  if (k == kAbilitiesPerHero - 1)
    if (auto r = w_.user_message(user_msg::kImportantAbilityUsed,
                                 important_ability_payload(
                                     p.info.slot, p.info.pawn,
                                     "citadel_ability_ultimate_" + std::to_string(p.info.hero_id)));
        !r)
      return r;
  if (chance(400'000)) {
    ++p.upgrades;
    if (auto r = set(index, mc::kAbility, "m_nUpgradeBits", Value::i32((p.upgrades % 7) + 1)); !r)
      return r;
    if (auto r = w_.user_message(user_msg::kAbilitiesChanged,
                                 abilities_changed_payload(p.info.slot, ability_id, 1));
        !r)
      return r;
    if (p.level < 30) {
      ++p.level;
      if (auto r = controller_stat(p, "m_PlayerDataGlobal.m_iLevel", p.level); !r) return r;
      if (auto r =
              set(p.info.pawn, mc::kPawn, "m_iLevel", Value::i32(static_cast<int32_t>(p.level)));
          !r)
        return r;
    }
  }
  const int32_t duration = static_cast<int32_t>(rng_.between(3 * kRate, 10 * kRate));
  return add_modifier(t, p.info.slot, kModifierKinds[2 + rng_.below(6)], duration, pawn,
                      handle(index, 1));
}

Result<void> Sim::purchase(int32_t t, Player& p) {
  auto index = allocate();
  if (!index) return std::unexpected(index.error());
  const uint32_t serial = serials_[static_cast<size_t>(*index)];
  const uint32_t pawn = handle(p.info.pawn, p.info.pawn_serial);
  const uint32_t item_id = 10'000 + static_cast<uint32_t>(rng_.below(120));
  std::vector<NamedValue> values = {{"m_hOwnerEntity", Value::u64(pawn)},
                                    {"m_nAbilityID", Value::u64(item_id)},
                                    {"m_bIsImbued", Value::boolean(chance(100'000))}};
  if (auto r = w_.create(*index, mc::kItem, serial, values); !r) return r;
  ++p.items;
  p.inventory_handles.push_back(handle(*index, serial));
  const size_t n = p.inventory_handles.size();
  if (auto r =
          set(p.info.pawn, mc::kPawn, "m_CCitadelAbilityComponent.m_vecAbilities", Value::u64(n));
      !r)
    return r;
  if (auto r = set(p.info.pawn, mc::kPawn,
                   "m_CCitadelAbilityComponent.m_vecAbilities." + std::to_string(n - 1),
                   Value::u64(p.inventory_handles.back()));
      !r)
    return r;
  if (auto r = w_.user_message(user_msg::kAbilitiesChanged,
                               abilities_changed_payload(p.info.slot, item_id, 0));
      !r)
    return r;
  p.bought.push_back({static_cast<uint32_t>(match_clock(t)), item_id});
  p.net_worth += 500;
  if (auto r = controller_stat(p, "m_PlayerDataGlobal.m_iGoldNetWorth", p.net_worth); !r) return r;
  return add_modifier(t, p.info.slot, kItemModifier, INT32_MAX, pawn, handle(*index, serial));
}

Result<void> Sim::add_modifier(int32_t t, int32_t slot, uint32_t kind, int32_t duration,
                               uint32_t caster, uint32_t ability) {
  Modifier m;
  m.serial = ++modifier_serial_;
  if (!free_keys_.empty()) {
    m.key = std::move(free_keys_.back());
    free_keys_.pop_back();
  } else {
    m.key = std::to_string(next_key_++);
  }
  m.slot = slot;
  m.kind = kind;
  m.ends = duration == INT32_MAX ? INT32_MAX : t + duration;
  m.disabling = kind == kModifierKinds[0] || kind == kModifierKinds[1];
  if (duration != INT32_MAX && chance(300'000)) m.next_update = t + kRate;
  const Player& p = players_[static_cast<size_t>(slot)];
  const float now = game_time(t);
  ProtoWriter e;
  e.uint(1, 1).uint(2, handle(p.info.pawn, p.info.pawn_serial)).uint(3, m.serial).uint(4, kind);
  e.uint(5, 1).uint(6, m.next_update == INT32_MAX ? 0 : 5).float32(7, now);
  e.float32(8, duration == INT32_MAX ? -1.0f : static_cast<float>(duration) * kInterval);
  e.uint(9, caster).uint(10, ability).uint(13, kind ^ 0x5555u).float32(15, now);
  if (chance(500'000)) e.float32(30, uniform(0.0f, 100.0f));
  if (chance(200'000)) e.string(45, "synthetic");
  if (auto r =
          w_.set_string("ActiveModifiers", m.key, std::string(e.data().begin(), e.data().end()));
      !r)
    return r;
  ++facts_.modifier_entries;
  if (m.disabling) {
    Player& target = players_[static_cast<size_t>(slot)];
    ++target.disabled;
    if (target.disabled == 1)
      if (auto r = set_masks(target); !r) return r;
  }
  modifiers_.push_back(std::move(m));
  return {};
}

Result<void> Sim::set_masks(Player& p) {
  // A disabling modifier sets state bits in all three masks, as stuns do.
  const bool on = p.disabled > 0;
  std::array<uint32_t, kMaskWords> enabled{}, predicted{}, disabled{};
  if (on) {
    enabled[0] = 0x00000005u;
    enabled[2] = 0x80000000u;
    predicted[0] = 0x00000004u;
    disabled[1] = 0x00010000u;
  }
  for (uint32_t k = 0; k < kMaskWords; ++k) {
    const std::string n = std::to_string(k);
    if (enabled[k] != p.enabled[k])
      if (auto r = set(p.info.pawn, mc::kPawn, "m_pModifierProp.m_bvEnabledStateMask." + n,
                       Value::u64(enabled[k]));
          !r)
        return r;
    if (predicted[k] != p.predicted[k])
      if (auto r = set(p.info.pawn, mc::kPawn, "m_pModifierProp.m_bvEnabledPredictedStateMask." + n,
                       Value::u64(predicted[k]));
          !r)
        return r;
    if (disabled[k] != p.disabled_mask[k])
      if (auto r = set(p.info.pawn, mc::kPawn, "m_pModifierProp.m_bvDisabledStateMask." + n,
                       Value::u64(disabled[k]));
          !r)
        return r;
  }
  p.enabled = enabled;
  p.predicted = predicted;
  p.disabled_mask = disabled;
  return {};
}

Result<void> Sim::step_modifiers(int32_t t) {
  for (size_t i = 0; i < modifiers_.size();) {
    Modifier& m = modifiers_[i];
    if (t >= m.ends) {
      ProtoWriter e;
      e.uint(1, 2).uint(3, m.serial);
      if (auto r = w_.set_string("ActiveModifiers", m.key,
                                 std::string(e.data().begin(), e.data().end()));
          !r)
        return r;
      if (m.disabling) {
        Player& p = players_[static_cast<size_t>(m.slot)];
        --p.disabled;
        if (p.disabled == 0)
          if (auto r = set_masks(p); !r) return r;
      }
      freed_keys_next_.push_back(std::move(m.key));
      modifiers_.erase(modifiers_.begin() + static_cast<long>(i));
      continue;
    }
    if (t >= m.next_update) {
      m.stacks = std::min(5, m.stacks + 1);
      m.next_update = t + kRate;
      ProtoWriter e;
      e.uint(3, m.serial).uint(5, static_cast<uint64_t>(m.stacks)).float32(7, game_time(t));
      if (auto r = w_.set_string("ActiveModifiers", m.key,
                                 std::string(e.data().begin(), e.data().end()));
          !r)
        return r;
    }
    ++i;
  }
  return {};
}

Result<void> Sim::damage(int32_t t, Player& attacker, int32_t victim_index, uint32_t victim_class,
                         int32_t health_max, int32_t health_new, uint32_t amount, Pos at) {
  DamageRecord d;
  d.damage = amount;
  d.type = chance(700'000) ? 2 : 64;
  d.citadel_type = static_cast<uint32_t>(rng_.below(4));
  d.origin = {at.x, at.y, at.z};
  d.victim = victim_index;
  d.inflictor = attacker.info.pawn;
  d.attacker = attacker.info.pawn;
  d.ability = attacker.inventory[static_cast<size_t>(rng_.below(kAbilitiesPerHero))];
  d.victim_health_max = static_cast<uint32_t>(health_max);
  d.victim_health_new = std::max(0, health_new);
  d.flags = chance(100'000) ? (uint64_t{1} << 33) : 0;
  d.ability_id = attacker.info.hero_id * 1000 + 1;
  d.attacker_class = 1;
  d.victim_class = victim_class;
  d.health_lost = amount;
  d.pre_damage = static_cast<float>(amount) * 1.25f;
  d.crit_damage = chance(150'000) ? static_cast<float>(amount) * 0.5f : 0.0f;
  d.server_tick = t;
  attacker.player_damage += amount;
  return w_.user_message(user_msg::kDamage, damage_payload(d));
}

Result<void> Sim::hit_player(int32_t t, Player& attacker, Player& victim) {
  const uint32_t amount = static_cast<uint32_t>(rng_.between(30, 140));
  victim.health -= static_cast<int32_t>(amount);
  if (auto r = damage(t, attacker, victim.info.pawn, 1, victim.max_health, victim.health, amount,
                      victim.pos);
      !r)
    return r;
  if (chance(300'000)) {
    const uint32_t kind = kModifierKinds[rng_.below(4)];
    const int32_t duration = static_cast<int32_t>(rng_.between(kRate, 6 * kRate));
    if (auto r = add_modifier(t, victim.info.slot, kind, duration,
                              handle(attacker.info.pawn, attacker.info.pawn_serial),
                              attacker.inventory_handles[0]);
        !r)
      return r;
  }
  if (victim.health > 0)
    return set(victim.info.pawn, mc::kPawn, "m_iHealth", Value::i32(victim.health));
  // The kill.
  victim.health = 0;
  victim.alive = false;
  victim.respawn_tick = t + static_cast<int32_t>(rng_.between(8 * kRate, 20 * kRate));
  ++victim.deaths;
  ++attacker.kills;
  attacker.net_worth += 300;
  attacker.gold_player += 300;
  HeroKilledRecord k;
  k.victim = victim.info.pawn;
  k.inflictor = attacker.info.pawn;
  k.attacker = attacker.info.pawn;
  for (Player& other : players_)
    if (other.info.team == attacker.info.team && &other != &attacker && other.alive &&
        chance(250'000)) {
      k.assisters.push_back(other.info.pawn);
      ++other.assists;
      if (auto r = controller_stat(other, "m_PlayerDataGlobal.m_nPlayerAssists", other.assists); !r)
        return r;
    }
  k.scorer = attacker.info.pawn;
  k.respawn_reason = 1;
  k.victim_team = static_cast<uint32_t>(victim.info.team);
  k.killfeed_gold = 300;
  k.killer_ability_id = attacker.info.hero_id * 1000 + 1;
  if (auto r = w_.user_message(user_msg::kHeroKilled, hero_killed_payload(k)); !r) return r;
  victim.death_log.push_back({static_cast<uint32_t>(match_clock(t)),
                              static_cast<uint32_t>(attacker.info.slot),
                              {victim.pos.x, victim.pos.y, victim.pos.z}});
  if (auto r = set(victim.info.pawn, mc::kPawn, "m_iHealth", Value::i32(0)); !r) return r;
  if (auto r = set(victim.info.pawn, mc::kPawn, "m_lifeState", Value::u64(2)); !r) return r;
  if (auto r = controller_stat(victim, "m_PlayerDataGlobal.m_nDeaths", victim.deaths); !r) return r;
  if (auto r = set(victim.info.controller, mc::kController, "m_PlayerDataGlobal.m_bAlive",
                   Value::boolean(false));
      !r)
    return r;
  if (auto r = set(victim.info.controller, mc::kController, "m_PlayerDataGlobal.m_flRespawnTime",
                   Value::f32(game_time(victim.respawn_tick)));
      !r)
    return r;
  if (auto r = controller_stat(attacker, "m_PlayerDataGlobal.m_nPlayerKills", attacker.kills); !r)
    return r;
  return controller_stat(attacker, "m_PlayerDataGlobal.m_iGoldNetWorth", attacker.net_worth);
}

Result<void> Sim::hit_npc(int32_t t, Player& attacker, std::vector<Npc>& list,
                          uint32_t victim_class) {
  if (list.empty()) return {};
  const size_t at = rng_.below(list.size());
  Npc& n = list[at];
  if (n.team == attacker.info.team) return {};
  const uint32_t amount = static_cast<uint32_t>(rng_.between(40, 160));
  n.health -= static_cast<int32_t>(amount);
  if (auto r = damage(t, attacker, n.index, victim_class, n.max_health, n.health, amount, n.pos);
      !r)
    return r;
  const std::string_view cls = n.cls;
  // The mid boss dies through its own event (step_events), with its messages.
  if (cls == mc::kMidBoss) n.health = std::max(n.health, 1);
  if (n.health > 0) return set(n.index, n.cls, "m_iHealth", Value::i32(n.health));
  if (cls == mc::kTrooper) {
    ++attacker.last_hits;
    ++attacker.creep_kills;
    attacker.gold_lane += 60;
    attacker.net_worth += 60;
    if (auto r = controller_stat(attacker, "m_PlayerDataGlobal.m_nLastHits", attacker.last_hits);
        !r)
      return r;
  } else if (cls == mc::kNeutral) {
    ++attacker.neutral_kills;
    attacker.gold_neutral += 80;
    attacker.net_worth += 80;
    respawns_.push_back({t + 120 * kRate, mc::kNeutral, n.pos, 4, n.max_health});
  } else if (cls == mc::kBreakable) {
    respawns_.push_back({t + 180 * kRate, mc::kBreakable, n.pos, 0, n.max_health});
  } else if (cls == mc::kTrooperBoss) {
    BossKilledRecord b;
    b.objective_team = static_cast<uint32_t>(n.team);
    b.objective_mask_change = 1u << static_cast<uint32_t>(n.lane);
    b.entity_killed = n.index;
    b.entity_killed_class = 7;
    b.entity_killer = attacker.info.pawn;
    b.gametime = game_time(t);
    b.bosses_remaining = static_cast<uint32_t>(list.size() - 1);
    b.position = {n.pos.x, n.pos.y, n.pos.z};
    attacker.gold_boss += 500;
    attacker.net_worth += 500;
    if (auto r = w_.user_message(user_msg::kBossKilled, boss_killed_payload(b)); !r) return r;
  }
  return kill_npc(list, at);
}

Result<void> Sim::step_troopers(int32_t t) {
  if (t >= next_wave_ && t < over_) {
    next_wave_ += wave_period_;
    for (int32_t team : kTeams)
      for (int32_t l = 0; l < 4; ++l)
        for (int32_t k = 0; k < 8; ++k) {
          const float y = team == 2 ? -9500.0f : 9500.0f;
          const Pos at{kLaneX[l] + static_cast<float>(k % 4) * 40.0f,
                       y - static_cast<float>(k / 4) * 40.0f, 200.0f};
          const float vy = (team == 2 ? 1.0f : -1.0f) * uniform(4.0f, 5.5f);
          if (auto r = spawn_npc(mc::kTrooper, at, team, kLanes[l], 800, vy, troopers_); !r)
            return r;
          troopers_.back().next_hit = t + static_cast<int32_t>(rng_.between(5 * kRate, 20 * kRate));
        }
  }
  for (size_t i = 0; i < troopers_.size();) {
    Npc& n = troopers_[i];
    // Positions go out every other tick, half of the troopers on each.
    if ((t + n.index) % 2 == 0) {
      Pos next = n.pos;
      next.y = std::clamp(n.pos.y + 2.0f * n.vy, -11000.0f, 11000.0f);
      if (auto r = set_position(n.index, n.cls, n.pos, next, false); !r) return r;
      n.pos = next;
      if (auto r = set(n.index, n.cls, "m_flSimulationTime", Value::i32(t)); !r) return r;
    }
    if (t >= n.next_hit) {
      n.next_hit = t + static_cast<int32_t>(rng_.between(kRate, 2 * kRate));
      const int32_t amount = static_cast<int32_t>(rng_.between(10, 35));
      n.health -= amount;
      // Trooper fights are reported as damage too, with no player attacker.
      DamageRecord d;
      d.damage = static_cast<uint32_t>(amount);
      d.type = 2;
      d.origin = {n.pos.x, n.pos.y, n.pos.z};
      d.victim = n.index;
      d.attacker = -1;
      d.inflictor = -1;
      d.ability = -1;
      d.victim_health_max = static_cast<uint32_t>(n.max_health);
      d.victim_health_new = std::max(0, n.health);
      d.victim_class = 3;
      d.attacker_class = 3;
      d.health_lost = static_cast<uint32_t>(amount);
      d.pre_damage = static_cast<float>(amount);
      d.server_tick = t;
      if (auto r = w_.user_message(user_msg::kDamage, damage_payload(d)); !r) return r;
      if (n.health <= 0) {
        if (auto r = kill_npc(troopers_, i); !r) return r;
        continue;
      }
      if (auto r = set(n.index, n.cls, "m_iHealth", Value::i32(n.health)); !r) return r;
    }
    ++i;
  }
  return {};
}

Result<void> Sim::step_combat(int32_t t) {
  // About 35 player hits a second across the match.
  if (!chance(550'000)) return {};
  Player& attacker = players_[rng_.below(players_.size())];
  if (!attacker.alive) return {};
  const uint64_t roll = rng_.below(100);
  if (roll < 45) return hit_npc(t, attacker, troopers_, 3);
  if (roll < 60) return hit_npc(t, attacker, neutrals_, 4);
  if (roll < 65) return hit_npc(t, attacker, guardians_, 5);
  if (roll < 70) return hit_npc(t, attacker, breakables_, 6);
  if (roll < 76) return hit_npc(t, attacker, mid_boss_, 8);
  Player& victim = players_[rng_.below(players_.size())];
  if (victim.info.team == attacker.info.team || !victim.alive) return {};
  return hit_player(t, attacker, victim);
}

Result<void> Sim::step_respawns(int32_t t) {
  for (Player& p : players_) {
    if (p.alive || t < p.respawn_tick) continue;
    p.alive = true;
    p.health = p.max_health;
    const Pos base{kLaneX[(p.info.slot % 6) % 4], p.info.team == 2 ? -11000.0f : 11000.0f, 256.0f};
    if (auto r = set_position(p.info.pawn, mc::kPawn, p.pos, base, false); !r) return r;
    p.pos = base;
    if (auto r = set(p.info.pawn, mc::kPawn, "m_iHealth", Value::i32(p.health)); !r) return r;
    if (auto r = set(p.info.pawn, mc::kPawn, "m_lifeState", Value::u64(0)); !r) return r;
    if (auto r = set(p.info.controller, mc::kController, "m_PlayerDataGlobal.m_bAlive",
                     Value::boolean(true));
        !r)
      return r;
  }
  for (size_t i = 0; i < respawns_.size();) {
    if (t < respawns_[i].tick || t >= over_) {
      ++i;
      continue;
    }
    const Respawn r = respawns_[i];
    respawns_.erase(respawns_.begin() + static_cast<long>(i));
    std::vector<Npc>& into = std::string_view(r.cls) == mc::kNeutral ? neutrals_ : breakables_;
    if (auto s = spawn_npc(r.cls, r.pos, r.team, 0, r.max_health, 0, into); !s) return s;
  }
  return {};
}

Result<void> Sim::step_events(int32_t t) {
  if (t == 1)
    if (auto r =
            w_.user_message(user_msg::kBannedHeroes, banned_heroes_payload(facts_.banned_hero_ids));
        !r)
      return r;
  for (size_t k = 0; k < flex_ticks_.size(); ++k)
    if (t == flex_ticks_[k])
      for (int32_t team : kTeams)
        if (auto r = w_.user_message(user_msg::kFlexSlotUnlocked,
                                     flex_slot_payload(static_cast<uint32_t>(team), 1u << k));
            !r)
          return r;
  if (t > 0 && t < over_ && chance(1'000'000 / (40 * kRate))) {
    const Player& p = players_[rng_.below(players_.size())];
    ChatRecord c{p.info.slot, kChat[rng_.below(std::size(kChat))], chance(300'000),
                 static_cast<uint32_t>(p.info.lane)};
    // Some servers wrap chat in the network envelope; both forms occur.
    if (auto r = w_.user_message(user_msg::kChatMsg, chat_payload(c), chance(500'000)); !r)
      return r;
  }
  if (t == boss_spawn_) {
    const Pos at{0.0f, 0.0f, 400.0f};
    if (auto r = spawn_npc(mc::kMidBoss, at, 4, 0, 2000, 0, mid_boss_); !r) return r;
    if (auto r = w_.user_message(user_msg::kMidBossSpawned, mid_boss_spawned_payload()); !r)
      return r;
  }
  if (!mid_boss_.empty() && (t >= boss_deadline_ || mid_boss_.front().health <= 100)) {
    const Npc boss = mid_boss_.front();
    const Player& killer = players_[rng_.below(players_.size())];
    BossKilledRecord b;
    b.objective_team = static_cast<uint32_t>(killer.info.team);
    b.entity_killed = boss.index;
    b.entity_killed_class = 9;
    b.entity_killer = killer.info.pawn;
    b.gametime = game_time(t);
    b.position = {boss.pos.x, boss.pos.y, boss.pos.z};
    if (auto r = w_.user_message(user_msg::kBossKilled, boss_killed_payload(b)); !r) return r;
    if (auto r = kill_npc(mid_boss_, 0); !r) return r;
    rejuv_team_ = static_cast<uint32_t>(killer.info.team);
    rejuv_pickup_ = t + std::max(2, std::min(20 * kRate, (over_ - t) / 4));
    if (auto r =
            w_.user_message(user_msg::kRejuvStatus, rejuv_payload(rejuv_team_, -1, rejuv_team_, 1));
        !r)
      return r;
    facts_.post_match.mid_boss.push_back(
        {rejuv_team_, rejuv_team_, static_cast<uint32_t>(match_clock(t))});
  }
  if (t == rejuv_pickup_) {
    const Player& p = players_[static_cast<size_t>(rejuv_team_ == 2 ? 0 : 6)];
    if (auto r = w_.user_message(
            user_msg::kRejuvStatus,
            rejuv_payload(rejuv_team_,
                          static_cast<int32_t>(handle(p.info.pawn, p.info.pawn_serial)),
                          rejuv_team_, 2));
        !r)
      return r;
  }
  if (std::find(sample_ticks_.begin(), sample_ticks_.end(), t) != sample_ticks_.end())
    sample_stats(t);
  if (t == over_)
    if (auto r = w_.user_message(user_msg::kGameOver, game_over_payload(facts_.winning_team)); !r)
      return r;
  if (t == details_) {
    build_post_match(t);
    if (auto r = w_.user_message(user_msg::kPostMatchDetails,
                                 post_match_details_payload(facts_.post_match));
        !r)
      return r;
  }
  return {};
}

void Sim::sample_stats(int32_t t) {
  for (Player& p : players_) {
    StatsSampleRecord s;
    s.time_stamp_s = static_cast<uint32_t>(match_clock(t));
    s.net_worth = p.net_worth;
    s.gold_player = p.gold_player;
    s.gold_lane_creep = p.gold_lane;
    s.gold_neutral_creep = p.gold_neutral;
    s.gold_boss = p.gold_boss;
    s.kills = p.kills;
    s.deaths = p.deaths;
    s.assists = p.assists;
    s.creep_kills = p.creep_kills;
    s.neutral_kills = p.neutral_kills;
    s.player_damage = p.player_damage;
    s.denies = p.denies;
    s.level = p.level;
    s.gold_sources = {{1, p.kills, p.player_damage, p.gold_player, 0},
                      {2, p.creep_kills, 0, p.gold_lane, p.gold_lane / 4},
                      {3, p.neutral_kills, 0, p.gold_neutral, 0}};
    p.samples.push_back(std::move(s));
  }
}

void Sim::build_post_match(int32_t t) {
  MatchInfoRecord& m = facts_.post_match;
  m.duration_s = static_cast<uint32_t>(match_clock(over_));
  m.match_outcome = facts_.winning_team == 2 ? 0 : 1;
  m.winning_team = facts_.winning_team == 2 ? 0 : 1;
  m.start_time = 1'765'000'000u + static_cast<uint32_t>(o_.seed % 1'000'000);
  m.match_id = facts_.match_id;
  m.game_mode = static_cast<uint32_t>(facts_.game_mode);
  m.match_mode = 4;
  for (const MatchPause& p : facts_.pauses)
    if (p.start_tick < t)
      m.pauses.push_back({static_cast<uint32_t>(match_clock(p.start_tick)),
                          static_cast<uint32_t>(p.ticks / kRate), p.team == 2 ? 0u : 6u});
  for (const Player& p : players_) {
    PlayerRecord r;
    r.account_id = static_cast<uint32_t>(p.info.steam_id - kSteamBase);
    r.player_slot = static_cast<uint32_t>(p.info.slot);
    r.team = p.info.team == 2 ? 0 : 1;
    r.kills = p.kills;
    r.deaths = p.deaths;
    r.assists = p.assists;
    r.net_worth = p.net_worth;
    r.hero_id = p.info.hero_id;
    r.last_hits = p.last_hits;
    r.denies = p.denies;
    r.assigned_lane = static_cast<uint32_t>(p.info.lane);
    r.level = p.level;
    r.items = p.bought;
    r.deaths_detail = p.death_log;
    r.stats = p.samples;
    m.players.push_back(std::move(r));
  }
}

Result<void> Sim::run() {
  if (auto r = w_.begin(); !r) return r;
  for (int32_t t = 0; t < o_.ticks; ++t) {
    if (auto r = w_.at_tick(t); !r) return r;
    for (int32_t index : freed_next_) free_.insert(index);
    freed_next_.clear();
    for (std::string& key : freed_keys_next_) free_keys_.push_back(std::move(key));
    freed_keys_next_.clear();
    if (t == 0)
      if (auto r = tick_zero(); !r) return r;
    const bool fighting = t >= start_ && t < over_ && !paused_at(t);
    if (auto r = step_rules(t); !r) return r;
    if (auto r = step_players(t, fighting); !r) return r;
    if (!paused_at(t)) {
      if (auto r = step_troopers(t); !r) return r;
      if (auto r = step_respawns(t); !r) return r;
      if (auto r = step_modifiers(t); !r) return r;
    }
    if (fighting)
      if (auto r = step_combat(t); !r) return r;
    if (auto r = step_events(t); !r) return r;
  }
  return {};
}

}  // namespace

MatchOptions match_options(MatchSize size, uint64_t seed) {
  MatchOptions o;
  o.seed = seed;
  switch (size) {
    case MatchSize::Tiny:
      o.ticks = 160;
      o.keyframe_interval = 80;
      break;
    case MatchSize::Short:
      o.ticks = 120 * kRate;
      o.keyframe_interval = 30 * kRate;
      break;
    case MatchSize::Full:
      o.ticks = 35 * 60 * kRate;
      o.keyframe_interval = 60 * kRate;
      break;
  }
  return o;
}

MatchOptions match_options_minutes(double minutes, uint64_t seed) {
  MatchOptions o = match_options(MatchSize::Short, seed);
  const double ticks = std::isfinite(minutes) ? minutes * 60.0 * kRate : 0.0;
  o.ticks = ticks < 64.0                 ? 64
            : ticks > 4.0 * 3600 * kRate ? 4 * 3600 * kRate
                                         : static_cast<int32_t>(ticks);
  o.keyframe_interval = o.ticks >= 30 * 60 * kRate ? 60 * kRate : 30 * kRate;
  return o;
}

std::optional<MatchSize> match_size_named(std::string_view name) {
  if (name == "tiny") return MatchSize::Tiny;
  if (name == "short") return MatchSize::Short;
  if (name == "full") return MatchSize::Full;
  return std::nullopt;
}

Result<Match> Match::write(const MatchOptions& options) {
  if (options.ticks < 64) return fail("a match needs at least 64 ticks");
  ReplayOptions ro;
  ro.tick_interval = kInterval;
  ro.keyframe_interval = options.keyframe_interval;
  ro.compress = options.compress;
  ro.record_changes = options.record_changes;
  ro.header.map_name = "dl_midtown";
  ro.header.server_name = "forge match";
  Match out;
  ReplayWriter writer(ro);
  Sim sim(options, writer, out.facts);
  if (auto r = sim.setup(); !r) return std::unexpected(r.error());
  if (auto r = sim.run(); !r) return std::unexpected(r.error());
  auto demo = writer.finish();
  if (!demo) return std::unexpected(demo.error());
  out.demo = std::move(*demo);
  out.truth = writer.truth();
  return out;
}

}  // namespace forge
