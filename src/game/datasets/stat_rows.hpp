// The rows of stat_modifier_events: how each player's permanent stat bonuses move.
//
// Every player controller carries a stat-viewer vector of (value type, value) elements; the
// values of one type add up to that bonus. At each tick that touches a controller with a hero,
// its first min(count, 20) elements (none for a negative count) are summed per value type (type
// 0 skipped), and each type the StatModifierTypes know writes a row when its sum moved by more
// than the float epsilon from the sum of its last row (0.0 before any): the stat kind's name and
// sign x move. A smaller move writes nothing and keeps the older sum, so a slow drift shows once
// it adds up; a NaN sum never writes. The rows of one controller and tick come in ascending type
// id.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/catalog/stat_modifiers.hpp"
#include "game/players/stat_viewer_keys.hpp"
#include "support/frame/column.hpp"
#include "support/frame/column_builder.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

struct StatRowKeys {
  std::optional<tarvel::FieldKey> hero_id;  // "m_PlayerDataGlobal.m_nHeroID"
  std::optional<tarvel::FieldKey> count;    // "m_PlayerDataGlobal.m_vecStatViewerModifierValues"
  std::array<StatViewerKeys, kStatViewerSlots> elements{};
};

struct StatElement {
  uint32_t value_type = 0;
  float value = 0.0f;
};

class StatModifierRows {
 public:
  // The touched controllers of one visited tick.
  void collect(const tarvel::ParserState& state, const StatRowKeys& keys,
               const StatModifierTypes& types);
  // One controller's elements at `tick`.
  void controller(int32_t tick, int32_t index, int64_t hero, std::span<const StatElement> elements,
                  const StatModifierTypes& types);
  std::vector<support::Column> finish() &&;

 private:
  struct KeyHash {
    size_t operator()(const std::pair<int32_t, uint32_t>& k) const {
      return std::hash<uint64_t>{}((uint64_t{static_cast<uint32_t>(k.first)} << 32) | k.second);
    }
  };

  std::unordered_map<std::pair<int32_t, uint32_t>, float, KeyHash> last_;
  // Per controller index, the elements of its last summed visit. Sums of the same elements
  // move nothing since that visit (it wrote each moved sum, or kept the older one), so a visit
  // with the same elements writes no row and is passed over; most touches change other fields.
  std::unordered_map<int32_t, std::vector<StatElement>> summed_;
  // Per controller and tick: (value type, sum) in ascending type; a flat list, since a vector
  // holds at most twenty elements and this runs for every touched controller.
  std::vector<std::pair<uint32_t, float>> sums_;
  std::vector<StatElement> elements_;
  // The fields the rows read (hero, count and elements), sorted; made on the first visit, as
  // the keys are resolved once per pass.
  std::optional<tarvel::FieldKeySet> read_keys_;

  support::Int32Builder tick_;
  support::Int64Builder hero_id_;
  support::StringBuilder stat_type_;
  support::Float32Builder amount_;
};

}  // namespace vesk
