// Players: controllers and pawns, their movement, abilities, purchases and respawns.

#include <algorithm>
#include <bit>

#include "match_sim.hpp"

namespace forge::match_sim {

// The hero pool is shuffled by walking from the back and swapping each position with one picked by
// rng_.below(i). Slot s then takes the hero at position s. Every six consecutive slots share a
// team through kTeams[s / 6]. The lane index is (s % 6) % 4, so slot 7 gets lane index 1, and the
// fifth and sixth slots of a team share the lanes of its first two.
void Sim::pick_players() {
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
    // The rank packs two draws as tens and units: draws of 3 and 4 give 34.
    p.info.rank =
        static_cast<uint32_t>(rng_.between(1, 11)) * 10 + static_cast<uint32_t>(rng_.between(1, 6));
    p.max_health = 550;
    p.health = 550;
    const float base_y = p.info.team == 2 ? -11000.0f : 11000.0f;
    // The start point is scattered by up to 300 units around the lane's x and the team's base y.
    // Respawns later return to the exact point without this scatter.
    p.pos = {kLaneX[(s % 6) % 4] + uniform(-300, 300), base_y + uniform(-300, 300), 256.0f};
    players_.push_back(std::move(p));
  }
  // Bans take the last three entries of the shuffled pool, while players take entries from the
  // front.
  for (size_t i = 0; i < 3; ++i) facts_.banned_hero_ids.push_back(heroes[heroes.size() - 1 - i]);
}

// Controller and pawn indexes come from pick_players rather than allocate(), so their serials are
// written here by hand. The controller always gets serial 1, and the pawn gets 1 + 3 × slot (slot
// 2 gets serial 7). The controller goes out first, then the abilities, then the pawn, which lists
// the ability handles.
Result<void> Sim::create_players() {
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
        {"m_PlayerDataGlobal.m_iHealthMax", Value::i32(p.max_health)},
        {"m_PlayerDataGlobal.m_vecAbilityUpgradeState", Value::u64(kAbilitiesPerHero)},
        {"m_PlayerDataGlobal.m_vecUpgrades", Value::u64(0)},
        {"m_PlayerDataGlobal.m_vecStatViewerModifierValues", Value::u64(0)},
        {"m_nTickBase", Value::u64(0)},
        {"m_hPawn", Value::u64(pawn_handle)},
        {"m_hHeroPawn", Value::u64(pawn_handle)},
        {"m_iPing", Value::u64(rng_.between(20, 80))}};
    // The ability upgrade vector's length was already sent as kAbilitiesPerHero above. These lines
    // fill elements 0 up to that length, each with its ability's ID and an empty upgrade state.
    for (int32_t k = 0; k < kAbilitiesPerHero; ++k) {
      const std::string element =
          "m_PlayerDataGlobal.m_vecAbilityUpgradeState." + std::to_string(k);
      controller.push_back({element + ".m_ItemID", Value::u64(ability_id(p, k))});
      controller.push_back({element + ".m_nUpgradeInfo", Value::u64(0)});
    }
    VESK_TRY(w_.create(p.info.controller, mc::kController, 1, controller));

    // Abilities first, so the pawn can list their handles.
    for (int32_t k = 0; k < kAbilitiesPerHero; ++k) {
      // Ability indexes are packed per slot: slot 1 takes the kAbilitiesPerHero indexes that start
      // at kFirstAbility + kAbilitiesPerHero.
      const int32_t index = kFirstAbility + s * kAbilitiesPerHero + k;
      serials_[static_cast<size_t>(index)] = 1;
      std::vector<NamedValue> ability = {{"m_hOwnerEntity", Value::u64(pawn_handle)},
                                         {"m_nAbilityID", Value::u64(ability_id(p, k))},
                                         {"m_nSubclassID", Value::u64(ability_id(p, k))},
                                         {"m_iRemainingCharges", Value::i32(1)}};
      VESK_TRY(w_.create(index, mc::kAbility, 1, ability));
      // This is the starting cooldown fact for each ability: tick 0, with start and end both at 0.
      facts_.ability_cooldowns.push_back({0, p.info.hero_id, ability_id(p, k), 0.0f, 0.0f, 1});
      p.inventory.push_back(index);
      p.inventory_handles.push_back(handle(index, 1));
    }
    std::vector<NamedValue> pawn = position_values(p.pos);
    pawn.push_back({"m_pModifierProp.m_hOwner", Value::u64(pawn_handle)});
    // The vector's length goes out before its elements, matching the order purchase uses when it
    // appends an item.
    pawn.push_back(
        {"m_CCitadelAbilityComponent.m_vecAbilities", Value::u64(p.inventory_handles.size())});
    for (size_t k = 0; k < p.inventory_handles.size(); ++k)
      pawn.push_back({"m_CCitadelAbilityComponent.m_vecAbilities." + std::to_string(k),
                      Value::u64(p.inventory_handles[k])});
    pawn.push_back({"m_flSimulationTime", Value::i32(0)});
    pawn.push_back({"m_iHealth", Value::i32(p.health)});
    pawn.push_back({"m_iTeamNum", Value::u64(static_cast<uint64_t>(p.info.team))});
    pawn.push_back({"m_hController", Value::u64(handle(p.info.controller, 1))});
    pawn.push_back({"m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID", Value::u64(p.info.hero_id)});
    pawn.push_back({"m_unHeroBuildID", Value::u64(rng_.between(10'000, 90'000))});
    pawn.push_back({"m_iLevel", Value::i32(1)});
    pawn.push_back({"m_flGravityScale", Value::f32(1.0f)});
    pawn.push_back({"m_angEyeAngles", Value::list(ValueKind::QAngle, {0.0f, 90.0f, 0.0f})});
    VESK_TRY(w_.create(p.info.pawn, mc::kPawn, p.info.pawn_serial, pawn));
    // These entities bypass allocate(), so the live and created counters are raised here by hand.
    // Each player adds a controller, a pawn and every ability.
    live_ += 2 + kAbilitiesPerHero;
    facts_.entities_created += 2 + kAbilitiesPerHero;
    facts_.players.push_back(p.info);
  }
  return {};
}

