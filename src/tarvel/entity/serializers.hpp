// Serializers: the installed layouts of the networked entity classes.
//
// install_serializers turns a demo's flattened-serializer description (FlattenedSerializer: the
// serializer list, the shared symbol texts and the shared field descriptions) into a
// SerializerContainer: serializers by name, each an ordered list of fields. Every field knows its
// parsed type, its decoder and shape (field_metadata.hpp) and, for compound fields, the nested
// serializer holding its sub-fields. Everything installed is immutable and shared through
// std::shared_ptr<const ...> (atomic counts) between parser-state copies and threads.
//
// Sharing, so that a few megabytes of send tables cannot ask for much more memory:
// - texts (var types, names, encoders, serializer names) are views into the install's symbol
//   table, which every field and serializer keeps alive; nothing copies a symbol;
// - a field index listed by several serializers is built once and shared;
// - a fixed array's nested serializer holds its one element field and its length: it reports
//   `length` fields, each the same shared element object (field_count() and field(i));
// - the structure of a var type is scanned once per distinct text and reused.
//
// Types whose vector templates or template arguments nest deeper than 32 levels are rejected
// with Error::Parse "type nesting exceeds 32 levels"; that keeps every walk over a parsed type
// shallow.
//
// Nested serializers are looked up while building, so a serializer must come after those it
// nests (as the game sends them); a name that matches no earlier serializer leaves the field
// without a nested serializer, which is not an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/field_metadata.hpp"
#include "tarvel/entity/field_type.hpp"
#include "tarvel/entity/identity_token.hpp"
#include "tarvel/error.hpp"
#include "tarvel/limits.hpp"

namespace tarvel {

struct FlattenedSerializerDefinition {
  std::optional<int32_t> name_sym;
  std::vector<int32_t> field_indexes;
};

struct FlattenedFieldDefinition {
  std::optional<int32_t> var_type_sym;
  std::optional<int32_t> var_name_sym;
  std::optional<int32_t> field_serializer_name_sym;
  std::optional<int32_t> send_node_sym;
  std::optional<int32_t> var_encoder_sym;
  std::optional<int32_t> bit_count;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<int32_t> encode_flags;
  bool polymorphic = false;  // the description lists at least one polymorphic type
};

struct FlattenedSerializer {
  std::vector<FlattenedSerializerDefinition> serializers;
  std::vector<std::string> symbols;
  std::vector<FlattenedFieldDefinition> fields;
};

using SymbolTable = std::vector<std::string>;

class Serializer;

struct SerializerField {
  std::shared_ptr<const FieldType> field_type;  // never null
  FieldMetadata metadata;
  std::string_view var_type;  // "" when the description has none
  std::string_view var_name;  // "" when none
  std::optional<std::string_view> serializer_name;
  std::optional<std::string_view> send_node;
  std::optional<std::string_view> var_encoder;
  std::optional<int32_t> bit_count;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<int32_t> encode_flags;
  std::shared_ptr<const Serializer> serializer;  // the nested serializer, if any
  std::shared_ptr<const SymbolTable> symbols;    // keeps the views above alive
};

using SharedField = std::shared_ptr<const SerializerField>;

class Serializer {
 public:
  // A serializer listing `fields` in order.
  Serializer(std::string_view name, std::vector<SharedField> fields,
             std::shared_ptr<const SymbolTable> symbols);
  // A fixed array's serializer: `length` fields, every one `element`.
  static Serializer repeated(std::string_view name, SharedField element, uint64_t length,
                             std::shared_ptr<const SymbolTable> symbols);

  std::string_view name() const { return name_; }
  uint64_t field_count() const { return repeat_ ? length_ : fields_.size(); }
  // Precondition: i < field_count().
  const SharedField& field(uint64_t i) const { return repeat_ ? fields_[0] : fields_[i]; }
  // The field at i, or nullptr when i is out of range.
  const SerializerField* find_field(uint64_t i) const {
    return i < field_count() ? field(i).get() : nullptr;
  }
  // True for a fixed array's serializer, whose fields are all one element object.
  bool is_repeated() const { return repeat_; }

  // The key of a dotted field name such as "m_pGameRules.m_eGameMode"; none when it names no
  // field. Defined in field_key.cpp.
  std::optional<FieldKey> resolve_field_key(std::string_view name) const;
  std::optional<FieldKey> resolve_parts(std::span<const std::string_view> parts,
                                        uint32_t depth) const;

 private:
  std::string_view name_;
  std::vector<SharedField> fields_;
  uint64_t length_ = 0;
  bool repeat_ = false;
  std::shared_ptr<const SymbolTable> symbols_;
};

using SharedSerializer = std::shared_ptr<const Serializer>;

class SerializerContainer {
 public:
  using Map = std::unordered_map<std::string_view, SharedSerializer>;

  SerializerContainer() : token_(new_identity_token()) {}
  SerializerContainer(Map by_name, std::shared_ptr<const SymbolTable> symbols)
      : token_(new_identity_token()), by_name_(std::move(by_name)), symbols_(std::move(symbols)) {}

  const IdentityToken& token() const { return token_; }
  const Map& by_name() const { return by_name_; }
  // The serializer of exactly that name, or nullptr.
  SharedSerializer find(std::string_view name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }

 private:
  IdentityToken token_;
  Map by_name_;
  std::shared_ptr<const SymbolTable> symbols_;  // keeps the map's keys alive
};

// Checks the definition against the limits, then builds the container. The definition is
// consumed either way.
Result<SerializerContainer> install_serializers(FlattenedSerializer definition,
                                                const DecoderProfile& profile,
                                                const DecodeLimits& limits);

}  // namespace tarvel
