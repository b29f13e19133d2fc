/*
 * Turns each touched player controller's stat-viewer vector into stat_modifier_events rows.
 * collect reads the hero, count and elements from the entity and passes them to controller.
 * controller sums the elements per value type, compares each known type's sum with the last sum
 * written for that controller, and pushes one row per moved sum into the four column builders.
 * State kept across ticks is per controller index: the last summed elements and, per (index, value
 * type), the last written sum. finish is called once at the end and moves the builders out as
 * columns.
 */
#include "game/datasets/stat_rows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>

namespace vesk {

namespace {

constexpr std::string_view kControllerClass = "CCitadelPlayerController";

// Maps a decoded kind to the text of the stat_type column; a kind outside these cases gets an
// empty name.
std::string_view stat_type_name(StatModifierKind kind) {
  switch (kind) {
    case StatModifierKind::health_max:
      return "health";
    case StatModifierKind::tech_power:
      return "spirit_power";
    case StatModifierKind::fire_rate:
      return "fire_rate";
    case StatModifierKind::weapon_damage_increase:
      return "weapon_damage";
    case StatModifierKind::cooldown_reduction:
      return "cooldown_reduction";
    case StatModifierKind::ammo_clip_size:
      return "ammo";
    case StatModifierKind::bullet_resist:
      return "bullet_resist";
    case StatModifierKind::tech_resist:
      return "spirit_resist";
  }
  return "";
}

}  // namespace

void StatModifierRows::collect(const tarvel::ParserState& state, const StatRowKeys& keys,
                               const StatModifierTypes& types) {
  // Built on the first call and never rebuilt, so later calls are expected to bring the same keys;
  // unresolved keys are left out of the set.
  if (!read_keys_) {
    std::vector<tarvel::FieldKey> read;
    for (const auto& key : {keys.hero_id, keys.count}) {
      if (key) read.push_back(*key);
    }
    for (const StatViewerKeys& element : keys.elements) {
      if (element.value_type) read.push_back(*element.value_type);
      if (element.value) read.push_back(*element.value);
    }
    read_keys_.emplace(std::move(read));
  }
  const std::vector<int32_t>& touched = state.entities.touched;
  for (size_t n = 0; n < touched.size(); ++n) {
    const int32_t index = touched[n];
    const tarvel::Entity* entity = state.entities.find(index);
    if (entity == nullptr || entity->class_name == nullptr ||
        *entity->class_name != kControllerClass) {
      continue;
    }
    // The rows follow these fields alone: an update that wrote none of them moves no sum.
    if (!state.entities.may_have_written(n, *read_keys_)) continue;
    const int64_t hero = entity->get_i64(keys.hero_id);
    if (hero == 0) continue;
    // The count is clamped so the index into keys.elements stays in range, e.g. -3 reads no
    // element and 25 reads kStatViewerSlots of them.
    const int64_t count =
        std::clamp<int64_t>(entity->get_i64(keys.count), 0, int64_t{kStatViewerSlots});
    // A buffer reused across controllers instead of a fresh vector per touch; controller copies
    // whatever it keeps.
    elements_.clear();
    for (int64_t i = 0; i < count; ++i) {
      const StatViewerKeys& k = keys.elements[static_cast<size_t>(i)];
      const auto value_type = static_cast<uint32_t>(entity->get_i64(k.value_type));
      // Type 0 elements are dropped here, so a vector with holes compares and sums only its live
      // elements.
      if (value_type == 0) continue;
      elements_.push_back({value_type, entity->get_f32(k.value)});
    }
    controller(state.tick, index, hero, elements_, types);
  }
}

void StatModifierRows::controller(int32_t tick, int32_t index, int64_t hero,
                                  std::span<const StatElement> elements,
                                  const StatModifierTypes& types) {
  if (hero == 0) return;
  // operator[] creates an empty entry on a controller's first visit, so a first visit with no
  // elements matches it and returns at once.
  std::vector<StatElement>& summed = summed_[index];
  // Values compare by bit pattern, so a NaN matches the same NaN and 0.0 differs from -0.0; an
  // unchanged vector returns before any summing.
  if (std::ranges::equal(summed, elements, [](const StatElement& a, const StatElement& b) {
        return a.value_type == b.value_type &&
               std::bit_cast<uint32_t>(a.value) == std::bit_cast<uint32_t>(b.value);
      })) {
    return;
  }
  summed.assign(elements.begin(), elements.end());
  // Rebuilt on every call by linear search, keeping one (type, sum) pair per value type in
  // first-seen order until the sort below.
  sums_.clear();
  for (const StatElement& e : elements) {
    if (e.value_type == 0) continue;
    const auto it = std::ranges::find(sums_, e.value_type, &std::pair<uint32_t, float>::first);
    if (it == sums_.end()) {
      sums_.emplace_back(e.value_type, e.value);
    } else {
      it->second += e.value;
    }
  }
  // Sorting by type id gives the ascending-type row order of one controller and tick.
  std::ranges::sort(sums_, {}, &std::pair<uint32_t, float>::first);
  for (const auto& [value_type, sum] : sums_) {
    const std::optional<DecodedStatModifierValue> decoded = types.lookup(value_type);
    if (!decoded) continue;
    // A type seen for the first time starts from 0.0, so a first sum of 3.5 writes a move of 3.5.
    // A type that leaves the vector is not in sums_, so it writes no row and keeps its last sum.
    float& last = last_.try_emplace({index, value_type}, 0.0f).first->second;
    const float delta = sum - last;
    // The negated test also skips a NaN move, and last changes only when a row is written, so
    // small moves add up until they pass epsilon.
    if (!(std::fabs(delta) > std::numeric_limits<float>::epsilon())) continue;
    last = sum;
    tick_.push(tick);
    hero_id_.push(hero);
    stat_type_.push(stat_type_name(decoded->kind));
    // The amount is the move times the decoded sign, e.g. a sign of -1 and a sum going from 10 to
    // 14 writes -4.
    amount_.push(decoded->sign * delta);
  }
}

// Consumes the object; the columns come out in the order tick, hero_id, stat_type, amount.
std::vector<support::Column> StatModifierRows::finish() && {
  std::vector<support::Column> columns;
  columns.push_back(std::move(tick_).finish("tick"));
  columns.push_back(std::move(hero_id_).finish("hero_id"));
  columns.push_back(std::move(stat_type_).finish("stat_type"));
  columns.push_back(std::move(amount_).finish("amount"));
  return columns;
}

}  // namespace vesk
