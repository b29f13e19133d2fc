/*
 * Builds a synthetic match replay. Sim registers the match serializers and classes, sets each
 * class's baseline, and then `run` calls a fixed per-tick sequence of step functions that write
 * into the ReplayWriter. Field writes go through `set`, which resolves a class and dotted field
 * name to a FieldPath once and caches it. Entity indexes come from `free_`, and indexes queued in
 * `freed_next_` return to it only at the start of the next tick. `Match::write` connects options,
 * writer and simulation and collects the demo, the writer's truth and the script.
 */
#include "match.hpp"

#include <algorithm>
#include <cmath>

#include "match_sim.hpp"

namespace forge {
namespace match_sim {

// A two-level cache by class, then by field. The class entry is created on the first lookup even
// if that lookup fails, and failures are not cached, so a bad field is resolved again on every
// call. The serializer comes from scanning match_classes for the network name, and the last match
// wins.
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
  VESK_TRY_ASSIGN(const FieldPath p, w_.schema().path_of(*node, field));
  c->second.emplace(std::string(field), p);
  return p;
}

Result<void> Sim::set(int32_t index, const char* cls, std::string_view field, const Value& v) {
  // field_changes counts every call whose path resolves, whether or not set_path then succeeds.
  VESK_TRY_ASSIGN(const FieldPath p, path(cls, field));
  ++facts_.field_changes;
  return w_.set_path(index, p, v);
}

// Each axis is a cell and an offset. Unless `force` is set, an unchanged axis writes nothing and a
// move within a cell writes only the offset. With `force`, all six fields are written.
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
    if (force || cell_a != cell_b) VESK_TRY(set(index, cls, kCells[k], Value::u64(cell_a)));
    if (force || off_a != off_b) VESK_TRY(set(index, cls, kOffsets[k], Value::f32(off_a)));
  }
  return {};
}

std::vector<NamedValue> Sim::position_values(const Pos& p) {
  const float v[3] = {p.x, p.y, p.z};
  const char* axes = "XYZ";
  std::vector<NamedValue> out;
  // The component's presence comes before its members, giving seven values in all.
  out.push_back({"CBodyComponent", Value::boolean(true)});
  for (int k = 0; k < 3; ++k) {
    auto [cell, offset] = cell_of(v[k]);
    std::string base = "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_";
    out.push_back({base + "cell" + axes[k], Value::u64(cell)});
    out.push_back({base + "vec" + axes[k], Value::f32(offset)});
  }
  return out;
}

// Takes the first index in `free_`. Its serial rises by one modulo 0x20000, so 131071 becomes 0.
// Live and peak counts are updated, and an empty `free_` is an error.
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

// Serializers are added before the classes that use them, and baselines only after the classes
// exist. The free indexes kFirstDynamic..kLastDynamic (inclusive) are filled last, so allocate
// fails before setup has run.
Result<void> Sim::setup() {
  for (SerializerDesc& s : match_serializers()) VESK_TRY(w_.schema().add(std::move(s)));
  for (const MatchClassSpec& c : match_classes())
    VESK_TRY(w_.add_class(c.network_name, c.serializer));
  // Baselines hold what every instance starts with, as real servers send them: a
  // pointer's presence together with its members, empty vectors with their count.
  const std::vector<NamedValue> npc = {
      {"m_lifeState", Value::u64(0)},
      {"CBodyComponent", Value::boolean(true)},
      {"CBodyComponent.m_skeletonInstance.m_flScale", Value::f32(1.0f)}};
  for (const char* cls : {mc::kTrooper, mc::kTrooperBoss, mc::kNeutral, mc::kMidBoss, mc::kSinners,
                          mc::kSinnersHideout})
    VESK_TRY(w_.set_baseline(cls, npc));
  std::vector<NamedValue> pawn = {{"m_iMaxHealth", Value::i32(550)},
                                  {"m_lifeState", Value::u64(0)},
                                  {"m_flStamina", Value::f32(3.0f)},
                                  {"CBodyComponent", Value::boolean(true)},
                                  {"CBodyComponent.m_skeletonInstance.m_flScale", Value::f32(1.0f)},
                                  {"m_pModifierProp", Value::boolean(true)}};
  // Every word of each of the three masks starts at zero, with the word index as the last path
  // element.
  for (uint32_t k = 0; k < kMaskWords; ++k)
    for (const char* mask :
         {"m_bvEnabledStateMask", "m_bvEnabledPredictedStateMask", "m_bvDisabledStateMask"})
      pawn.push_back(
          {std::string("m_pModifierProp.") + mask + "." + std::to_string(k), Value::u64(0)});
  VESK_TRY(w_.set_baseline(mc::kPawn, pawn));
  std::vector<NamedValue> controller;
  for (const char* vector :
       {"m_vecUpgrades", "m_vecAbilityUpgradeState", "m_vecStatViewerModifierValues",
        "m_vecDynamicAbilityValues", "m_vecImbuements"})
    controller.push_back({std::string("m_PlayerDataGlobal.") + vector, Value::u64(0)});
  VESK_TRY(w_.set_baseline(mc::kController, controller));
  // Every other class the match creates, with values each of its creates sets anyway, so the
  // entities come out as they would without: real files carry a baseline for every class they
  // instantiate.
  const NamedValue unowned = {"m_hOwnerEntity", Value::u64(0xFFFFFF)};
  const NamedValue body = {"CBodyComponent", Value::boolean(true)};
  const NamedValue no_team = {"m_iTeamNum", Value::u64(0)};
  const std::pair<const char*, std::vector<NamedValue>> others[] = {
      {mc::kAbility, {unowned, {"m_iRemainingCharges", Value::i32(1)}}},
      {mc::kItem, {unowned, {"m_bIsImbued", Value::boolean(false)}}},
      {mc::kWeapon, {unowned, {"m_flAmmoFrac", Value::f32(1.0f)}}},
      {mc::kRules,
       {{"m_pGameRules", Value::boolean(true)},
        {"m_pGameRules.m_nTotalPausedTicks", Value::i32(0)}}},
      {mc::kBreakable, {body, no_team}},
      {mc::kWalker, {body}},
      {mc::kPatron, {body}},
      {mc::kBarracks, {body}},
      {mc::kShrine, {body}},
      {mc::kRiftSpawner, {no_team}},
      {mc::kUrnTrigger, {body, {"m_bDisabled", Value::boolean(true)}}}};
  for (const auto& [cls, values] : others) VESK_TRY(w_.set_baseline(cls, values));

  describe_events();
  plan_rules();
  pick_players();
  for (int32_t i = kFirstDynamic; i <= kLastDynamic; ++i) free_.insert(i);
  return {};
}

