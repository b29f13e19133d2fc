// Schema: the entity classes' serializers as the forge writes them.
//
// A serializer is a class layout: a name and an ordered list of FieldDesc. Nested
// serializers (pointers, embedded structs, arrays of structs) are named by a field's
// `serializer_name` and must have been added before the serializer that nests them, as
// the send tables list them. Each field gets its encoding and shape from
// `choose_layout` under the schema's profile.
//
// Fields are addressed by FieldPath, or by a dotted name: field names (a field with a
// send node is named by the send node's pieces and then its own name), with an element
// index after an array field ("m_vecItems.3.m_nCount"). `flattened_serializer` encodes
// everything as the send tables' flattened-serializer message, with shared symbol and
// field lists.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "field_encoding.hpp"
#include "field_path.hpp"

namespace forge {

struct SerializerDesc {
  std::string name;
  std::vector<FieldDesc> fields;
};

struct SerializerNode;

struct FieldNode {
  FieldDesc desc;
  FieldLayout layout;
  const SerializerNode* nested = nullptr;  // none when not named or not defined earlier
};

struct SerializerNode {
  std::string name;
  std::vector<FieldNode> fields;
};

// Where a path meets vectors (variable arrays; fixed arrays never change length): whether it
// addresses a vector's length, and which of its components are element indexes of a vector
// (bit k for component k; the vector's length is then the path of the first k components).
struct PathShape {
  bool vector_length = false;
  uint8_t elements = 0;
};

// What a path addresses: the encoding of its value and its dotted name.
struct FieldTarget {
  const Encoding* encoding = nullptr;
  std::string name;
};

class Schema {
 public:
  explicit Schema(const Profile& profile = citadel_profile()) : profile_(&profile) {}
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  Result<void> add(SerializerDesc serializer);
  const SerializerNode* find(std::string_view name) const;
  std::span<const SerializerDesc> descriptions() const { return descs_; }

  Result<FieldTarget> resolve(const SerializerNode& serializer, const FieldPath& path) const;
  // The encoding alone, without building the name; `shape` receives the path's shape.
  Result<const Encoding*> encoding_of(const SerializerNode& serializer, const FieldPath& path,
                                      PathShape* shape = nullptr) const;
  Result<FieldPath> path_of(const SerializerNode& serializer, std::string_view dotted) const;
  // Whether the path addresses a pointer field (its presence), not one of its members.
  Result<bool> is_pointer(const SerializerNode& serializer, const FieldPath& path) const;

  // The CsvcMsgFlattenedSerializer message.
  std::vector<uint8_t> flattened_serializer() const;

 private:
  // The encoding of the addressed value; `field` receives the field the path ends in
  // (nullptr when it ends at an array element), `shape` the path's shape.
  Result<const Encoding*> walk(const SerializerNode& serializer, const FieldPath& path,
                               std::string* name, const FieldNode** field = nullptr,
                               PathShape* shape = nullptr) const;

  const Profile* profile_;
  std::vector<SerializerDesc> descs_;
  std::deque<SerializerNode> nodes_;  // stable addresses for nested pointers
};

}  // namespace forge
