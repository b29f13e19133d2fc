#include "game/snapshots/collector.hpp"

#include <cmath>

#include "game/players/position.hpp"

namespace vesk::snapshots {

namespace {

using support::ColumnType;
using tarvel::Entity;
using tarvel::FieldValue;
using tarvel::FieldValueKind;

const Entity* holder_entity(const RowSource& row, Holder holder) {
  switch (holder) {
    case Holder::Controller:
      return row.controller;
    case Holder::Pawn:
      return row.pawn;
    case Holder::GameRules:
      return row.game_rules;
    case Holder::Trooper:
      return row.trooper;
    case Holder::Walk:
      break;
  }
  return nullptr;
}

// A usable ammunition fraction: finite and not negative (negative zero passes).
std::optional<float> fraction_of(const FieldValue* value) {
  if (value == nullptr) return std::nullopt;
  const float* f = value->get_if<FieldValueKind::F32>();
  if (f == nullptr || !std::isfinite(*f) || *f < 0.0f) return std::nullopt;
  return *f;
}

bool is_class(const Entity& entity, std::string_view name) {
  return entity.class_name && *entity.class_name == name;
}

}  // namespace

std::optional<int64_t> weapon_ability_slot(const FieldValue& value) {
  const auto zigzag = [](uint64_t v) { return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1)); };
  switch (value.kind()) {
    case FieldValueKind::I32:
      return *value.get_if<FieldValueKind::I32>();
    case FieldValueKind::I64:
      return *value.get_if<FieldValueKind::I64>();
    case FieldValueKind::U32:
      return zigzag(*value.get_if<FieldValueKind::U32>());
    case FieldValueKind::U64:
      return zigzag(*value.get_if<FieldValueKind::U64>());
    default:
      return std::nullopt;
  }
}

ColumnSet::ColumnSet(std::span<const ColumnRule> rules) : rules_(rules), builders_(rules.size()) {}

namespace {

// Calls f with the builder of the column's type; false for a type no snapshot column has.
template <class F>
bool with_builder(ColumnSet::AnyBuilder& b, ColumnType type, F&& f) {
  switch (type) {
    case ColumnType::Int32:
      f(b.i32);
      return true;
    case ColumnType::Int64:
      f(b.i64);
      return true;
    case ColumnType::UInt64:
      f(b.u64);
      return true;
    case ColumnType::Float32:
      f(b.f32);
      return true;
    case ColumnType::Boolean:
      f(b.boolean);
      return true;
    case ColumnType::String:
      f(b.text);
      return true;
    default:
      return false;
  }
}

}  // namespace

void ColumnSet::reserve(size_t rows) {
  for (size_t i = 0; i < rules_.size(); ++i) {
    with_builder(builders_[i], rules_[i].type, [&](auto& builder) { builder.reserve(rows); });
  }
}

void ColumnSet::push_row(const RowSource& row) {
  for (size_t i = 0; i < rules_.size(); ++i) {
    const ColumnRule& rule = rules_[i];
    AnyBuilder& out = builders_[i];
    const Entity* entity = holder_entity(row, rule.holder);
    const OptionalKey& key = rule.holder == Holder::Walk ? OptionalKey{} : row.keys[rule.key];
    switch (rule.read) {
      case Read::Tick:
        out.i32.push(row.tick);
        break;
      case Read::SteamId: {
        const FieldValue* value = entity->field_value(key);
        const uint64_t* id = value ? value->get_if<FieldValueKind::U64>() : nullptr;
        out.u64.push(id && *id != 0 ? std::optional<uint64_t>(*id) : std::nullopt);
        break;
      }
      case Read::AmmoFraction:
        out.f32.push(row.ammo_fraction);
        break;
      case Read::Integer:
        out.i64.push(entity->get_i64(key));
        break;
      case Read::Float:
        out.f32.push(entity->get_f32(key));
        break;
      case Read::Bool:
        out.boolean.push(entity->get_bool(key));
        break;
      case Read::Position: {
        const auto cell = static_cast<int32_t>(entity->get_u32(row.keys[rule.extra]));
        out.f32.push(world_coordinate(cell, entity->get_f32(key)));
        break;
      }
      case Read::Angle: {
        const FieldValue::QAngle angle = entity->get_qangle(key);
        out.f32.push(rule.extra == 0 ? angle.pitch : rule.extra == 1 ? angle.yaw : angle.roll);
        break;
      }
      case Read::MaxHealth: {
        const int64_t preferred = entity->get_i64(key);
        out.i64.push(preferred > 0 ? preferred : row.pawn->get_i64(row.keys[rule.extra]));
        break;
      }
      case Read::Barrier:
        out.f32.push(row.barrier);
        break;
      case Read::TrooperType:
        out.text.push(row.trooper_type);
        break;
      case Read::EntityId:
        out.i32.push(row.entity_id);
        break;
    }
  }
  ++height_;
}

std::expected<support::DataFrame, support::FrameError> ColumnSet::finish() && {
  std::vector<support::Column> columns;
  columns.reserve(rules_.size());
  for (size_t i = 0; i < rules_.size(); ++i) {
    const bool known = with_builder(builders_[i], rules_[i].type, [&](auto& builder) {
      columns.push_back(std::move(builder).finish(std::string(rules_[i].name)));
    });
    if (!known) return std::unexpected(support::FrameError{"unsupported snapshot column type"});
  }
  builders_.clear();
  return support::df_from_columns(std::move(columns));
}

