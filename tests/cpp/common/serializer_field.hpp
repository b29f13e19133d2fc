// Serializer fields for entity classes built by hand in the engine's tests and fuzz targets,
// without going through flattened send tables.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "tarvel/entity/serializers.hpp"

namespace vesk_test {

// A field of `var_type` read with `decoder`; `nested` is the serializer of a nested class or of
// a vector's elements, `shape` the field's array shape when it has one.
inline tarvel::SharedField make_field(std::string_view var_type, tarvel::Decoder decoder,
                                      tarvel::SharedSerializer nested = nullptr,
                                      std::optional<tarvel::FieldShape> shape = std::nullopt) {
  auto f = std::make_shared<tarvel::SerializerField>();
  f->field_type = std::make_shared<tarvel::FieldType>();
  f->metadata = tarvel::FieldMetadata{std::move(decoder), std::move(shape)};
  f->var_type = var_type;
  f->serializer = std::move(nested);
  return f;
}

}  // namespace vesk_test
