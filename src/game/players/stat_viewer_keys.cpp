/*
 * Resolves, on the controller serializer, the value-type and value keys of each of the 20
 * stat-viewer slots, building each element's path from its decimal index (slot 3 reads
 * "...m_vecStatViewerModifierValues.3.m_eValType"); a null serializer returns every key
 * unresolved.
 */
#include "game/players/stat_viewer_keys.hpp"

#include <string>

namespace vesk {

std::array<StatViewerKeys, kStatViewerSlots> resolve_stat_viewer_keys(
    const tarvel::Serializer* controller) {
  std::array<StatViewerKeys, kStatViewerSlots> keys{};
  if (controller == nullptr) return keys;
  for (std::size_t i = 0; i < kStatViewerSlots; ++i) {
    const std::string element =
        "m_PlayerDataGlobal.m_vecStatViewerModifierValues." + std::to_string(i);
    keys[i].value_type = controller->resolve_field_key(element + ".m_eValType");
    keys[i].value = controller->resolve_field_key(element + ".m_flValue");
  }
  return keys;
}

}  // namespace vesk
