// SerializerBindings: the cache from network class id to class name and serializer that entity
// creation uses.
//
// refresh() is called at the start of every packet-entities message. It costs two pointer
// comparisons while neither the class table nor the serializer install has changed (their
// identity tokens are the ones the list was built from); otherwise it rebuilds the list: one
// slot per class id up to the largest, holding the class's shared name and the serializer of
// exactly that name, or empty when the container has none. A copy keeps its bindings and tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvel/entity/class_info.hpp"
#include "tarvel/entity/identity_token.hpp"
#include "tarvel/entity/serializers.hpp"

namespace tarvel {

struct Binding {
  std::shared_ptr<const std::string> class_name;
  SharedSerializer serializer;
};

struct SerializerBindings {
  std::vector<std::optional<Binding>> bindings;
  IdentityToken class_info_token;
  IdentityToken serializers_token;

  void refresh(const ClassInfo& class_info, const SerializerContainer& serializers);

  // The binding of a class id, or nullptr when the slot is empty or out of range.
  const Binding* find(int64_t class_id) const {
    if (class_id < 0 || static_cast<uint64_t>(class_id) >= bindings.size()) return nullptr;
    const auto& slot = bindings[static_cast<size_t>(class_id)];
    return slot ? &*slot : nullptr;
  }
};

}  // namespace tarvel