SegSnap::SegSnap() : players_(kPlayerColumns), world_(kWorldColumns), troopers_(kTrooperColumns) {}

void SegSnap::collect_tick(const tarvel::ParserState& state, const SnapKeys& keys,
                           SnapshotFlags flags, const BarrierTimeline* barrier) {
  if (flags.player_ticks) collect_players(state, keys, barrier);
  if (flags.world_ticks) collect_world(state, keys);
  if (flags.troopers) collect_troopers(state, keys);
  if (!reserved_ && expected_ticks_ > 1) {
    reserved_ = true;
    // A little over the first tick's rows, for the groups' ups and downs.
    for (ColumnSet* set : {&players_, &world_, &troopers_}) {
      if (set->height() > 0) set->reserve(set->height() * expected_ticks_ * 5 / 4);
    }
  }
}

void SegSnap::gather_ammo(const tarvel::ParserState& state, const AmmoKeys& ammo) {
  state.entities.for_each([&](int32_t, const Entity& weapon) {
    if (!weapon.class_name) return;
    const WeaponAmmoKeys* keys = ammo.find(*weapon.class_name);
    if (keys == nullptr) return;
    const FieldValue* slot_value = weapon.fields.find(keys->ability_slot);
    if (slot_value == nullptr) return;
    if (weapon_ability_slot(*slot_value) != kWeaponAbilitySlot) return;
    const std::optional<uint32_t> owner = weapon.get_handle(keys->owner);
    if (!owner) return;
    const std::optional<float> fraction = fraction_of(weapon.fields.find(keys->fraction));
    const auto [it, inserted] = ammo_by_owner_.try_emplace(*owner, fraction);
    // A second weapon in the slot leaves its owner without a fraction.
    if (!inserted) it->second = std::nullopt;
  });
}

void SegSnap::collect_players(const tarvel::ParserState& state, const SnapKeys& keys,
                              const BarrierTimeline* barrier) {
  ammo_by_owner_.clear();
  if (!keys.ammo.classes.empty()) gather_ammo(state, keys.ammo);
  const PtKeys& pt = keys.players;
  RowSource row;
  row.tick = state.tick;
  row.keys = pt.all();
  state.entities.for_each([&](int32_t, const Entity& controller) {
    if (!is_class(controller, kControllerClass)) return;
    const std::optional<uint32_t> handle = controller.get_handle(pt[pt::kPawnHandle]);
    if (!handle || *handle == kNoEntityHandle) return;
    const Entity* pawn = state.entities.find(*handle & 0x3FFF);
    if (pawn == nullptr || !is_class(*pawn, kPawnClass)) return;
    if (pawn->get_i64(pt[pt::kHeroId]) == 0) return;
    row.controller = &controller;
    row.pawn = pawn;
    const auto ammo = ammo_by_owner_.find(*handle);
    row.ammo_fraction = ammo == ammo_by_owner_.end() ? std::nullopt : ammo->second;
    row.barrier = barrier ? barrier->value_at(*handle, state.tick) : 0.0f;
    players_.push_row(row);
  });
}

void SegSnap::collect_world(const tarvel::ParserState& state, const SnapKeys& keys) {
  for (const auto& slot : state.entities.slots) {
    if (!slot || !is_class(*slot, kGameRulesClass)) continue;
    RowSource row;
    row.tick = state.tick;
    row.keys = keys.world.all();
    row.game_rules = &*slot;
    world_.push_row(row);
    return;
  }
}

void SegSnap::collect_troopers(const tarvel::ParserState& state, const SnapKeys& keys) {
  const TkKeys& tk = keys.troopers;
  if (!tk[tk::kMaxHealth]) return;
  RowSource row;
  row.tick = state.tick;
  row.keys = tk.all();
  state.entities.for_each([&](int32_t index, const Entity& trooper) {
    if (!trooper.active || !trooper.class_name) return;
    if (*trooper.class_name == kTrooperBossClass) {
      row.trooper_type = "trooper_boss";
    } else if (*trooper.class_name == kTrooperClass) {
      row.trooper_type = "trooper";
    } else {
      return;
    }
    const std::optional<int64_t> max_health =
        tarvel::integer_value(trooper.field_value(tk[tk::kMaxHealth]));
    if (!max_health || *max_health == 0) return;
    if (tk[tk::kLifeState]) {
      const auto life = tarvel::integer_value(trooper.field_value(tk[tk::kLifeState]));
      if (life && *life != 0) return;
    }
    row.trooper = &trooper;
    row.entity_id = index;
    troopers_.push_row(row);
  });
}

std::expected<SnapshotFrames, FrameFailure> SegSnap::into_frames(SnapshotFlags flags) && {
  SnapshotFrames frames;
  const auto build = [](ColumnSet& set,
                        std::optional<support::DataFrame>& out) -> std::optional<FrameFailure> {
    auto frame = std::move(set).finish();
    if (!frame) return FrameFailure{"Failed to create DataFrame: " + frame.error().message};
    out = std::move(*frame);
    return std::nullopt;
  };
  if (flags.player_ticks) {
    if (auto failed = build(players_, frames.player_ticks)) return std::unexpected(*failed);
  }
  if (flags.world_ticks) {
    if (auto failed = build(world_, frames.world_ticks)) return std::unexpected(*failed);
  }
  if (flags.troopers) {
    if (auto failed = build(troopers_, frames.troopers)) return std::unexpected(*failed);
  }
  return frames;
}

}  // namespace vesk::snapshots
