// The controller's stat-viewer slots: 20 (value type, value) field-key pairs of
// "m_PlayerDataGlobal.m_vecStatViewerModifierValues.{i}.m_eValType" and ".m_flValue", i from 0 to
// 19 in plain decimal. Read by the stat-modifier events and by the statistics' player inputs.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/serializers.hpp"

namespace vesk {

inline constexpr std::size_t kStatViewerSlots = 20;

struct StatViewerKeys {
  std::optional<tarvel::FieldKey> value_type;
  std::optional<tarvel::FieldKey> value;
};

// The keys on the "CCitadelPlayerController" serializer; a field it lacks (or a null serializer)
// leaves its key none. Never fails.
std::array<StatViewerKeys, kStatViewerSlots> resolve_stat_viewer_keys(
    const tarvel::Serializer* controller);

}  // namespace vesk
