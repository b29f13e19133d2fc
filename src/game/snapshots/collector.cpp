/*
 * Turns decoded parser states into up to three snapshot tables: per-player rows, one world row per
 * tick and trooper rows. A ColumnSet pairs a static table of ColumnRules with one builder per
 * rule. Its push_rows appends one value per row for every rule, reading either an entity named by
 * the rule's holder through a key index or a value the walk already stored in the RowSource.
 * SegSnap fills a reused rows_ buffer per tick, asks each set to plan room after every tick, and
 * into_frames consumes the requested sets into data frames.
 */
#include "game/snapshots/collector.hpp"

#include <cmath>
#include <new>

#include "game/players/position.hpp"

namespace vesk::snapshots {

namespace {

using support::ColumnType;
using tarvel::Entity;
using tarvel::FieldValue;
using tarvel::FieldValueKind;

// The entity of a row that a holder names; none for values of the walk.
const Entity* RowSource::* holder_member(Holder holder) {
  // The result is a pointer to member, applied per row as row.*holder; Walk yields null because
  // those reads come from the RowSource's own values.
  switch (holder) {
    case Holder::Controller:
      return &RowSource::controller;
    case Holder::Pawn:
      return &RowSource::pawn;
    case Holder::GameRules:
      return &RowSource::game_rules;
    case Holder::Trooper:
      return &RowSource::trooper;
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
  // Zigzag decoding: (v >> 1) xor the negation of the low bit, so 0 → 0, 1 → −1, 2 → 1 and 3 → −2.
  const auto zigzag = [](uint64_t v) { return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1)); };
  // Signed kinds are returned as stored, unsigned kinds are zigzag-decoded and any other kind
  // gives none.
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

// rules_ is a span, so the rule table must outlive the set; builders_ holds one default builder
// per rule, matched by index.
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
  // Text bytes in proportion to the rows so far.
  const size_t bytes = height_ == 0 ? 0 : (text_bytes_ + height_ - 1) / height_ * rows;
  for (size_t i = 0; i < rules_.size(); ++i) {
    AnyBuilder& builder = builders_[i];
    if (rules_[i].type == ColumnType::String) {
      builder.text.reserve(rows, bytes);
      continue;
    }
    with_builder(builder, rules_[i].type, [&](auto& typed) { typed.reserve(rows); });
  }
  // room_ is the row capacity that plan_room compares against.
  room_ = rows;
}

void ColumnSet::plan_room(size_t done, size_t expected) {
  // Nothing is done before the first row, or while there is room for one more tick as busy as the
  // busiest so far.
  if (height_ == 0 || height_ + most_rows_ <= room_) return;
  // No more ticks to come: the lists are done (a surprise tick still grows them as it must).
  if (expected != 0 && done >= expected) return;
  // As many rows as the busiest tick so far for every tick still to come: counts climb as a
  // match goes on, and room that is never written costs address space, not memory.
  const size_t remaining = expected > done ? expected - done : 0;
  try {
    // With 1000 rows, a busiest tick of 12 rows, and 100 of 500 ticks done, this reserves max(1000
    // + 12 × 400, 2000) = 5800 rows.
    reserve(std::max(height_ + most_rows_ * remaining, 2 * height_));
  } catch (const std::bad_alloc&) {
    // More room than the system will promise (a file with one huge tick): grow as the lists
    // would on their own.
    reserve(2 * height_);
  }
}

void ColumnSet::push_rows(int32_t tick, std::span<const OptionalKey> keys,
                          std::span<const RowSource> rows) {
  // Updated before the empty return so plan_room always sees the largest tick.
  most_rows_ = std::max(most_rows_, rows.size());
  if (rows.empty()) return;
  for (size_t i = 0; i < rules_.size(); ++i) {
    const ColumnRule& rule = rules_[i];
    AnyBuilder& out = builders_[i];
    const Entity* RowSource::* const holder = holder_member(rule.holder);
    // Only rules that name an entity take a key; the walk-value reads never dereference holder.
    const OptionalKey key = holder == nullptr ? OptionalKey{} : keys[rule.key];
    switch (rule.read) {
      case Read::Tick:
        for (size_t r = 0; r < rows.size(); ++r) out.i32.push(tick);
        break;
      case Read::SteamId:
        for (const RowSource& row : rows) {
          const FieldValue* value = (row.*holder)->field_value(key);
          const uint64_t* id = value ? value->get_if<FieldValueKind::U64>() : nullptr;
          // A missing id, an id of another kind, or zero becomes a null cell rather than 0.
          out.u64.push(id && *id != 0 ? std::optional<uint64_t>(*id) : std::nullopt);
        }
        break;
      case Read::AmmoFraction:
        for (const RowSource& row : rows) out.f32.push(row.ammo_fraction);
        break;
      case Read::Integer:
        for (const RowSource& row : rows) out.i64.push((row.*holder)->get_i64(key));
        break;
      case Read::Float:
        for (const RowSource& row : rows) out.f32.push((row.*holder)->get_f32(key));
        break;
      case Read::Bool:
        for (const RowSource& row : rows) out.boolean.push((row.*holder)->get_bool(key));
        break;
      case Read::Position: {
        // Here rule.key indexes the offset key and rule.extra the cell key, combined by the same
        // formula world_position uses.
        const OptionalKey cell_key = keys[rule.extra];
        for (const RowSource& row : rows) {
          const Entity& entity = *(row.*holder);
          const auto cell = static_cast<int32_t>(entity.get_u32(cell_key));
          out.f32.push(world_coordinate(cell, entity.get_f32(key)));
        }
        break;
      }
      case Read::Angle:
        for (const RowSource& row : rows) {
          const FieldValue::QAngle angle = (row.*holder)->get_qangle(key);
          // extra picks the component: 0 is pitch, 1 is yaw and anything else is roll.
          out.f32.push(rule.extra == 0 ? angle.pitch : rule.extra == 1 ? angle.yaw : angle.roll);
        }
        break;
      case Read::MaxHealth: {
        const OptionalKey fallback = keys[rule.extra];
        for (const RowSource& row : rows) {
          const int64_t preferred = (row.*holder)->get_i64(key);
          // A non-positive value from the holder falls back to the pawn's field under the extra
          // key, so this read needs row.pawn set.
          out.i64.push(preferred > 0 ? preferred : row.pawn->get_i64(fallback));
        }
        break;
      }
      case Read::Barrier:
        for (const RowSource& row : rows) out.f32.push(row.barrier);
        break;
      case Read::TrooperType:
        for (const RowSource& row : rows) {
          out.text.push(row.trooper_type);
          // Only text columns add to text_bytes_, which feeds reserve's byte estimate.
          text_bytes_ += row.trooper_type.size();
        }
        break;
      case Read::EntityId:
        for (const RowSource& row : rows) out.i32.push(row.entity_id);
        break;
    }
  }
  // height_ counts rows across all ticks, not per tick.
  height_ += rows.size();
}

std::expected<support::DataFrame, support::FrameError> ColumnSet::finish() && {
  std::vector<support::Column> columns;
  columns.reserve(rules_.size());
  for (size_t i = 0; i < rules_.size(); ++i) {
    const bool known = with_builder(builders_[i], rules_[i].type, [&](auto& builder) {
      columns.push_back(std::move(builder).finish(std::string(rules_[i].name)));
    });
    // Columns built before an unknown type have already been moved out of their builders.
    if (!known) return std::unexpected(support::FrameError{"unsupported snapshot column type"});
  }
  builders_.clear();
  return support::df_from_columns(std::move(columns));
}

// Each ColumnSet is bound to its own static rule table.
SegSnap::SegSnap() : players_(kPlayerColumns), world_(kWorldColumns), troopers_(kTrooperColumns) {}

void SegSnap::collect_tick(const tarvel::ParserState& state, const SnapKeys& keys,
                           SnapshotFlags flags, const BarrierTimeline* barrier) {
  if (flags.player_ticks) collect_players(state, keys, barrier);
  if (flags.world_ticks) collect_world(state, keys);
  if (flags.troopers) collect_troopers(state, keys);
  // The tick is counted even when no flag is set, so plan_room's progress matches the walk.
  ++collected_ticks_;
  for (ColumnSet* set : {&players_, &world_, &troopers_}) {
    set->plan_room(collected_ticks_, expected_ticks_);
  }
}

void SegSnap::gather_ammo(const tarvel::ParserState& state, const AmmoKeys& ammo) {
  state.entities.for_each([&](int32_t, const Entity& weapon) {
    if (!weapon.class_name) return;
    const WeaponAmmoKeys* keys = ammo.find(*weapon.class_name);
    if (keys == nullptr) return;
    const FieldValue* slot_value = weapon.fields.find(keys->ability_slot);
    if (slot_value == nullptr) return;
    // Only weapons whose slot value decodes to kWeaponAbilitySlot are considered.
    if (weapon_ability_slot(*slot_value) != kWeaponAbilitySlot) return;
    const std::optional<uint32_t> owner = weapon.get_handle(keys->owner);
    if (!owner) return;
    const std::optional<float> fraction = fraction_of(weapon.fields.find(keys->fraction));
    // The first weapon seen for an owner stores its fraction, which may be none.
    const auto [it, inserted] = ammo_by_owner_.try_emplace(*owner, fraction);
    // A second weapon in the slot leaves its owner without a fraction.
    if (!inserted) it->second = std::nullopt;
  });
}

void SegSnap::collect_players(const tarvel::ParserState& state, const SnapKeys& keys,
                              const BarrierTimeline* barrier) {
  // The map is rebuilt each tick so no owner's ammo carries over from an earlier tick.
  ammo_by_owner_.clear();
  if (!keys.ammo.classes.empty()) gather_ammo(state, keys.ammo);
  const PtKeys& pt = keys.players;
  rows_.clear();
  state.entities.for_each([&](int32_t, const Entity& controller) {
    if (!is_class(controller, kControllerClass)) return;
    const std::optional<uint32_t> handle = controller.get_handle(pt[pt::kPawnHandle]);
    if (!handle || *handle == kNoEntityHandle) return;
    // The low 14 bits of the handle are the entity index: handle 0x4123 gives index 0x0123 = 291.
    const Entity* pawn = state.entities.find(*handle & 0x3FFF);
    if (pawn == nullptr || !is_class(*pawn, kPawnClass)) return;
    // Pawns whose hero id reads 0 give no row.
    if (pawn->get_i64(pt[pt::kHeroId]) == 0) return;
    RowSource& row = rows_.emplace_back();
    row.controller = &controller;
    row.pawn = pawn;
    // Ammo is keyed by the full owner handle, the same value the controller's pawn handle carries.
    const auto ammo = ammo_by_owner_.find(*handle);
    row.ammo_fraction = ammo == ammo_by_owner_.end() ? std::nullopt : ammo->second;
    // The barrier is looked up by full handle at the state's tick; without a timeline it is 0.0.
    row.barrier = barrier ? barrier->value_at(*handle, state.tick) : 0.0f;
  });
  players_.push_rows(state.tick, pt.all(), rows_);
}

void SegSnap::collect_world(const tarvel::ParserState& state, const SnapKeys& keys) {
  for (const auto& slot : state.entities.slots) {
    // Only the first game-rules entity in slot order gives a row.
    if (!slot || !is_class(*slot, kGameRulesClass)) continue;
    RowSource row;
    row.game_rules = &*slot;
    world_.push_rows(state.tick, keys.world.all(), std::span(&row, 1));
    return;
  }
  // Without a game-rules entity the tick adds no world row.
  world_.push_rows(state.tick, keys.world.all(), {});
}

void SegSnap::collect_troopers(const tarvel::ParserState& state, const SnapKeys& keys) {
  const TkKeys& tk = keys.troopers;
  rows_.clear();
  // Without a max-health key no trooper rows are produced at all, though push_rows still runs.
  if (tk[tk::kMaxHealth]) {
    state.entities.for_each([&](int32_t index, const Entity& trooper) {
      if (!trooper.active || !trooper.class_name) return;
      std::string_view type;
      if (*trooper.class_name == kTrooperBossClass) {
        type = "trooper_boss";
      } else if (*trooper.class_name == kTrooperClass) {
        type = "trooper";
      } else {
        return;
      }
      const std::optional<int64_t> max_health =
          tarvel::integer_value(trooper.field_value(tk[tk::kMaxHealth]));
      // A missing or zero max health skips the trooper; a non-zero life state also skips it, while
      // a missing life-state value keeps it.
      if (!max_health || *max_health == 0) return;
      if (tk[tk::kLifeState]) {
        const auto life = tarvel::integer_value(trooper.field_value(tk[tk::kLifeState]));
        if (life && *life != 0) return;
      }
      RowSource& row = rows_.emplace_back();
      row.trooper = &trooper;
      row.trooper_type = type;
      row.entity_id = index;
    });
  }
  troopers_.push_rows(state.tick, tk.all(), rows_);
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
  // Sets whose flag is off are not built, and their frames stay empty optionals.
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
