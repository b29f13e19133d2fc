/*
 * Builds the schema's serializer nodes and answers questions about field paths against them. `add`
 * turns each description into a node, linking nested serializers by name to nodes added earlier,
 * so nesting serializers must be added after what they nest. `walk` follows a numeric FieldPath
 * through those nodes to get an encoding, a dotted name and a shape, and `path_of` turns a dotted
 * name back into such a path. `flattened_serializer` encodes the stored descriptions into one
 * message, with symbols and identical field entries shared.
 */
#include "schema.hpp"

#include <map>

#include "proto_writer.hpp"

namespace forge {
namespace {

// Splits on every dot, keeping empty pieces: "a..b" gives "a", "", "b", and an empty string gives
// one empty piece.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Accepts only ASCII digits, at most 9 of them, so the value stays below 10^9 and cannot overflow
// uint32_t; "03" gives 3, while "" or "-1" give nullopt.
std::optional<uint32_t> index_of(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

bool is_vector(Shape s) {
  return s == Shape::VariableArray || s == Shape::VariableSerializerArray;
}

// A fixed array counts as an array but not as a vector, because its length never changes.
bool is_array(Shape s) {
  return s == Shape::FixedArray || is_vector(s);
}

// Builds the dotted name that `path_of` parses: send node "m_node" with var "m_x" gives
// "m_node.m_x".
std::string field_name(const FieldNode& f) {
  if (f.desc.send_node && !f.desc.send_node->empty())
    return *f.desc.send_node + "." + f.desc.var_name;
  return f.desc.var_name;
}

}  // namespace

// Every check runs before anything is stored, so a failed add leaves the schema unchanged.
Result<void> Schema::add(SerializerDesc serializer) {
  if (find(serializer.name)) return fail("serializer " + serializer.name + " defined twice");
  if (serializer.fields.size() > 256)
    return fail("serializer " + serializer.name + " has more than 256 fields");
  SerializerNode node;
  node.name = serializer.name;
  for (const FieldDesc& f : serializer.fields) {
    // The layout is chosen once here under the profile and reused by every later path lookup.
    FieldNode field{f, choose_layout(f, *profile_), nullptr};
    if (f.serializer_name) {
      field.nested = find(*f.serializer_name);
      if (!field.nested)
        return fail("field " + f.var_name + " of " + serializer.name + " nests " +
                    *f.serializer_name + ", which is not defined before it");
    }
    if (field.layout.shape == Shape::FixedArray && field.layout.length > 256)
      return fail("fixed array " + f.var_name + " longer than 256 elements");
    node.fields.push_back(std::move(field));
  }
  // nodes_ is a deque, so pushing a node keeps the `nested` pointers held by earlier fields valid.
  nodes_.push_back(std::move(node));
  descs_.push_back(std::move(serializer));
  return {};
}

const SerializerNode* Schema::find(std::string_view name) const {
  for (const SerializerNode& n : nodes_)
    if (n.name == name) return &n;
  return nullptr;
}

// Component 0 indexes the serializer's fields. Each later component is either an element index,
// when the current field is an array not yet indexed, or a member index into the nested
// serializer. For path [2,3,0] where field 2 is a serializer vector, 3 becomes the element and
// sets bit 1 of `elements`, and 0 selects member 0 of the nested serializer.
Result<const Encoding*> Schema::walk(const SerializerNode& serializer, const FieldPath& path,
                                     std::string* name, const FieldNode** at,
                                     PathShape* shape) const {
  auto out_of_range = [&]() {
    return fail("field path " + path.text() + " out of range for serializer " + serializer.name);
  };
  if (path.components[0] >= serializer.fields.size()) return out_of_range();
  const FieldNode* field = &serializer.fields[path.components[0]];
  bool element = false;
  uint8_t elements = 0;
  if (name) *name = field_name(*field);
  for (unsigned k = 1; k <= path.last; ++k) {
    unsigned c = path.components[k];
    if (!element && is_array(field->layout.shape)) {
      if (field->layout.shape == Shape::FixedArray && c >= field->layout.length)
        return out_of_range();
      if (is_vector(field->layout.shape)) elements |= static_cast<uint8_t>(1u << k);
      element = true;
      if (name) *name += "." + std::to_string(c);
      continue;
    }
    // Elements of a plain value vector have no members, so any component after one is out of
    // range.
    bool value_element = element && field->layout.shape == Shape::VariableArray;
    const SerializerNode* nested = value_element ? nullptr : field->nested;
    if (!nested || c >= nested->fields.size()) return out_of_range();
    field = &nested->fields[c];
    element = false;
    if (name) *name += "." + field_name(*field);
  }
  // `at` is null for an element, so callers such as `is_pointer` never treat an element as a
  // field.
  if (at) *at = element ? nullptr : field;
  if (shape) *shape = PathShape{!element && is_vector(field->layout.shape), elements};
  // A vector's element has its own encoding in layout.element. A fixed array's element uses the
  // field's encoding. A path that ends at a vector itself addresses its length, as the shape
  // records.
  if (element && field->layout.shape != Shape::FixedArray) return &field->layout.element;
  return &field->layout.encoding;
}

// A walk error is passed through. Otherwise the result is true only when the path ends on a field,
// not an element, whose shape is Pointer.
Result<bool> Schema::is_pointer(const SerializerNode& serializer, const FieldPath& path) const {
  const FieldNode* field = nullptr;
  auto encoding = walk(serializer, path, nullptr, &field);
  if (!encoding) return std::unexpected(encoding.error());
  return field && field->layout.shape == Shape::Pointer;
}

Result<FieldTarget> Schema::resolve(const SerializerNode& serializer, const FieldPath& path) const {
  std::string name;
  auto encoding = walk(serializer, path, &name);
  if (!encoding) return std::unexpected(encoding.error());
  return FieldTarget{*encoding, std::move(name)};
}

Result<const Encoding*> Schema::encoding_of(const SerializerNode& serializer, const FieldPath& path,
                                            PathShape* shape) const {
  return walk(serializer, path, nullptr, nullptr, shape);
}

// Matches each field by its send node pieces followed by its var name, and the first matching
// field in declaration order wins. An array field may then take an index. For
// "m_vecItems.3.m_nCount" this gives the field's slot, then 3, then m_nCount's slot in the nested
// serializer.
Result<FieldPath> Schema::path_of(const SerializerNode& serializer, std::string_view dotted) const {
  std::vector<std::string_view> parts = split_dots(dotted);
  std::vector<unsigned> components;
  const SerializerNode* current = &serializer;
  size_t i = 0;
  while (i < parts.size()) {
    if (!current)
      return fail("field " + std::string(dotted) + " goes below a field without fields");
    const FieldNode* found = nullptr;
    size_t next = i;
    for (size_t j = 0; j < current->fields.size() && !found; ++j) {
      const FieldNode& f = current->fields[j];
      size_t at = i;
      bool ok = true;
      if (f.desc.send_node && !f.desc.send_node->empty()) {
        for (std::string_view piece : split_dots(*f.desc.send_node)) {
          if (at >= parts.size() || parts[at] != piece) {
            ok = false;
            break;
          }
          ++at;
        }
      }
      if (!ok || at >= parts.size() || parts[at] != f.desc.var_name) continue;
      found = &f;
      next = at + 1;
      components.push_back(static_cast<unsigned>(j));
    }
    if (!found)
      return fail("no field " + std::string(parts[i]) + " in serializer " + current->name +
                  " (resolving " + std::string(dotted) + ")");
    i = next;
    bool element = false;
    if (i < parts.size() && is_array(found->layout.shape)) {
      std::optional<uint32_t> index = index_of(parts[i]);
      // Indexes are capped at 255 because each path component is stored in one byte.
      if (!index || *index > 255 ||
          (found->layout.shape == Shape::FixedArray && *index >= found->layout.length))
        return fail("bad element index " + std::string(parts[i]) + " in " + std::string(dotted));
      components.push_back(*index);
      element = true;
      ++i;
    }
    // After an element of a value vector, `current` becomes null, so a further piece fails with
    // "goes below".
    current = element && found->layout.shape == Shape::VariableArray ? nullptr : found->nested;
  }
  if (components.empty() || components.size() > 7)
    return fail("field name " + std::string(dotted) + " needs 1 to 7 path components");
  FieldPath path;
  for (size_t k = 0; k < components.size(); ++k)
    path.components[k] = static_cast<uint8_t>(components[k]);
  path.last = static_cast<uint8_t>(components.size() - 1);
  return path;
}

// Symbols are numbered in first-use order. Serializer and nested-serializer versions are always
// written as 0. Field 1 of the message holds the serializers, field 2 the symbols and field 3 the
// shared field entries, which serializers reference by index.
std::vector<uint8_t> Schema::flattened_serializer() const {
  std::vector<std::string> symbols;
  std::map<std::string, uint32_t> symbol_ids;
  auto symbol = [&](const std::string& s) {
    auto [it, inserted] = symbol_ids.emplace(s, static_cast<uint32_t>(symbols.size()));
    if (inserted) symbols.push_back(s);
    return it->second;
  };
  // Identical field descriptions share one entry of the field list.
  std::vector<std::vector<uint8_t>> fields;
  std::map<std::vector<uint8_t>, uint32_t> field_ids;
  ProtoWriter msg;
  std::vector<ProtoWriter> serializers;
  for (const SerializerDesc& s : descs_) {
    ProtoWriter ser;
    ser.uint(1, symbol(s.name));
    ser.uint(2, 0);
    std::vector<uint64_t> indexes;
    for (const FieldDesc& f : s.fields) {
      ProtoWriter fw;
      fw.uint(1, symbol(f.var_type));
      fw.uint(2, symbol(f.var_name));
      if (f.bit_count) fw.int32(3, *f.bit_count);
      if (f.low_value) fw.float32(4, *f.low_value);
      if (f.high_value) fw.float32(5, *f.high_value);
      if (f.encode_flags) fw.int32(6, *f.encode_flags);
      if (f.serializer_name) {
        fw.uint(7, symbol(*f.serializer_name));
        fw.uint(8, 0);
      }
      if (f.send_node) fw.uint(9, symbol(*f.send_node));
      if (f.encoder) fw.uint(10, symbol(*f.encoder));
      if (f.polymorphic) {
        ProtoWriter poly;
        // A polymorphic entry names the nested serializer, or the var type when there is none.
        poly.uint(1, symbol(f.serializer_name.value_or(f.var_type)));
        poly.uint(2, 0);
        fw.message(11, poly);
      }
      std::vector<uint8_t> bytes = fw.take();
      auto [it, inserted] = field_ids.emplace(bytes, static_cast<uint32_t>(fields.size()));
      if (inserted) fields.push_back(std::move(bytes));
      indexes.push_back(it->second);
    }
    ser.packed(3, indexes);
    serializers.push_back(std::move(ser));
  }
  for (const ProtoWriter& s : serializers) msg.message(1, s);
  for (const std::string& s : symbols) msg.string(2, s);
  for (const auto& f : fields) msg.bytes(3, f);
  return msg.take();
}

}  // namespace forge