// begin comes before the first tick, and at_tick before any write in that tick. Queued indexes and
// keys are released before anything is created. Fighting covers ticks in [start_, over_) that are
// not paused.
Result<void> Sim::run() {
  VESK_TRY(w_.begin());
  for (int32_t t = 0; t < o_.ticks; ++t) {
    VESK_TRY(w_.at_tick(t));
    tick_ = t;
    for (int32_t index : freed_next_) free_.insert(index);
    freed_next_.clear();
    for (std::string& key : freed_keys_next_) free_keys_.push_back(std::move(key));
    freed_keys_next_.clear();
    // Creation happens only on tick 0, in this order.
    if (t == 0) {
      VESK_TRY(create_rules());
      VESK_TRY(create_players());
      VESK_TRY(create_map_npcs());
      VESK_TRY(create_weapons());
      VESK_TRY(create_machines());
    }
    const bool fighting = t >= start_ && t < over_ && !paused_at(t);
    VESK_TRY(step_rules(t));
    VESK_TRY(step_players(t, fighting));
    VESK_TRY(step_dynamic_values(t));
    if (!paused_at(t)) {
      VESK_TRY(step_troopers(t));
      VESK_TRY(step_player_respawns(t));
      VESK_TRY(step_prop_returns(t));
      VESK_TRY(step_npc_respawns(t));
      VESK_TRY(step_modifiers(t));
      VESK_TRY(step_objectives(t));
      VESK_TRY(step_rifts(t));
    } else {
      // Timed modifiers still end while paused (see step_modifiers).
      VESK_TRY(step_modifiers(t));
    }
    if (fighting) VESK_TRY(step_combat(t));
    if (fighting) VESK_TRY(step_machines(t));
    VESK_TRY(step_events(t));
    if (!paused_at(t)) VESK_TRY(step_prop_leaving(t));
    VESK_TRY(step_weapons(fighting));
    VESK_TRY(step_barriers(t, fighting));
    VESK_TRY(step_player_details(t, fighting));
    VESK_TRY(step_imbuements(t, fighting));
    // Snapshots are taken after every step of the tick.
    if (snapshots_ != nullptr) record_snapshots(t);
  }
  return {};
}

}  // namespace match_sim

using match_sim::kInterval;
using match_sim::kRate;

// Tiny uses fixed counts rather than kRate. Short is 120 seconds with keyframes every 30, and Full
// is 35 minutes with keyframes every 60. Other fields keep their defaults.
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
  // A non-finite value becomes 0 ticks, which the clamp raises to 64.
  const double ticks = std::isfinite(minutes) ? minutes * 60.0 * kRate : 0.0;
  // Clamped to 64 ticks up to four hours and otherwise truncated. 45 minutes gives 2700 * kRate
  // ticks, and the 30-minute mark switches keyframes from 30 to 60 seconds.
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

std::optional<int32_t> game_mode_named(std::string_view name) {
  if (name == "6v6") return kGameModeNormal;
  if (name == "street_brawl") return kGameModeStreetBrawl;
  return std::nullopt;
}

Result<Match> Match::write(const MatchOptions& options) {
  // The same 64-tick floor as match_options_minutes.
  if (options.ticks < 64) return fail("a match needs at least 64 ticks");
  ReplayOptions ro;
  ro.tick_interval = kInterval;
  ro.keyframe_interval = options.keyframe_interval;
  ro.compress = options.compress;
  ro.record_changes = options.record_changes;
  ro.header.map_name = "dl_midtown";
  ro.header.server_name = "forge match";
  // The server's install path, whose build component decides what a level-up change means.
  ro.header.game_directory = "/srv/deadlock/citadel_v6758/game/citadel";
  Match out;
  ReplayWriter writer(ro);
  MatchScript script;
  // Sim keeps references to the writer, out.facts and the script. Snapshots are collected only
  // when requested.
  match_sim::Sim sim(options, writer, out.facts, script,
                     options.record_snapshots ? &out.snapshots : nullptr);
  VESK_TRY(sim.setup());
  VESK_TRY(sim.run());
  // finish must follow run. The truth is read afterwards and the script is moved into it.
  VESK_TRY_ASSIGN(out.demo, writer.finish());
  out.truth = writer.truth();
  out.truth.script = std::move(script);
  return out;
}

}  // namespace forge
