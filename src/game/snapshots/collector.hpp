// SegSnap: the rows of player_ticks, world_ticks and troopers collected over one stretch of
// ticks (one keyframe segment, or one requested tick), owned by one thread.
//
// collect_tick(state, keys, flags, barrier) appends the rows of the tick `state` is at, for the
// datasets `flags` asks for, in the order player rows, world row, trooper rows:
//   - players: one row per controller (slot order) whose "m_hPawn" names, by its low 14 bits, a
//     "CCitadelPlayerPawn" with a hero id other than 0; dormant entities count. The handle
//     0xFFFFFF names no entity and is checked before any slot lookup. "ammo_fraction" is the
//     fraction of the one weapon in ability slot 21 that the pawn handle owns this tick (two
//     such weapons, or an unusable fraction, give null); "barrier" is the timeline's value,
//     which must be supplied whenever player rows are asked for.
//   - world: one row from the first "CCitadelGameRulesProxy", none without one.
//   - troopers: one row per active "CNPC_Trooper" / "CNPC_TrooperBoss" with a non-zero integer
//     "m_iMaxHealth" and, when it has an integer "m_lifeState", a life state of 0; none at all
//     when the max-health key is absent.
// Every column is read as its table says (snap_keys.hpp); nothing here fails.
//
// into_frames(flags) turns the lists into one frame per requested dataset (with the full schema
// even when empty), the others being dropped unread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/snapshots/barrier_timeline.hpp"
#include "game/snapshots/snap_keys.hpp"
#include "support/frame/column_builder.hpp"
#include "support/frame/data_frame.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk::snapshots {

struct SnapshotFlags {
  bool player_ticks = false;
  bool world_ticks = false;
  bool troopers = false;

  // player_ticks in bits 0-7, world_ticks in bits 8-15, troopers in bits 16-23.
  static SnapshotFlags from_packed(uint32_t packed) {
    return {(packed & 0xFFu) != 0, ((packed >> 8) & 0xFFu) != 0, ((packed >> 16) & 0xFFu) != 0};
  }
  uint32_t packed() const {
    return static_cast<uint32_t>(player_ticks) | static_cast<uint32_t>(world_ticks) << 8 |
           static_cast<uint32_t>(troopers) << 16;
  }
  bool any() const { return player_ticks || world_ticks || troopers; }
  friend bool operator==(const SnapshotFlags&, const SnapshotFlags&) = default;
};

struct SnapshotFrames {
  std::optional<support::DataFrame> player_ticks;
  std::optional<support::DataFrame> world_ticks;
  std::optional<support::DataFrame> troopers;
};

// The entities and walk values one row reads from.
struct RowSource {
  const tarvel::Entity* controller = nullptr;
  const tarvel::Entity* pawn = nullptr;
  const tarvel::Entity* game_rules = nullptr;
  const tarvel::Entity* trooper = nullptr;
  std::optional<float> ammo_fraction;
  float barrier = 0.0f;
  std::string_view trooper_type;
  int32_t entity_id = 0;
};

// The columns of one dataset, built as its table says.
class ColumnSet {
 public:
  explicit ColumnSet(std::span<const ColumnRule> rules);
  // Appends one row per source, all at `tick` and read through `keys`: column by column, so
  // each column's rule is looked at once per tick rather than once per row.
  void push_rows(int32_t tick, std::span<const OptionalKey> keys, std::span<const RowSource> rows);
  // After `done` of about `expected` ticks: when the lists are close to full, makes room for
  // the rows the remaining ticks may bring (at least as many as so far), so a long segment
  // copies its lists once or twice instead of at every doubling.
  void plan_room(size_t done, size_t expected);
  size_t height() const { return height_; }
  std::expected<support::DataFrame, support::FrameError> finish() &&;

  // One builder of each type; a column uses the one of its type.
  struct AnyBuilder {
    support::Int32Builder i32;
    support::Int64Builder i64;
    support::UInt64Builder u64;
    support::Float32Builder f32;
    support::BooleanBuilder boolean;
    support::StringBuilder text;
  };

 private:
  void reserve(size_t rows);

  std::span<const ColumnRule> rules_;
  std::vector<AnyBuilder> builders_;
  size_t height_ = 0;
  size_t room_ = 0;        // rows the lists hold without growing
  size_t most_rows_ = 0;   // the most rows one call of push_rows brought
  size_t text_bytes_ = 0;  // bytes of text so far
};

// The failure of building a frame: "Failed to create DataFrame: {engine text}".
struct FrameFailure {
  std::string message;
};

class SegSnap {
 public:
  SegSnap();
  // About how many ticks will be collected, so the lists can be sized for the rows to come
  // rather than regrown (and copied) as they fill.
  void expect_ticks(size_t ticks) { expected_ticks_ = ticks; }
  void collect_tick(const tarvel::ParserState& state, const SnapKeys& keys, SnapshotFlags flags,
                    const BarrierTimeline* barrier);
  std::expected<SnapshotFrames, FrameFailure> into_frames(SnapshotFlags flags) &&;

 private:
  void collect_players(const tarvel::ParserState& state, const SnapKeys& keys,
                       const BarrierTimeline* barrier);
  void collect_world(const tarvel::ParserState& state, const SnapKeys& keys);
  void collect_troopers(const tarvel::ParserState& state, const SnapKeys& keys);
  void gather_ammo(const tarvel::ParserState& state, const AmmoKeys& ammo);

  ColumnSet players_;
  ColumnSet world_;
  ColumnSet troopers_;
  std::unordered_map<uint32_t, std::optional<float>> ammo_by_owner_;
  std::vector<RowSource> rows_;  // the rows of one group at one tick, reused
  size_t expected_ticks_ = 0;
  size_t collected_ticks_ = 0;
};

// The ability slot of a weapon field value: signed integers as they are, unsigned ones
// zigzag-decoded; none for any other kind.
std::optional<int64_t> weapon_ability_slot(const tarvel::FieldValue& value);
inline constexpr int64_t kWeaponAbilitySlot = 21;

}  // namespace vesk::snapshots
