// FieldValue: one decoded entity field value.
//
// A tagged union of twelve kinds whose numbers are fixed (kind() returns them): Bool, I32, I64,
// U32, U64, F32, Bytes, Vector2, Vector3, Vector4, FloatList, QAngle. The field decoders produce
// every kind but U32, which the typed getters still accept. Bytes and FloatList own their
// buffers; copying a value copies them. Bytes are raw: a string value is not checked as text.
//
// Values compare equal when they have the same kind and equal payloads (floats compared as
// numbers, so 0.0 == -0.0 and NaN differs from itself).
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace tarvel {

enum class FieldValueKind : uint8_t {
  Bool = 0,
  I32 = 1,
  I64 = 2,
  U32 = 3,
  U64 = 4,
  F32 = 5,
  Bytes = 6,
  Vector2 = 7,
  Vector3 = 8,
  Vector4 = 9,
  FloatList = 10,
  QAngle = 11,
};

class FieldValue {
 public:
  using Kind = FieldValueKind;

  struct Vector2 {
    float x = 0.0f, y = 0.0f;
    friend bool operator==(const Vector2&, const Vector2&) = default;
  };
  struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    friend bool operator==(const Vector3&, const Vector3&) = default;
  };
  struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    friend bool operator==(const Vector4&, const Vector4&) = default;
  };
  // Angles in degrees.
  struct QAngle {
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    friend bool operator==(const QAngle&, const QAngle&) = default;
  };
  using Bytes = std::vector<uint8_t>;
  using FloatList = std::vector<float>;

  // The alternatives in kind order: index() == kind number.
  using Storage = std::variant<bool, int32_t, int64_t, uint32_t, uint64_t, float, Bytes, Vector2,
                               Vector3, Vector4, FloatList, QAngle>;

  FieldValue() = default;  // Bool false

  static FieldValue boolean(bool v) { return FieldValue(std::in_place_index<0>, v); }
  static FieldValue i32(int32_t v) { return FieldValue(std::in_place_index<1>, v); }
  static FieldValue i64(int64_t v) { return FieldValue(std::in_place_index<2>, v); }
  static FieldValue u32(uint32_t v) { return FieldValue(std::in_place_index<3>, v); }
  static FieldValue u64(uint64_t v) { return FieldValue(std::in_place_index<4>, v); }
  static FieldValue f32(float v) { return FieldValue(std::in_place_index<5>, v); }
  static FieldValue bytes(Bytes v) { return FieldValue(std::in_place_index<6>, std::move(v)); }
  static FieldValue vector2(Vector2 v) { return FieldValue(std::in_place_index<7>, v); }
  static FieldValue vector3(Vector3 v) { return FieldValue(std::in_place_index<8>, v); }
  static FieldValue vector4(Vector4 v) { return FieldValue(std::in_place_index<9>, v); }
  static FieldValue float_list(FloatList v) {
    return FieldValue(std::in_place_index<10>, std::move(v));
  }
  static FieldValue qangle(QAngle v) { return FieldValue(std::in_place_index<11>, v); }

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  const Storage& storage() const { return storage_; }

  // The payload of kind K, or nullptr when the value has another kind.
  template <Kind K>
  const auto* get_if() const {
    return std::get_if<static_cast<size_t>(K)>(&storage_);
  }
  template <Kind K>
  auto* get_if() {
    return std::get_if<static_cast<size_t>(K)>(&storage_);
  }

  // Replaces the value with a payload of kind K; a value already of that kind is assigned in
  // place.
  template <Kind K, class T>
  void set(T&& v) {
    constexpr size_t kIndex = static_cast<size_t>(K);
    if (auto* p = std::get_if<kIndex>(&storage_)) {
      *p = std::forward<T>(v);
    } else {
      storage_.template emplace<kIndex>(std::forward<T>(v));
    }
  }

  friend bool operator==(const FieldValue&, const FieldValue&) = default;

 private:
  template <size_t I, class... Args>
  explicit FieldValue(std::in_place_index_t<I> index, Args&&... args)
      : storage_(index, std::forward<Args>(args)...) {}

  Storage storage_;
};

}  // namespace tarvel
