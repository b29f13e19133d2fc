/*
 * Turns a field's var type text and other inputs into a decoder and shape in two stages.
 * TypePlan::build peels the text from the outside in, one step per fixed array or vector template
 * layer, and stops at a pointer, a char array, a nested-serializer vector or a leaf name. evaluate
 * classifies the last step, through classify_leaf for a leaf, then wraps that result outward
 * through the earlier steps. get_field_metadata runs both stages for a single field.
 */
#include "tarvel/entity/field_metadata.hpp"

#include "tarvel/entity/field_type.hpp"
#include "tarvel/entity/quantized_float.hpp"

namespace tarvel {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

bool is_vector_template(std::string_view outer) {
  return outer == "CUtlVector" || outer == "CUtlVectorEmbeddedNetworkVar" ||
         outer == "CNetworkUtlVectorBase";
}

bool is_signed_int(std::string_view name) {
  return name == "int8" || name == "int16" || name == "int32" || name == "int64";
}

bool is_component_pointer(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "CBodyComponent",
      "CBodyComponentPoint",
      "CBodyComponentBaseAnimating",
      "C_BodyComponentBaseAnimating",
      "CBodyComponentBaseAnimatingOverlay",
      "C_BodyComponentBaseAnimatingOverlay",
      "CBodyComponentBaseModelEntity",
      "CBodyComponentSkeletonInstance",
      "CLightComponent",
      "CRenderComponent",
      "CPhysicsComponent",
  };
  for (const std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

FieldMetadata plain(Decoder decoder) {
  return FieldMetadata{std::move(decoder), std::nullopt};
}

// Rules that look at the leaf name itself (after arrays, templates and pointers are peeled).
FieldMetadata classify_leaf(const DecoderProfile& profile, std::string_view name,
                            const FieldInputs& in) {
  using K = DecoderKind;
  // Profile pointer types are tested before every other rule, and the fixed8 encoder before the
  // type names, so either wins over names such as bool or float32.
  if (contains(profile.pointer_types, name)) return FieldMetadata{Decoder(K::Bool), PointerShape{}};
  if (in.encoder == "fixed8")
    return plain(Decoder(is_signed_int(name) ? K::I64Fixed8 : K::U64Fixed8));

  // Builds the float decoder only for the rules that use it.
  const auto f32 = [&] {
    return build_f32_decoder(in.var_name, in.bit_count, in.low_value, in.high_value,
                             in.encode_flags, in.encoder);
  };
  if (name == "bool") return plain(Decoder(K::Bool));
  if (is_signed_int(name)) return plain(Decoder(K::I64));
  if (name == "char") return plain(Decoder(profile.char_as_u64 ? K::U64 : K::String));
  if (name == "float32" || name == "GameTime_t" || name == "CNetworkedQuantizedFloat")
    return plain(f32());
  if (name == "Vector" || name == "VectorWS") {
    if (in.encoder == "normal") return plain(Decoder(K::Vector3Normal));
    return plain(Decoder::vector3(f32()));
  }
  if (name == "Vector2D") return plain(Decoder::vector2(f32()));
  if (name == "Vector4D") return plain(Decoder::vector4(f32()));
  if (name == "QAngle") {
    if (in.encoder == "qangle_precise")
      return plain(Decoder(profile.qangle_precise_raw ? K::QAnglePreciseRaw : K::QAnglePrecise));
    // A negative bit count keeps its two's-complement value, as the 64-bit count it becomes.
    const auto bits = [&] { return static_cast<uint64_t>(static_cast<int64_t>(*in.bit_count)); };
    // Without the profile flag this encoder falls through to the bit-count or coord rules below.
    if (in.encoder == "qangle_pitch_yaw" && profile.qangle_pitch_yaw)
      return plain(Decoder::qangle_pitch_yaw(in.bit_count ? bits() : 0));
    // A bit count that is absent or 0 leaves the coord decoder.
    if (in.bit_count && *in.bit_count != 0) return plain(Decoder::qangle_bit_count(bits()));
    return plain(Decoder(K::QAngleCoord));
  }
  if (name == "Quaternion") return plain(Decoder::float_vec_n(4, f32()));
  if (name == "CTransform") return plain(Decoder::float_vec_n(6, f32()));
  if (name == "CUtlString" || name == "CGlobalSymbol" || name == "CUtlSymbolLarge")
    return plain(Decoder(K::String));
  if (name == "CUtlBinaryBlock") return plain(Decoder(K::BinaryBlock));
  if (is_component_pointer(name)) return FieldMetadata{Decoder(K::Bool), PointerShape{}};
  if (contains(profile.variable_array_types, name))
    return FieldMetadata{Decoder(K::U64), VariableSerializerArrayShape{}};
  if (in.encoder == "fixed64") return plain(Decoder(K::U64Fixed64));
  return plain(Decoder(K::U64));
}

// A decimal inner text is the length itself ("3" gives 3); otherwise the first profile constant
// with exactly that name; otherwise 64.
uint64_t array_length(const DecoderProfile& profile, std::string_view inner) {
  if (auto n = parse_decimal(inner)) return *n;
  for (const auto& [name, length] : profile.array_length_constants)
    if (name == inner) return length;
  return 64;
}

}  // namespace

TypePlan TypePlan::build(const DecoderProfile& profile, std::string_view var_type,
                         bool has_serializer_name, bool& too_deep) {
  TypePlan plan;
  std::string_view text = var_type;
  // The nested-serializer flag survives fixed arrays and non-vector templates, applies only to the
  // first vector template reached, and is cleared after it, so inner vectors become plain variable
  // arrays.
  bool nested = has_serializer_name;
  uint32_t level = 0;
  // Every step continues with a strictly shorter text, so the loop ends.
  for (;;) {
    const std::string_view name = trim_type_text(text);
    if (!name.empty() && name.back() == '*') {
      plan.steps_.push_back({Op::Pointer, 0, {}});
      break;
    }
    if (auto array = split_array(name)) {
      if (array->base == "char") {
        plan.steps_.push_back({Op::CharString, 0, {}});
        break;
      }
      plan.steps_.push_back({Op::FixedArray, array_length(profile, array->inner), {}});
      text = array->base;
      continue;
    }
    if (auto tmpl = split_template(name)) {
      // A non-vector template continues with its outer name alone, dropping the template argument.
      if (!is_vector_template(tmpl->outer)) {
        text = tmpl->outer;
        continue;
      }
      if (nested) {
        plan.steps_.push_back({Op::VariableSerializerArray, 0, {}});
        break;
      }
      // Past the nesting limit, one more variable array and an empty leaf name close the plan, so
      // the element is classified without its real type.
      if (level >= kMaxTypeNesting) {
        too_deep = true;
        plan.steps_.push_back({Op::VariableArray, 0, {}});
        plan.steps_.push_back({Op::Leaf, 0, std::string_view()});
        break;
      }
      plan.steps_.push_back({Op::VariableArray, 0, {}});
      text = tmpl->argument;
      nested = false;
      ++level;
      continue;
    }
    plan.steps_.push_back({Op::Leaf, 0, name});
    break;
  }
  return plan;
}

FieldMetadata TypePlan::evaluate(const DecoderProfile& profile, const FieldInputs& inputs) const {
  // Checked before the plan, so the ammo field ignores its var type entirely.
  if (profile.ammo_var_name && inputs.var_name == *profile.ammo_var_name)
    return plain(Decoder(DecoderKind::Ammo));

  FieldMetadata result;
  // Never empty: every path out of build's loop pushes a step first.
  const Step& last = steps_.back();
  switch (last.op) {
    case Op::Pointer:
      result = FieldMetadata{Decoder(DecoderKind::Bool), PointerShape{}};
      break;
    case Op::CharString:
      result = plain(Decoder(DecoderKind::String));
      break;
    case Op::VariableSerializerArray:
      result = FieldMetadata{Decoder(DecoderKind::U64), VariableSerializerArrayShape{}};
      break;
    case Op::Leaf:
    case Op::FixedArray:
    case Op::VariableArray:
      result = classify_leaf(profile, last.name, inputs);
      break;
  }
  // Walks outward from the next-to-last step; a plan of one step skips the loop. A fixed array
  // replaces the shape and keeps the decoder; a vector wraps everything in a U64 count decoder.
  // Example: [VariableArray, FixedArray 4, Leaf float32] gives a plain f32, then FixedArray{4},
  // then U64 with element f32, whose fixed shape is dropped.
  for (size_t i = steps_.size() - 1; i-- > 0;) {
    const Step& step = steps_[i];
    if (step.op == Op::FixedArray) {
      result.shape = FixedArrayShape{step.length};
    } else {
      result =
          FieldMetadata{Decoder(DecoderKind::U64), VariableArrayShape{std::move(result.decoder)}};
    }
  }
  return result;
}

FieldMetadata get_field_metadata(const DecoderProfile& profile, std::string_view var_type,
                                 std::string_view var_name, std::optional<float> low_value,
                                 std::optional<float> high_value, std::optional<int32_t> bit_count,
                                 std::optional<int32_t> encode_flags,
                                 std::optional<std::string_view> encoder,
                                 bool has_serializer_name) {
  // get_field_metadata discards too_deep; the plan already classifies what lies past the limit.
  bool too_deep = false;
  const TypePlan plan = TypePlan::build(profile, var_type, has_serializer_name, too_deep);
  return plan.evaluate(
      profile, FieldInputs{var_name, low_value, high_value, bit_count, encode_flags, encoder});
}

}  // namespace tarvel
