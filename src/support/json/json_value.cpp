/*
 * Implements JsonValue. Each factory starts from a default value (null, complete, empty range) and
 * sets the type tag plus either the scalar union or a heap Payload. Copies deep-copy the payload,
 * while moves hand it over. Objects keep members sorted by key, with ties in ordinal order.
 * object, insert and set preserve that order, find and set rely on it for binary search, and
 * ordinal recovers file order.
 */
#include "support/json/json_value.hpp"

#include <algorithm>
#include <type_traits>

namespace vesk::support {

std::string JsonError::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.type_ = JsonType::boolean;
  v.scalar_.b = b;
  return v;
}

JsonValue JsonValue::unsigned_int(std::uint64_t u) {
  JsonValue v;
  v.type_ = JsonType::unsigned_int;
  v.scalar_.u = u;
  return v;
}

JsonValue JsonValue::signed_int(std::int64_t i) {
  JsonValue v;
  v.type_ = JsonType::signed_int;
  v.scalar_.i = i;
  return v;
}

JsonValue JsonValue::floating(double f) {
  JsonValue v;
  v.type_ = JsonType::floating;
  v.scalar_.f = f;
  return v;
}

JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.type_ = JsonType::string;
  v.payload_ = std::make_unique<Payload>();
  v.payload_->text = std::move(s);
  return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue v;
  v.type_ = JsonType::array;
  v.payload_ = std::make_unique<Payload>();
  v.payload_->items = std::move(items);
  return v;
}

// The payload is cloned, which copies nested items and members recursively. Completeness and the
// range are copied as well.
JsonValue::JsonValue(const JsonValue& other)
    : type_(other.type_),
      complete_(other.complete_),
      scalar_(other.scalar_),
      payload_(other.payload_ ? std::make_unique<Payload>(*other.payload_) : nullptr),
      begin_(other.begin_),
      end_(other.end_) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  // Builds the full copy first and then move-assigns it, so if copying throws, *this keeps its old
  // contents.
  if (this != &other) *this = JsonValue(other);
  return *this;
}

JsonValue::~JsonValue() = default;

// Accessors of the out-of-line contents. A value of another type reads as
// empty; a mutable access gives it contents of its own.
namespace {
// Shared empty string that the const as_string returns when there is no payload.
const std::string kNoText;
}  // namespace

const std::string& JsonValue::as_string() const {
  return payload_ ? payload_->text : kNoText;
}

// Creates an empty payload on first use; the type tag is left unchanged.
std::string& JsonValue::as_string() {
  if (!payload_) payload_ = std::make_unique<Payload>();
  return payload_->text;
}

std::span<const JsonValue> JsonValue::items() const {
  return payload_ ? std::span<const JsonValue>(payload_->items) : std::span<const JsonValue>();
}

std::vector<JsonValue>& JsonValue::items() {
  if (!payload_) payload_ = std::make_unique<Payload>();
  return payload_->items;
}

std::span<const JsonMember> JsonValue::members() const {
  return payload_ ? std::span<const JsonMember>(payload_->members) : std::span<const JsonMember>();
}

std::vector<JsonMember>& JsonValue::members() {
  if (!payload_) payload_ = std::make_unique<Payload>();
  return payload_->members;
}

JsonValue JsonValue::object(std::vector<JsonMember> members) {
  JsonValue v;
  v.type_ = JsonType::object;
  // Ordinals record the incoming order before sorting: keys b, a, b get 0, 1, 2 and sort to a(1),
  // b(0), b(2).
  for (std::size_t i = 0; i < members.size(); ++i) members[i].ordinal = i;
  // Ties broken by file place: a stable order without std::stable_sort,
  // which libstdc++ 12 builds on a deprecated buffer API.
  std::sort(members.begin(), members.end(), [](const JsonMember& a, const JsonMember& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.ordinal < b.ordinal;
  });
  v.payload_ = std::make_unique<Payload>();
  v.payload_->members = std::move(members);
  return v;
}

std::optional<double> JsonValue::number_as_f64() const {
  switch (type_) {
    case JsonType::unsigned_int:
      return static_cast<double>(scalar_.u);
    case JsonType::signed_int:
      return static_cast<double>(scalar_.i);
    case JsonType::floating:
      return scalar_.f;
    default:
      return std::nullopt;
  }
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (type_ != JsonType::object) return nullptr;
  std::span<const JsonMember> list = members();
  // upper_bound finds the first member with a greater key. The member before it, if its key
  // matches, is the last repeat of the name. Keys a, b, b, c searched for "b" stop at c and step
  // back to the second b.
  auto it = std::upper_bound(list.begin(), list.end(), key,
                             [](std::string_view k, const JsonMember& m) { return k < m.key; });
  // The object is empty, or every key is greater: there is nothing to step back to.
  if (it == list.begin()) return nullptr;
  --it;
  return it->key == key ? &it->value : nullptr;
}

std::vector<const JsonMember*> JsonValue::members_in_file_order() const {
  std::span<const JsonMember> list = members();
  std::vector<const JsonMember*> out;
  out.reserve(list.size());
  for (const JsonMember& m : list) out.push_back(&m);
  // The pointers stay valid only while the member vector is not changed.
  std::sort(out.begin(), out.end(),
            [](const JsonMember* a, const JsonMember* b) { return a->ordinal < b->ordinal; });
  return out;
}

void JsonValue::insert(std::string key, JsonValue value) {
  std::vector<JsonMember>& list = members();
  // The new member's ordinal is the member count before it, so it comes last in file order, and
  // upper_bound places it after equal keys. key_end stays 0 because there is no source text.
  std::size_t ordinal = list.size();
  auto it = std::upper_bound(list.begin(), list.end(), key,
                             [](const std::string& k, const JsonMember& m) { return k < m.key; });
  list.insert(it, JsonMember{std::move(key), std::move(value), ordinal, 0});
}

void JsonValue::set(std::string key, JsonValue value) {
  std::vector<JsonMember>& list = members();
  auto [first, last] =
      std::equal_range(list.begin(), list.end(), key, [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, JsonMember>) {
          return a.key < b;
        } else {
          return a < b.key;
        }
      });
  if (first == last) {
    insert(std::move(key), std::move(value));
    return;
  }
  std::size_t ordinal = first->ordinal;
  // Erases every repeat but the last, and erase returns the kept member's position. That member
  // gets the new value and the first repeat's ordinal: keys a(0), a(3) become one member a with
  // ordinal 0.
  first = list.erase(first, last - 1);
  first->value = std::move(value);
  first->ordinal = ordinal;
}

// Ignores completeness, ranges, ordinals and key_end. Numbers of different kinds differ (unsigned
// 1 vs floating 1.0). Floats compare with ==, so NaN differs from itself and 0.0 equals -0.0.
// Objects compare in key order, so file order does not matter.
bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case JsonType::null:
      return true;
    case JsonType::boolean:
      return a.scalar_.b == b.scalar_.b;
    case JsonType::unsigned_int:
      return a.scalar_.u == b.scalar_.u;
    case JsonType::signed_int:
      return a.scalar_.i == b.scalar_.i;
    case JsonType::floating:
      return a.scalar_.f == b.scalar_.f;
    case JsonType::string:
      return a.as_string() == b.as_string();
    case JsonType::array: {
      auto x = a.items();
      auto y = b.items();
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    case JsonType::object: {
      auto x = a.members();
      auto y = b.members();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].key != y[i].key || !(x[i].value == y[i].value)) return false;
      }
      return true;
    }
  }
  // Reached only for a type tag outside the enum.
  return false;
}

}  // namespace vesk::support
