// Snapshot scripting: the players' weapons and their ammunition, barriers, the per-tick player
// fields the snapshot tables read, and the record of what every tick's table rows hold.
#include <algorithm>
#include <cmath>

#include "match_sim.hpp"
#include "proto_writer.hpp"

namespace forge::match_sim {

namespace {

// The game writes enum fields zigzag-coded: the primary weapon's slot 21 travels as 42.
constexpr uint64_t zigzag(int64_t v) {
  // Shifts left one bit and XORs in the sign spread over all 64 bits, so a non-negative v becomes
  // 2v and a negative v becomes -2v-1: 21 gives 42, 23 gives 46, -1 gives 1.
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
constexpr int64_t kPrimarySlot = 21;
constexpr int64_t kMeleeSlot = 23;

// A step the float's bits carry exactly, so every fraction the match writes is exact.
constexpr float kShot = 1.0f / 16.0f;

}  // namespace

// Gives each player two weapon entities at fixed indices, two per player from kFirstWeapon, each
// with serial 1, owned by the player's pawn and starting at full ammunition. Each entity created
// here adds to live_ and to the created-entity count.
Result<void> Sim::create_weapons() {
  for (Player& p : players_) {
    const int32_t s = p.info.slot;
    const uint32_t owner = handle(p.info.pawn, p.info.pawn_serial);
    // The last player carries no primary weapon, so their rows have no fraction.
    p.has_primary = s != kPlayers - 1;
    // A player with no primary still gets a first weapon, written in the slot after melee (24,
    // which travels as 48). Every player therefore keeps the same two-entity layout.
    const int64_t slots[2] = {p.has_primary ? kPrimarySlot : kMeleeSlot + 1, kMeleeSlot};
    for (int32_t k = 0; k < 2; ++k) {
      // k 0 is the even index and holds the primary. step_weapons writes ammunition to
      // kFirstWeapon + slot * 2 on that basis, so slot 3's weapons sit at kFirstWeapon + 6 and +
      // 7.
      const int32_t index = kFirstWeapon + s * 2 + k;
      // The serial table entry is set to the same serial 1 that the create call below writes.
      serials_[static_cast<size_t>(index)] = 1;
      std::vector<NamedValue> weapon = {{"m_hOwnerEntity", Value::u64(owner)},
                                        {"m_eAbilitySlot", Value::u64(zigzag(slots[k]))},
                                        {"m_flAmmoFrac", Value::f32(1.0f)}};
      VESK_TRY(w_.create(index, mc::kWeapon, 1, weapon));
      ++live_;
      ++facts_.entities_created;
    }
    p.ammo = 1.0f;
  }
  return {};
}

// Only while fighting, each living player with a primary fires at most one shot per tick, with
// probability 1/kRate, so about one shot a second. A shot removes 1/16 of the ammunition. A shot
// at 1/16 or less refills to 1.0 instead of reaching 0. From full, fifteen shots leave 1/16 and
// the sixteenth refills.
Result<void> Sim::step_weapons(bool fighting) {
  if (!fighting) return {};
  for (Player& p : players_) {
    // snap_rng_ is shared with step_barriers and step_player_details. Adding, dropping or
    // reordering a draw here shifts every later random value in those steps as well.
    if (!p.has_primary || !p.alive || !snap_rng_.chance(1'000'000 / kRate, 1'000'000)) continue;
    p.ammo = p.ammo <= kShot ? 1.0f : p.ammo - kShot;
    // The primary is the even index laid out by create_weapons.
    const int32_t index = kFirstWeapon + p.info.slot * 2;
    VESK_TRY(set(index, mc::kWeapon, "m_flAmmoFrac", Value::f32(p.ammo)));
  }
  return {};
}

// Paused ticks change no barrier at all: none is granted and none decays. A player without a
// barrier gets one, about once per 15 seconds of fighting while alive, worth 50 to 300 in steps of
// 10. It then loses 40 each second. When it reaches 0, or the player is dead at a decay tick, it
// is removed and the key is free for the next one. For example, 120 goes to 80, then 40, then 0
// and is removed on the third second. 300 needs eight seconds, because the last step is clamped
// from 20 to 0.
Result<void> Sim::step_barriers(int32_t t, bool fighting) {
  if (paused_at(t)) return {};
  for (Player& p : players_) {
    // One entry key per player for its barrier, free again once the barrier is gone.
    const std::string key = std::to_string(9'000'000 + p.info.slot);
    if (p.barrier_serial == 0) {
      if (!fighting || !p.alive || !snap_rng_.chance(1'000'000 / (15 * kRate), 1'000'000)) continue;
      // modifier_serial_ is a running counter, so every barrier ever granted gets a distinct
      // nonzero serial. A serial of 0 means the player has no barrier.
      p.barrier_serial = ++modifier_serial_;
      p.barrier = static_cast<float>(snap_rng_.between(5, 30)) * 10.0f;
      // The first decay comes one second after the grant.
      p.barrier_next = t + kRate;
      const uint32_t pawn = handle(p.info.pawn, p.info.pawn_serial);
      ProtoWriter e;
      // int32 fields carry negative values sign-extended to ten bytes, as protobuf writes them.
      e.uint(1, 1).uint(2, pawn).uint(3, p.barrier_serial);
      // Casting through int32 first makes a value whose 32-bit top bit is set negative before it
      // widens, so all upper bits are filled.
      e.uint(4,
             static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kBarrierModifier))));
      e.float32(7, game_time(t)).float32(8, -1.0f).uint(9, pawn).float32(15, game_time(t));
      e.float32(31, p.barrier);
      VESK_TRY(
          w_.set_string("ActiveModifiers", key, std::string(e.data().begin(), e.data().end())));
      ++facts_.modifier_entries;
      note_modifier(t, "applied", barrier_row(p));
      continue;
    }
    if (t < p.barrier_next) continue;
    p.barrier_next = t + kRate;
    p.barrier = std::max(0.0f, p.barrier - 40.0f);
    ProtoWriter e;
    // A dead player's barrier is removed at its next decay tick even if some remains. The row is
    // noted before the serial and amount are cleared, so it still describes the barrier being
    // removed.
    if (p.barrier == 0.0f || !p.alive) {
      note_modifier(t, "removed", barrier_row(p));
      e.uint(1, 2).uint(3, p.barrier_serial);
      p.barrier = 0.0f;
      p.barrier_serial = 0;
      VESK_TRY(
          w_.set_string("ActiveModifiers", key, std::string(e.data().begin(), e.data().end())));
      continue;
    }
    // A partial entry under the same key: only the serial and the reduced amount.
    e.uint(3, p.barrier_serial).float32(31, p.barrier);
    VESK_TRY(w_.set_string("ActiveModifiers", key, std::string(e.data().begin(), e.data().end())));
  }
  return {};
}

