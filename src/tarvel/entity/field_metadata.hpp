// The choice of a serializer field's decoder and shape from its description.
//
// get_field_metadata classifies a field by its var type (and, for a few rules, its var name,
// encoder, bit count, interval and flags) into a FieldMetadata: the Decoder that reads the
// field's value and its shape: plain (no shape), a fixed array of `length` elements, a variable
// array (the decoder reads the element count; `element` reads each element), a variable array of
// nested serializers, or a pointer (the decoder reads whether the pointee is present).
// DecoderProfile carries a game's settings for this choice. Names and encoders compare exactly.
//
// TypePlan is the same classification split in two: the part that depends only on the var type
// text (the array, template and pointer structure down to one leaf name) is built once per text,
// and evaluate() finishes it for one field's other inputs in time independent of the text's
// length. install_serializers uses it so that many fields sharing one long var type cost one
// scan of it. Vector templates nest at most kMaxTypeNesting levels: TypePlan::build reports
// deeper types; get_field_metadata classifies anything past that level as an unnamed type.
// A plan views the var type text it was built from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tarvel/entity/field_decoder.hpp"

namespace tarvel {

struct DecoderProfile {
  std::optional<std::string> ammo_var_name;
  std::vector<std::pair<std::string, uint64_t>> array_length_constants;
  std::vector<std::string> pointer_types;
  std::vector<std::string> variable_array_types;
  bool char_as_u64 = false;
  bool qangle_pitch_yaw = false;
  bool qangle_precise_raw = false;
};

struct FixedArrayShape {
  uint64_t length = 0;
  friend bool operator==(const FixedArrayShape&, const FixedArrayShape&) = default;
};
struct VariableArrayShape {
  Decoder element;
  friend bool operator==(const VariableArrayShape&, const VariableArrayShape&) = default;
};
struct VariableSerializerArrayShape {
  friend bool operator==(const VariableSerializerArrayShape&,
                         const VariableSerializerArrayShape&) = default;
};
struct PointerShape {
  friend bool operator==(const PointerShape&, const PointerShape&) = default;
};
using FieldShape =
    std::variant<FixedArrayShape, VariableArrayShape, VariableSerializerArrayShape, PointerShape>;

struct FieldMetadata {
  Decoder decoder;
  std::optional<FieldShape> shape;  // none: a plain value

  // VariableArray and VariableSerializerArray, which every walk treats alike.
  bool is_variable() const {
    return shape && (std::holds_alternative<VariableArrayShape>(*shape) ||
                     std::holds_alternative<VariableSerializerArrayShape>(*shape));
  }
  const FixedArrayShape* fixed_array() const {
    return shape ? std::get_if<FixedArrayShape>(&*shape) : nullptr;
  }

  friend bool operator==(const FieldMetadata&, const FieldMetadata&) = default;
};

// The inputs of the choice other than the var type and the nested-serializer flag.
struct FieldInputs {
  std::string_view var_name;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<int32_t> bit_count;
  std::optional<int32_t> encode_flags;
  std::optional<std::string_view> encoder;
};

FieldMetadata get_field_metadata(const DecoderProfile& profile, std::string_view var_type,
                                 std::string_view var_name, std::optional<float> low_value,
                                 std::optional<float> high_value, std::optional<int32_t> bit_count,
                                 std::optional<int32_t> encode_flags,
                                 std::optional<std::string_view> encoder, bool has_serializer_name);

class TypePlan {
 public:
  // Sets too_deep when vector templates nest deeper than kMaxTypeNesting levels; the plan then
  // classifies what lies past that level as an unnamed type.
  static TypePlan build(const DecoderProfile& profile, std::string_view var_type,
                        bool has_serializer_name, bool& too_deep);

  FieldMetadata evaluate(const DecoderProfile& profile, const FieldInputs& inputs) const;

 private:
  enum class Op : uint8_t {
    Pointer,
    CharString,
    FixedArray,
    VariableSerializerArray,
    VariableArray,
    Leaf
  };
  struct Step {
    Op op;
    uint64_t length = 0;    // FixedArray
    std::string_view name;  // Leaf
  };

  // Outermost first; every step but the last wraps the result of the next one.
  std::vector<Step> steps_;
};

}  // namespace tarvel