// The value is cast to 32 bits before it is sent, so only its low 32 bits reach the field.
Result<void> Sim::controller_stat(Player& p, std::string_view field, int64_t value) {
  return set(p.info.controller, mc::kController, field, Value::i32(static_cast<int32_t>(value)));
}

// Controllers update on every tick, even during a pause or while the player is dead. Pawn updates
// stop in both cases. Abilities, purchases and regeneration happen only when fighting is set.
Result<void> Sim::step_players(int32_t t, bool fighting) {
  for (Player& p : players_) {
    VESK_TRY(set(p.info.controller, mc::kController, "m_nTickBase",
                 Value::u64(static_cast<uint64_t>(t))));
    // Ping changes once every five seconds per player. Each player's change falls on the tick
    // offset equal to its slot, so the updates are spread out.
    if (t % (5 * kRate) == p.info.slot)
      VESK_TRY(
          set(p.info.controller, mc::kController, "m_iPing", Value::u64(rng_.between(20, 90))));
    if (paused_at(t) || !p.alive) continue;
    VESK_TRY(set(p.info.pawn, mc::kPawn, "m_flSimulationTime", Value::i32(t)));
    if (t >= p.next_turn) {
      // A new heading is chosen every half second to two seconds. Velocity is kept in units per
      // tick, and the sent m_vecVelocity multiplies by kRate to give units per second.
      p.next_turn = t + static_cast<int32_t>(rng_.between(kRate / 2, 2 * kRate));
      const bool still = chance(200'000);
      p.velocity = still ? Pos{} : Pos{uniform(-5.0f, 5.0f), uniform(-5.0f, 5.0f), 0};
      VESK_TRY(
          set(p.info.pawn, mc::kPawn, "m_vecVelocity",
              Value::list(ValueKind::Vector3, {p.velocity.x * kRate, p.velocity.y * kRate, 0.0f})));
    }
    Pos next = p.pos;
    // Movement is clamped to ±12000 on both axes, while troopers are clamped to ±11000.
    next.x = std::clamp(p.pos.x + p.velocity.x, -12000.0f, 12000.0f);
    next.y = std::clamp(p.pos.y + p.velocity.y, -12000.0f, 12000.0f);
    VESK_TRY(set_position(p.info.pawn, mc::kPawn, p.pos, next, false));
    p.pos = next;
    // Eye angles change every 4 ticks and stamina every 16. Adding the slot staggers players so
    // they do not all update on the same tick.
    if ((t + p.info.slot) % 4 == 0) {
      const float pitch = uniform(-30.0f, 30.0f);
      const float yaw = uniform(-180.0f, 180.0f);
      VESK_TRY(set(p.info.pawn, mc::kPawn, "m_angEyeAngles",
                   Value::list(ValueKind::QAngle, {pitch, yaw, 0.0f})));
    }
    if ((t + p.info.slot) % 16 == 0)
      VESK_TRY(set(p.info.pawn, mc::kPawn, "m_flStamina", Value::f32(uniform(0.0f, 8.0f))));
    if (fighting) {
      // Regeneration runs once a second per player, on the tick whose remainder equals the slot.
      // It adds up to 12 and stops at max health: 545 of 550 heals 5, and 5 is what note_regen
      // records.
      if (p.health < p.max_health && t % kRate == p.info.slot) {
        const int32_t healed = std::min(p.max_health, p.health + 12) - p.health;
        p.health += healed;
        note_regen(p, static_cast<uint32_t>(healed));
        VESK_TRY(set(p.info.pawn, mc::kPawn, "m_iHealth", Value::i32(p.health)));
      }
      // The odds are divided by 6 × kRate, so the rate of casts per second of fighting stays the
      // same whatever the tick rate.
      if (chance(1'000'000 / (6 * kRate))) VESK_TRY(use_ability(t, p));
      if (p.items < kMaxItems && chance(1'000'000 / (50 * kRate))) VESK_TRY(purchase(t, p));
    }
  }
  return {};
}

// The cast ability is picked at random, and ability k gets a cooldown of 4 + 6k seconds: k = 0
// gives 4 and k = 2 gives 16. The last ability counts as the ultimate and raises an
// important-ability message. A random upgrade may also raise the level. Every cast ends by adding
// a modifier that lasts 3 to 10 seconds, with the pawn as caster.
Result<void> Sim::use_ability(int32_t t, Player& p) {
  const int32_t k = static_cast<int32_t>(rng_.below(kAbilitiesPerHero));
  const int32_t index = p.inventory[static_cast<size_t>(k)];
  const float now = game_time(t);
  VESK_TRY(set(index, mc::kAbility, "m_flCooldownStart", Value::f32(now)));
  VESK_TRY(set(index, mc::kAbility, "m_flCooldownEnd",
               Value::f32(now + 4.0f + 6.0f * static_cast<float>(k))));
  facts_.ability_cooldowns.push_back(
      {t, p.info.hero_id, ability_id(p, k), now, now + 4.0f + 6.0f * static_cast<float>(k), 1});
  const uint32_t pawn = handle(p.info.pawn, p.info.pawn_serial);
  if (k == kAbilitiesPerHero - 1) {
    // The player and the caster are the pawn's entity handle, as in real replays.
    std::string name = "citadel_ability_ultimate_" + std::to_string(p.info.hero_id);
    script_.abilities.push_back({t, p.info.hero_id, name});
    VESK_TRY(w_.user_message(
        user_msg::kImportantAbilityUsed,
        important_ability_payload(static_cast<int32_t>(pawn), static_cast<int32_t>(pawn), name)));
  }
  if (chance(400'000)) {
    ++p.upgrades;
    // m_nUpgradeBits cycles through 1 to 7 as p.upgrades grows, independent of which ability was
    // upgraded.
    VESK_TRY(set(index, mc::kAbility, "m_nUpgradeBits", Value::i32((p.upgrades % 7) + 1)));
    VESK_TRY(change_items(t, p, ability_id(p, k), "upgraded"));
    // The upgrade state keeps the bought tiers above bit 17.
    uint32_t& bits = p.upgrade_bits[static_cast<size_t>(k)];
    // Each upgrade shifts a one into the ability's bits, capped at 7, so the bits run 0, 1, 3, 7.
    // The fact is recorded only before the cap is reached. It carries the count of tiers held
    // before this one: 0, 1 or 2.
    if (bits < 7) {
      facts_.ability_upgrades.push_back(
          {t, p.info.hero_id, ability_id(p, k), 0, 0, 0, std::popcount(bits)});
    }
    bits = std::min(7u, (bits << 1) | 1u);
    VESK_TRY(
        set(p.info.controller, mc::kController,
            "m_PlayerDataGlobal.m_vecAbilityUpgradeState." + std::to_string(k) + ".m_nUpgradeInfo",
            Value::u64(uint64_t{bits} << 17)));
    // Each upgrade raises the level on both the controller and the pawn until level 30.
    if (p.level < 30) {
      ++p.level;
      VESK_TRY(controller_stat(p, "m_PlayerDataGlobal.m_iLevel", p.level));
      VESK_TRY(set(p.info.pawn, mc::kPawn, "m_iLevel", Value::i32(static_cast<int32_t>(p.level))));
    }
  }
  const int32_t duration = static_cast<int32_t>(rng_.between(3 * kRate, 10 * kRate));
  // kModifierKinds[2 + below(6)] picks from six kinds starting at index 2.
  return add_modifier(t, p.info.slot, kModifierKinds[2 + rng_.below(6)], duration, pawn,
                      handle(index, 1));
}

// The item takes a freshly allocated index and a random ID among 120 following kFirstItem. It is
// appended to the pawn's ability vector and the controller's upgrade vector. It also adds 500 net
// worth and a modifier with INT32_MAX duration, tied to the item's handle.
Result<void> Sim::purchase(int32_t t, Player& p) {
  VESK_TRY_ASSIGN(const int32_t index, allocate());
  const uint32_t serial = serials_[static_cast<size_t>(index)];
  const uint32_t pawn = handle(p.info.pawn, p.info.pawn_serial);
  const uint32_t item_id = kFirstItem + static_cast<uint32_t>(rng_.below(120));
  const bool imbued = chance(100'000);
  std::vector<NamedValue> values = {{"m_hOwnerEntity", Value::u64(pawn)},
                                    {"m_nAbilityID", Value::u64(item_id)},
                                    {"m_nSubclassID", Value::u64(item_id)},
                                    {"m_bIsImbued", Value::boolean(imbued)}};
  VESK_TRY(w_.create(index, mc::kItem, serial, values));
  ++p.items;
  p.inventory_handles.push_back(handle(index, serial));
  const size_t n = p.inventory_handles.size();
  VESK_TRY(set(p.info.pawn, mc::kPawn, "m_CCitadelAbilityComponent.m_vecAbilities", Value::u64(n)));
  VESK_TRY(set(p.info.pawn, mc::kPawn,
               "m_CCitadelAbilityComponent.m_vecAbilities." + std::to_string(n - 1),
               Value::u64(p.inventory_handles.back())));
  VESK_TRY(change_items(t, p, item_id, "purchased"));
  // p.bought has not grown yet, so its size is the index of the new element. push_element only
  // advances this local copy, and the push_back below keeps p.bought in step for the next
  // purchase.
  uint32_t bought = static_cast<uint32_t>(p.bought.size());
  // The member has an empty name, so the item ID is written to the element field itself.
  VESK_TRY(push_element(p, "m_vecUpgrades", bought, {{"", Value::u64(item_id)}}));
  // The item's stat shows in the stat viewer (which holds at most 20 values).
  if (p.stat_values < 20) {
    const auto value_type = static_cast<uint32_t>(rng_.between(1, 60));
    const auto value = static_cast<float>(rng_.between(1, 40));
    VESK_TRY(add_stat_value(t, p, value_type, value));
  }
  if (imbued) VESK_TRY(imbue(t, p, item_id));
  p.bought.push_back({static_cast<uint32_t>(match_clock(t)), item_id});
  p.net_worth += 500;
  VESK_TRY(controller_stat(p, "m_PlayerDataGlobal.m_iGoldNetWorth", p.net_worth));
  return add_modifier(t, p.info.slot, kItemModifier, INT32_MAX, pawn, handle(index, serial));
}

// An imbued item binds itself to one of the hero's abilities and adds a value limited to it.
Result<void> Sim::imbue(int32_t t, Player& p, uint32_t item_id) {
  const uint32_t target = ability_id(p, static_cast<int32_t>(rng_.below(kAbilitiesPerHero)));
  VESK_TRY(write_imbuement(t, p, item_id, {target}));
  return add_dynamic_value(t, p,
                           {item_id,
                            static_cast<uint32_t>(rng_.between(1, 60)),
                            static_cast<float>(rng_.between(5, 25)),
                            {target}});
}

// The element is named from the length before it is raised. For a length of 2, the count goes out
// as 3 and the members are written under ".2". length is advanced through the reference, so the
// caller sees the new count.
Result<void> Sim::push_element(Player& p, const char* vector, uint32_t& length,
                               const std::vector<NamedValue>& members) {
  const std::string name = std::string("m_PlayerDataGlobal.") + vector;
  const std::string element = name + "." + std::to_string(length);
  ++length;
  VESK_TRY(set(p.info.controller, mc::kController, name, Value::u64(length)));
  for (const NamedValue& m : members)
    VESK_TRY(set(p.info.controller, mc::kController, element + m.name, m.value));
  return {};
}

// This brings back each dead player whose respawn tick has been reached. Health is restored to
// max, and the pawn moves to its lane's x at the team's base y with no scatter. Life state, spawn
// time and the respawn event go out, then the controller's alive flag.
Result<void> Sim::step_player_respawns(int32_t t) {
  for (Player& p : players_) {
    if (p.alive || t < p.respawn_tick) continue;
    p.alive = true;
    p.health = p.max_health;
    const Pos base{kLaneX[(p.info.slot % 6) % 4], p.info.team == 2 ? -11000.0f : 11000.0f, 256.0f};
    VESK_TRY(set_position(p.info.pawn, mc::kPawn, p.pos, base, false));
    p.pos = base;
    VESK_TRY(set(p.info.pawn, mc::kPawn, "m_iHealth", Value::i32(p.health)));
    VESK_TRY(set(p.info.pawn, mc::kPawn, "m_lifeState", Value::u64(0)));
    VESK_TRY(set(p.info.pawn, mc::kPawn, "m_flLastSpawnTime", Value::f32(game_time(t))));
    VESK_TRY(w_.game_event(kEventPlayerRespawned,
                           {event_integer(4, p.info.slot), event_integer(3, p.info.hero_id)}));
    VESK_TRY(set(p.info.controller, mc::kController, "m_PlayerDataGlobal.m_bAlive",
                 Value::boolean(true)));
  }
  return {};
}

}  // namespace forge::match_sim