// While fighting, rewrites each player's pawn and controller details once a second. Each player
// gets their own tick, 20 + slot within the second, so players update on different ticks. Souls,
// AP net worth and the always-written fields change every time. Windows, reveal time, ultimate
// state and the listed counters change only when their coin flips succeed.
Result<void> Sim::step_player_details(int32_t t, bool fighting) {
  if (!fighting) return {};
  for (Player& p : players_) {
    // Each player's details change on a tick of their own, once a second.
    if (t % kRate != 20 + p.info.slot) continue;
    const auto draw = [&](int64_t low, int64_t high) { return snap_rng_.between(low, high); };
    const auto flip = [&](uint32_t per_million) {
      return snap_rng_.chance(per_million, 1'000'000);
    };
    const float now = game_time(t);
    const int32_t w = p.info.pawn;
    p.souls += static_cast<int32_t>(draw(10, 60));
    // Spent souls change on 30% of updates, to the current souls minus 0 to 50. Otherwise the
    // previous value is written again.
    if (flip(300'000)) p.spent_souls = p.souls - static_cast<int32_t>(draw(0, 50));
    VESK_TRY(set(w, mc::kPawn, "m_nCurrencies.0", Value::i32(p.souls)));
    VESK_TRY(set(w, mc::kPawn, "m_nSpentCurrencies.0", Value::i32(p.spent_souls)));
    VESK_TRY(
        set(w, mc::kPawn, "m_angClientCamera",
            Value::list(ValueKind::QAngle, {static_cast<float>(draw(-60, 60)) / 2.0f,
                                            static_cast<float>(draw(-360, 360)) / 2.0f, 0.0f})));
    VESK_TRY(set(w, mc::kPawn, "m_bInRegenerationZone", Value::boolean(flip(150'000))));
    VESK_TRY(set(w, mc::kPawn, "m_bInItemShopZone", Value::boolean(flip(100'000))));
    // Each window opens independently with a 40% chance: it starts now, takes its last damage half
    // a second later and ends five seconds after now.
    for (const char* window : {"m_sInCombat.", "m_sPlayerDamageDealt.", "m_sPlayerDamageTaken."}) {
      if (!flip(400'000)) continue;
      const std::string name(window);
      VESK_TRY(set(w, mc::kPawn, name + "m_flStartTime", Value::f32(now)));
      VESK_TRY(set(w, mc::kPawn, name + "m_flLastDamageTime", Value::f32(now + 0.5f)));
      VESK_TRY(set(w, mc::kPawn, name + "m_flEndTime", Value::f32(now + 5.0f)));
    }
    if (flip(50'000)) VESK_TRY(set(w, mc::kPawn, "m_timeRevealedOnMinimapByNPC", Value::f32(now)));
    const auto stat = [&](const char* field, const Value& v) {
      return set(p.info.controller, mc::kController, std::string("m_PlayerDataGlobal.") + field, v);
    };
    VESK_TRY(stat("m_bHasRebirth", Value::boolean(flip(100'000))));
    VESK_TRY(stat("m_bHasRejuvenator", Value::boolean(flip(50'000))));
    if (flip(100'000)) VESK_TRY(stat("m_bUltimateTrained", Value::boolean(true)));
    // Draws 4 to 80 in eighths, giving 0.5 to 10. Eighths are exact in a float.
    VESK_TRY(stat("m_flHealthRegen", Value::f32(static_cast<float>(draw(4, 80)) / 8.0f)));
    if (flip(100'000)) {
      VESK_TRY(stat("m_flUltimateCooldownStart", Value::f32(now)));
      VESK_TRY(stat("m_flUltimateCooldownEnd", Value::f32(now + 60.0f)));
    }
    // AP net worth only grows, by 0 to 40 per update.
    p.ap_net_worth += static_cast<int32_t>(draw(0, 40));
    VESK_TRY(stat("m_iAPNetWorth", Value::i32(p.ap_net_worth)));
    for (const char* field : {"m_iDenies", "m_iHeroDamage", "m_iHeroHealing", "m_iObjectiveDamage",
                              "m_iSelfHealing", "m_iKillStreak"}) {
      // Each counter has a 20% chance per update of being overwritten with an unrelated value from
      // 0 to 5000, so the counters can fall as well as rise.
      if (flip(200'000)) VESK_TRY(stat(field, Value::i32(static_cast<int32_t>(draw(0, 5000)))));
    }
  }
  return {};
}

namespace {

// Fixes the player row's columns. record_snapshots appends values by position, so this order must
// match its append order exactly. The table has 21 base columns, 9 window times ordered end, last
// damage, start, then reveal time, build id, 4 flags, 3 floats and 13 counters: 52 in all.
TruthTable player_table() {
  using T = TruthType;
  std::vector<std::pair<std::string, TruthType>> c = {{"tick", T::Int},
                                                      {"steam_id", T::UInt},
                                                      {"ammo_fraction", T::Float},
                                                      {"hero_id", T::Int},
                                                      {"x", T::Float},
                                                      {"y", T::Float},
                                                      {"z", T::Float},
                                                      {"pitch", T::Float},
                                                      {"yaw", T::Float},
                                                      {"roll", T::Float},
                                                      {"in_regen_zone", T::Bool},
                                                      {"in_item_shop", T::Bool},
                                                      {"death_time", T::Float},
                                                      {"last_spawn_time", T::Float},
                                                      {"respawn_time", T::Float},
                                                      {"health", T::Int},
                                                      {"max_health", T::Int},
                                                      {"barrier", T::Float},
                                                      {"lifestate", T::Int},
                                                      {"souls", T::Int},
                                                      {"spent_souls", T::Int}};
  for (const char* window : {"in_combat", "player_damage_dealt", "player_damage_taken"})
    for (const char* time : {"end_time", "last_damage_time", "start_time"})
      c.push_back({std::string(window) + "_" + time, T::Float});
  c.push_back({"time_revealed_by_npc", T::Float});
  c.push_back({"build_id", T::Int});
  for (const char* flag : {"is_alive", "has_rebirth", "has_rejuvenator", "has_ultimate_trained"})
    c.push_back({flag, T::Bool});
  for (const char* f : {"health_regen", "ultimate_cooldown_start", "ultimate_cooldown_end"})
    c.push_back({f, T::Float});
  for (const char* f : {"ap_net_worth", "gold_net_worth", "denies", "hero_damage", "hero_healing",
                        "objective_damage", "self_healing", "kill_streak", "last_hits", "level",
                        "kills", "deaths", "assists"})
    c.push_back({f, T::Int});
  return TruthTable(std::move(c));
}

}  // namespace

// Resolves the field's path within the class and returns what the world writer decoded for that
// entity. It gives nothing when the class has no such field.
std::optional<Value> Sim::written(int32_t index, const char* cls, std::string_view field) {
  auto p = path(cls, field);
  if (!p) return std::nullopt;
  return w_.decoded(index, *p);
}

// Gives 0 when the field is unset or not an integer. An I32 value is narrowed through int32 so its
// sign comes back: a stored 0xFFFFFFFF reads as -1.
int64_t Sim::written_int(int32_t index, const char* cls, std::string_view field) {
  const auto v = written(index, cls, field);
  if (!v || !v->is_integer()) return 0;
  return v->kind == ValueKind::I32 ? static_cast<int32_t>(v->integer) : v->integer;
}

// Only an F32 value counts. Any other kind, or no value, reads as 0.0.
float Sim::written_float(int32_t index, const char* cls, std::string_view field) {
  const auto v = written(index, cls, field);
  return v && v->kind == ValueKind::F32 ? v->floats[0] : 0.0f;
}

// True only for a Bool value that is nonzero.
bool Sim::written_bool(int32_t index, const char* cls, std::string_view field) {
  const auto v = written(index, cls, field);
  return v && v->kind == ValueKind::Bool && v->integer != 0;
}

// The world coordinate the cell and offset written for one axis stand for.
float Sim::written_axis(int32_t index, const char* cls, char axis) {
  const std::string origin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
  const int64_t cell = written_int(index, cls, origin + "m_cell" + axis);
  const float offset = written_float(index, cls, origin + "m_vec" + axis);
  // Each cell spans 512 units, and cell 0 starts at -32768. Cell 66 with offset 100 gives 66 * 512
  // - 32768 + 100 = 1124.
  return static_cast<float>(static_cast<int32_t>(cell)) * 512.0f - 32768.0f + offset;
}

// Builds the three tables on first use, when the player table still has no columns. Each tick it
// appends one world row, one row per player whose pawn has a hero, and one row per trooper and
// guardian. Most values are read back from what was written to the entities, not from the
// simulation's own copies. The exceptions are the steam id, hero id, ammunition and barrier, which
// are taken from Player.
void Sim::record_snapshots(int32_t t) {
  SnapshotTruth& truth = *snapshots_;
  if (truth.player_ticks.columns().empty()) {
    truth.player_ticks = player_table();
    truth.world_ticks = TruthTable({{"tick", TruthType::Int},
                                    {"is_paused", TruthType::Bool},
                                    {"next_midboss", TruthType::Float}});
    truth.troopers = TruthTable({{"tick", TruthType::Int},
                                 {"trooper_type", TruthType::Text},
                                 {"team_num", TruthType::Int},
                                 {"lane", TruthType::Int},
                                 {"health", TruthType::Int},
                                 {"max_health", TruthType::Int},
                                 {"x", TruthType::Float},
                                 {"y", TruthType::Float},
                                 {"z", TruthType::Float},
                                 {"entity_id", TruthType::Int}});
  }
  truth.world_ticks.row()
      .i(t)
      .b(written_bool(kRulesIndex, mc::kRules, "m_pGameRules.m_bGamePaused"))
      .f(written_float(kRulesIndex, mc::kRules, "m_pGameRules.m_tNextMidBossSpawnTime"));

  for (const Player& p : players_) {
    const int32_t c = p.info.controller, w = p.info.pawn;
    // A pawn the match has not given its hero yet makes no row.
    if (written_int(w, mc::kPawn, "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID") == 0) continue;
    const auto pawn_int = [&](const char* f) { return written_int(w, mc::kPawn, f); };
    const auto pawn_float = [&](const char* f) { return written_float(w, mc::kPawn, f); };
    const auto ctl = [](const char* f) { return std::string("m_PlayerDataGlobal.") + f; };
    const auto c_int = [&](const char* f) { return written_int(c, mc::kController, ctl(f)); };
    const auto c_float = [&](const char* f) { return written_float(c, mc::kController, ctl(f)); };
    const auto c_bool = [&](const char* f) { return written_bool(c, mc::kController, ctl(f)); };
    const auto camera = written(w, mc::kPawn, "m_angClientCamera");
    // A missing or non-QAngle camera gives three zero angles, so angle[0..2] is always readable.
    const std::vector<float> angle =
        camera && camera->kind == ValueKind::QAngle ? camera->floats : std::vector<float>(3, 0.0f);
    // The controller's maximum health wins when it is positive; otherwise the pawn's is used.
    const int64_t max_health =
        c_int("m_iHealthMax") > 0 ? c_int("m_iHealthMax") : pawn_int("m_iMaxHealth");
    auto row = truth.player_ticks.row();
    row.i(t).u(p.info.steam_id);
    // A player without a primary has an empty ammunition cell rather than a fraction.
    row.optional_f(p.has_primary ? std::optional<float>(p.ammo) : std::nullopt);
    row.i(p.info.hero_id);
    row.f(written_axis(w, mc::kPawn, 'X')).f(written_axis(w, mc::kPawn, 'Y'));
    row.f(written_axis(w, mc::kPawn, 'Z'));
    row.f(angle[0]).f(angle[1]).f(angle[2]);
    row.b(written_bool(w, mc::kPawn, "m_bInRegenerationZone"))
        .b(written_bool(w, mc::kPawn, "m_bInItemShopZone"));
    row.f(pawn_float("m_flDeathTime"))
        .f(pawn_float("m_flLastSpawnTime"))
        .f(pawn_float("m_flRespawnTime"));
    // The barrier lives in the modifier string table, not in an entity field, so it comes from the
    // player's own state.
    row.i(pawn_int("m_iHealth")).i(max_health).f(p.barrier).i(pawn_int("m_lifeState"));
    row.i(pawn_int("m_nCurrencies.0")).i(pawn_int("m_nSpentCurrencies.0"));
    // Loops in the same window-then-time order as player_table's window columns.
    for (const char* window : {"m_sInCombat.", "m_sPlayerDamageDealt.", "m_sPlayerDamageTaken."})
      for (const char* time : {"m_flEndTime", "m_flLastDamageTime", "m_flStartTime"})
        row.f(written_float(w, mc::kPawn, std::string(window) + time));
    row.f(pawn_float("m_timeRevealedOnMinimapByNPC")).i(pawn_int("m_unHeroBuildID"));
    row.b(c_bool("m_bAlive"))
        .b(c_bool("m_bHasRebirth"))
        .b(c_bool("m_bHasRejuvenator"))
        .b(c_bool("m_bUltimateTrained"));
    row.f(c_float("m_flHealthRegen"))
        .f(c_float("m_flUltimateCooldownStart"))
        .f(c_float("m_flUltimateCooldownEnd"));
    for (const char* f :
         {"m_iAPNetWorth", "m_iGoldNetWorth", "m_iDenies", "m_iHeroDamage", "m_iHeroHealing",
          "m_iObjectiveDamage", "m_iSelfHealing", "m_iKillStreak", "m_iLastHits", "m_iLevel",
          "m_iPlayerKills", "m_iDeaths", "m_iPlayerAssists"})
      row.i(c_int(f));
  }

  // Troopers and guardians share one table. Sorting by entity index makes the row order depend
  // only on indices, not on container order.
  std::vector<const Npc*> troopers;
  for (const Npc& n : troopers_) troopers.push_back(&n);
  for (const Npc& n : guardians_) troopers.push_back(&n);
  std::sort(troopers.begin(), troopers.end(),
            [](const Npc* a, const Npc* b) { return a->index < b->index; });
  for (const Npc* n : troopers) {
    const bool boss = std::string_view(n->cls) == mc::kTrooperBoss;
    truth.troopers.row()
        .i(t)
        .t(boss ? "trooper_boss" : "trooper")
        .i(written_int(n->index, n->cls, "m_iTeamNum"))
        .i(written_int(n->index, n->cls, "m_iLane"))
        .i(written_int(n->index, n->cls, "m_iHealth"))
        .i(written_int(n->index, n->cls, "m_iMaxHealth"))
        .f(written_axis(n->index, n->cls, 'X'))
        .f(written_axis(n->index, n->cls, 'Y'))
        .f(written_axis(n->index, n->cls, 'Z'))
        .i(n->index);
  }
}

}  // namespace forge::match_sim
