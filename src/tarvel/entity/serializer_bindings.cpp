/*
 * Rebuilds the class-id list only when either identity token differs from the stored one; null
 * stored tokens, as in a fresh object, always force a rebuild.
 */
#include "tarvel/entity/serializer_bindings.hpp"

namespace tarvel {

void SerializerBindings::refresh(const ClassInfo& class_info,
                                 const SerializerContainer& serializers) {
  if (class_info_token && serializers_token && class_info_token == class_info.token() &&
      serializers_token == serializers.token())
    return;
  bindings.clear();
  bindings.resize(class_info.by_id().size());
  for (const ClassEntry& entry : class_info.entries()) {
    // Negative class ids get no slot.
    if (entry.class_id < 0) continue;
    if (SharedSerializer serializer = serializers.find(*entry.network_name))
      bindings[static_cast<size_t>(entry.class_id)] =
          Binding{entry.network_name, std::move(serializer)};
  }
  class_info_token = class_info.token();
  serializers_token = serializers.token();
}

}  // namespace tarvel
