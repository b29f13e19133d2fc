/*
 * Builds, looks up, edits and compares JsonValue, a tagged value whose scalar, text, items or
 * members field is meaningful according to type_. Object members are kept sorted by key, and each
 * member carries an ordinal recording its place of arrival. object() sorts once. find, insert and
 * set then binary-search that order, and members_in_file_order recovers arrival order from the
 * ordinals. JsonError::to_string appends a position only when one exists.
 */
#include "support/json_value.hpp"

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
  v.text_ = std::move(s);
  return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue v;
  v.type_ = JsonType::array;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::object(std::vector<JsonMember> members) {
  JsonValue v;
  v.type_ = JsonType::object;
  // Ordinals record the input position before sorting, for tie-breaking and for
  // members_in_file_order.
  for (std::size_t i = 0; i < members.size(); ++i) members[i].ordinal = i;
  // Ties broken by file place: a stable order without std::stable_sort,
  // which libstdc++ 12 builds on a deprecated buffer API.
  std::sort(members.begin(), members.end(), [](const JsonMember& a, const JsonMember& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.ordinal < b.ordinal;
  });
  v.members_ = std::move(members);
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

// upper_bound finds the first member whose key is greater, and the step back gives the last key
// not greater. For equal keys that is the latest one: with a, a, b, find("a") returns the second
// a. An empty object, or one whose keys are all greater, returns null.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (type_ != JsonType::object) return nullptr;
  auto it = std::upper_bound(members_.begin(), members_.end(), key,
                             [](std::string_view k, const JsonMember& m) { return k < m.key; });
  if (it == members_.begin()) return nullptr;
  --it;
  return it->key == key ? &it->value : nullptr;
}

// The pointers are into members_, so any later insert or set can leave them dangling.
std::vector<const JsonMember*> JsonValue::members_in_file_order() const {
  std::vector<const JsonMember*> out;
  out.reserve(members_.size());
  for (const JsonMember& m : members_) out.push_back(&m);
  std::sort(out.begin(), out.end(),
            [](const JsonMember* a, const JsonMember* b) { return a->ordinal < b->ordinal; });
  return out;
}

void JsonValue::insert(std::string key, JsonValue value) {
  std::size_t ordinal = members_.size();
  // upper_bound places the new member after any with the same key, so find returns it.
  auto it = std::upper_bound(members_.begin(), members_.end(), key,
                             [](const std::string& k, const JsonMember& m) { return k < m.key; });
  members_.insert(it, JsonMember{std::move(key), std::move(value), ordinal, 0});
}

void JsonValue::set(std::string key, JsonValue value) {
  // The comparator is called with the member on either side, and if constexpr picks which argument
  // holds the key.
  auto [first, last] = std::equal_range(
      members_.begin(), members_.end(), key,
      [](const auto& a, const auto& b) {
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
  // All but the last of the equal run are erased, and the survivor takes the new value and the
  // first one's ordinal. Keys "x" with ordinals 1 and 4 become one "x" at ordinal 1.
  std::size_t ordinal = first->ordinal;
  first = members_.erase(first, last - 1);
  first->value = std::move(value);
  first->ordinal = ordinal;
}

// Objects are compared in sorted-key order with ordinals ignored, so differing file order still
// compares equal; duplicates count. Unsigned 1 and signed 1 differ by type. Floats use ==, so NaN
// is unequal to itself and 0.0 equals -0.0.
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
      return a.text_ == b.text_;
    case JsonType::array:
      return a.items_ == b.items_;
    case JsonType::object:
      if (a.members_.size() != b.members_.size()) return false;
      for (std::size_t i = 0; i < a.members_.size(); ++i) {
        if (a.members_[i].key != b.members_[i].key || !(a.members_[i].value == b.members_[i].value))
          return false;
      }
      return true;
  }
  return false;
}

}  // namespace vesk::support
