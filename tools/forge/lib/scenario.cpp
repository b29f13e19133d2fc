/*
 * Turns a JSON scenario into a demo file and its ground truth by driving a ReplayWriter.
 * `run_scenario` reads the options from the top-level members, then feeds the set-up in the order
 * the writer needs: serializers, then classes with their baselines, then string tables with their
 * entries, then game-event descriptors. It then calls `begin`, opens each listed tick and hands it
 * to `run_tick`, and calls `finish`. The small converters in the anonymous namespace check each
 * JSON value's type and name the offending member in their errors. Byte payloads can be given as
 * plain text, as hex, or as protobuf field lists that `proto_of` builds recursively.
 */
#include "scenario.hpp"

#include <bit>
#include <map>

#include "proto_writer.hpp"
#include "replay_writer.hpp"
#include "support/json/json_reader.hpp"
#include "support/try.hpp"

namespace forge {
namespace {

using vesk::support::JsonType;
using vesk::support::JsonValue;

// Bounds the recursion of nested "message" fields in `proto_of`: the top list is depth 0 and depth
// 32 is still accepted, so at most 33 levels of lists.
constexpr int kMaxProtoDepth = 32;

// An absent member comes back as a null pointer, and every caller tests for that before
// dereferencing.
const JsonValue* member(const JsonValue& v, std::string_view name) {
  return v.find(name);
}

Result<std::string> text_of(const JsonValue& v, std::string_view what) {
  if (!v.is_string()) return fail(std::string(what) + " must be a string");
  return v.as_string();
}

// Accepts only JSON integers that fit in int64. An unsigned value of 2^63 or more fails, and so
// does 1.0, because it parses as a floating type.
Result<int64_t> integer_of(const JsonValue& v, std::string_view what) {
  if (v.type() == JsonType::unsigned_int && v.as_unsigned() <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int64_t>(v.as_unsigned());
  if (v.type() == JsonType::signed_int) return v.as_signed();
  return fail(std::string(what) + " must be an integer");
}

// Narrows with a range check: 3000000000 passes `integer_of` but fails here with "out of range".
Result<int32_t> int32_of(const JsonValue& v, std::string_view what) {
  auto i = integer_of(v, what);
  if (!i) return std::unexpected(i.error());
  if (*i < INT32_MIN || *i > INT32_MAX) return fail(std::string(what) + " out of range");
  return static_cast<int32_t>(*i);
}

// Takes any JSON number, integers included, and narrows it to float, so precision can be lost:
// 16777217 becomes 16777216.
Result<float> float_of(const JsonValue& v, std::string_view what) {
  auto d = v.number_as_f64();
  if (!d) return fail(std::string(what) + " must be a number");
  return static_cast<float>(*d);
}

Result<bool> bool_of(const JsonValue& v, std::string_view what) {
  if (!v.is_bool()) return fail(std::string(what) + " must be true or false");
  return v.as_bool();
}

// Optional members with defaults.
template <typename T, typename F>
Result<T> optional_member(const JsonValue& object, std::string_view name, T fallback, F convert) {
  const JsonValue* v = member(object, name);
  // An absent member and an explicit null both give the fallback. Any other value must convert, so
  // a member of the wrong type fails instead of falling back.
  if (!v || v->is_null()) return fallback;
  return convert(*v, name);
}

// Decodes pairs of digits, high nibble first, accepting either letter case: "4a" gives the byte
// 74. Empty text gives empty bytes.
Result<std::string> from_hex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Rejecting odd lengths up front keeps `hex[i + 1]` in range inside the loop.
  if (hex.size() % 2) return fail("hex text of odd length");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return fail("bad hex digit");
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Builds a protobuf message from an array of objects, each holding "tag" and one value member.
// Fields are written in array order, and a repeated tag is written again as given.
Result<ProtoWriter> proto_of(const JsonValue& fields, int depth) {
  if (depth > kMaxProtoDepth) return fail("protobuf fields nest too deep");
  if (!fields.is_array()) return fail("proto must be an array of fields");
  ProtoWriter w;
  for (const JsonValue& f : fields.items()) {
    const JsonValue* tag_v = member(f, "tag");
    if (!tag_v) return fail("proto field without tag");
    auto tag = integer_of(*tag_v, "tag");
    if (!tag) return std::unexpected(tag.error());
    // 536870911 (2^29 - 1) is the largest field number the protobuf wire format allows; zero and
    // negative tags are rejected.
    if (*tag <= 0 || *tag > 536870911) return fail("proto tag out of range");
    uint32_t t = static_cast<uint32_t>(*tag);
    // The first value member found, in the order uint, int, sint, bool, float, string, hex,
    // message, decides the field; any further value members are ignored.
    if (const JsonValue* v = member(f, "uint")) {
      if (v->type() != JsonType::unsigned_int) return fail("uint must be an unsigned integer");
      w.uint(t, v->as_unsigned());
    } else if (const JsonValue* v = member(f, "int")) {
      auto i = integer_of(*v, "int");
      if (!i) return std::unexpected(i.error());
      // A negative "int" is cast to uint64 in two's complement, so -1 is written as
      // 18446744073709551615.
      w.uint(t, static_cast<uint64_t>(*i));
    } else if (const JsonValue* v = member(f, "sint")) {
      auto i = integer_of(*v, "sint");
      if (!i) return std::unexpected(i.error());
      // A "sint" value goes through `zigzag64` before being written as an unsigned value.
      w.uint(t, zigzag64(*i));
    } else if (const JsonValue* v = member(f, "bool")) {
      auto b = bool_of(*v, "bool");
      if (!b) return std::unexpected(b.error());
      w.boolean(t, *b);
    } else if (const JsonValue* v = member(f, "float")) {
      auto x = float_of(*v, "float");
      if (!x) return std::unexpected(x.error());
      w.float32(t, *x);
    } else if (const JsonValue* v = member(f, "string")) {
      auto s = text_of(*v, "string");
      if (!s) return std::unexpected(s.error());
      w.string(t, *s);
    } else if (const JsonValue* v = member(f, "hex")) {
      auto s = text_of(*v, "hex");
      if (!s) return std::unexpected(s.error());
      auto bytes = from_hex(*s);
      if (!bytes) return std::unexpected(bytes.error());
      // Decoded hex bytes are written through the same string writer as "string".
      w.string(t, *bytes);
    } else if (const JsonValue* v = member(f, "message")) {
      // The nested list is built with depth + 1, and its writer is embedded under tag `t`.
      auto nested = proto_of(*v, depth + 1);
      if (!nested) return std::unexpected(nested.error());
      w.message(t, *nested);
    } else {
      return fail("proto field " + std::to_string(t) + " has no value");
    }
  }
  return w;
}

// Plain text is used as-is. Otherwise "hex" is tested before "proto", so an object holding both is
// read as hex.
Result<std::string> bytes_of(const JsonValue& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_object()) {
    if (const JsonValue* hex = member(v, "hex")) {
      auto s = text_of(*hex, "hex");
      if (!s) return std::unexpected(s.error());
      return from_hex(*s);
    }
    if (const JsonValue* proto = member(v, "proto")) {
      auto w = proto_of(*proto, 0);
      if (!w) return std::unexpected(w.error());
      return std::string(w->data().begin(), w->data().end());
    }
  }
  return fail("bytes must be a string, {\"hex\": ...} or {\"proto\": [...]}");
}

// Maps each JSON type to a Value kind without looking at any field; whether the kind suits the
// field it is set on is left to the writer.
Result<Value> value_of(const JsonValue& v) {
  switch (v.type()) {
    case JsonType::boolean:
      return Value::boolean(v.as_bool());
    case JsonType::unsigned_int:
      // Integers keep an integer kind (u64 or i64), so 1 and 1.0 give values of different kinds.
      return Value::u64(v.as_unsigned());
    case JsonType::signed_int:
      return Value::i64(v.as_signed());
    case JsonType::floating:
      return Value::f32(static_cast<float>(v.as_float()));
    case JsonType::string:
      return Value::string(v.as_string());
    case JsonType::array: {
      // Every array becomes a float list, whatever its items' JSON types; an empty array gives an
      // empty list.
      std::vector<float> floats;
      for (const JsonValue& item : v.items()) {
        auto f = float_of(item, "vector component");
        if (!f) return std::unexpected(f.error());
        floats.push_back(*f);
      }
      return Value::list(ValueKind::FloatList, std::move(floats));
    }
    case JsonType::object: {
      // A float by its bit pattern, for values JSON cannot write (NaN).
      if (const JsonValue* bits = member(v, "f32_bits")) {
        // The pattern must fit in 32 bits, and it is reinterpreted bit for bit rather than
        // converted.
        if (bits->type() != JsonType::unsigned_int || bits->as_unsigned() > UINT32_MAX) {
          return fail("f32_bits must be a 32-bit unsigned number");
        }
        return Value::f32(std::bit_cast<float>(static_cast<uint32_t>(bits->as_unsigned())));
      }
      // Any other object is taken as bytes and stored as a string Value.
      auto bytes = bytes_of(v);
      if (!bytes) return std::unexpected(bytes.error());
      return Value::string(std::move(*bytes));
    }
    default:
      // Reached for null and for any type not handled above.
      return fail("a field value cannot be null");
  }
}

// A missing "values" member gives an empty list, so a create or set without values is allowed.
// Each error is prefixed with the field's name.
Result<std::vector<NamedValue>> values_of(const JsonValue* object) {
  std::vector<NamedValue> out;
  if (!object) return out;
  if (!object->is_object()) return fail("values must be an object of field names");
  for (const auto& m : object->members()) {
    auto v = value_of(m.value);
    if (!v) return fail(m.key + ": " + v.error().message);
    out.push_back({m.key, std::move(*v)});
  }
  return out;
}

// An absent or non-array member gives an empty span, so a misspelled or wrongly typed list is
// silently skipped.
std::span<const JsonValue> items_of(const JsonValue& object, std::string_view name) {
  const JsonValue* v = member(object, name);
  if (!v || !v->is_array()) return {};
  return v->items();
}

// Every member is optional: "type" and "name" default to empty text, and each other member left
// out keeps FieldDesc's default.
Result<FieldDesc> field_of(const JsonValue& f) {
  FieldDesc d;
  auto type = optional_member<std::string>(f, "type", "", text_of);
  VESK_TRY(type);
  auto name = optional_member<std::string>(f, "name", "", text_of);
  VESK_TRY(name);
  d.var_type = *type;
  d.var_name = *name;
  // Each key is paired with a pointer into `d`, so a single loop fills the encoder, send node and
  // serializer name.
  for (auto [key, slot] : {std::pair{"encoder", &d.encoder}, std::pair{"send_node", &d.send_node},
                           std::pair{"serializer", &d.serializer_name}}) {
    if (const JsonValue* v = member(f, key); v && !v->is_null()) {
      auto s = text_of(*v, key);
      VESK_TRY(s);
      *slot = *s;
    }
  }
  if (const JsonValue* v = member(f, "bit_count"); v && !v->is_null()) {
    auto b = int32_of(*v, "bit_count");
    VESK_TRY(b);
    d.bit_count = *b;
  }
  if (const JsonValue* v = member(f, "flags"); v && !v->is_null()) {
    auto b = int32_of(*v, "flags");
    VESK_TRY(b);
    d.encode_flags = *b;
  }
  if (const JsonValue* v = member(f, "low"); v && !v->is_null()) {
    auto x = float_of(*v, "low");
    VESK_TRY(x);
    d.low_value = *x;
  }
  if (const JsonValue* v = member(f, "high"); v && !v->is_null()) {
    auto x = float_of(*v, "high");
    VESK_TRY(x);
    d.high_value = *x;
  }
  auto poly = optional_member<bool>(f, "polymorphic", false, bool_of);
  VESK_TRY(poly);
  d.polymorphic = *poly;
  return d;
}

// Applies a tick's members in a fixed order whatever their order in the JSON: creates, sets,
// leaves, deletes, unchanged entries, strings, user messages, then events. Because creates come
// first, a "set" can target an entity created in the same tick. Because user messages are queued
// before events, they precede them in the packet.
Result<void> run_tick(ReplayWriter& w, const JsonValue& t) {
  for (const JsonValue& c : items_of(t, "create")) {
    // A missing index or class reaches the writer as -1 or empty text.
    auto index = optional_member<int32_t>(c, "index", -1, int32_of);
    VESK_TRY(index);
    auto cls = optional_member<std::string>(c, "class", "", text_of);
    VESK_TRY(cls);
    auto serial = optional_member<int64_t>(c, "serial", 0, integer_of);
    VESK_TRY(serial);
    // The serial must fit in 17 bits (0 to 131071); it is checked here because it is cast to
    // uint32 next.
    if (*serial < 0 || *serial >= (1 << 17)) return fail("serial out of range");
    auto values = values_of(member(c, "values"));
    VESK_TRY(values);
    if (auto r = w.create(*index, *cls, static_cast<uint32_t>(*serial), *values); !r) return r;
  }
  for (const JsonValue& s : items_of(t, "set")) {
    auto index = optional_member<int32_t>(s, "index", -1, int32_of);
    VESK_TRY(index);
    auto values = values_of(member(s, "values"));
    VESK_TRY(values);
    // Fields are set one by one in the object's order, and the first error stops the tick.
    for (const NamedValue& nv : *values)
      if (auto r = w.set(*index, nv.name, nv.value); !r) return r;
  }
  // Member-function pointers let one loop serve the three lists, each of which holds bare indices
  // rather than objects.
  for (auto [key, op] :
       {std::pair{"leave", &ReplayWriter::leave}, std::pair{"delete", &ReplayWriter::remove},
        std::pair{"unchanged", &ReplayWriter::unchanged}}) {
    for (const JsonValue& i : items_of(t, key)) {
      auto index = int32_of(i, key);
      VESK_TRY(index);
      if (auto r = (w.*op)(*index); !r) return r;
    }
  }
  for (const JsonValue& s : items_of(t, "strings")) {
    auto table = optional_member<std::string>(s, "table", "", text_of);
    VESK_TRY(table);
    auto key = optional_member<std::string>(s, "key", "", text_of);
    VESK_TRY(key);
    std::optional<std::string> value;
    // A missing or null value passes none, which the writer takes as keeping the entry's current
    // value.
    if (const JsonValue* v = member(s, "value"); v && !v->is_null()) {
      auto bytes = bytes_of(*v);
      VESK_TRY(bytes);
      value = *bytes;
    }
    if (auto r = w.set_string(*table, *key, value); !r) return r;
  }
  for (const JsonValue& m : items_of(t, "user_messages")) {
    auto id = optional_member<int32_t>(m, "id", -1, int32_of);
    VESK_TRY(id);
    auto wrapped = optional_member<bool>(m, "wrapped", false, bool_of);
    VESK_TRY(wrapped);
    std::string payload;
    // A missing payload sends an empty message body.
    if (const JsonValue* p = member(m, "payload")) {
      auto bytes = bytes_of(*p);
      VESK_TRY(bytes);
      payload = *bytes;
    }
    if (auto r = w.user_message(*id, payload, *wrapped); !r) return r;
  }
  for (const JsonValue& e : items_of(t, "events")) {
    auto id = optional_member<int32_t>(e, "id", 0, int32_of);
    VESK_TRY(id);
    auto name = optional_member<std::string>(e, "name", "", text_of);
    VESK_TRY(name);
    std::vector<EventValue> keys;
    for (const JsonValue& k : items_of(e, "keys")) {
      // A key type defaults to 1, which reads the value as text.
      auto type = optional_member<int32_t>(k, "type", 1, int32_of);
      VESK_TRY(type);
      EventValue ev;
      ev.type = *type;
      const JsonValue* v = member(k, "value");
      if (!v) return fail("event key without value");
      // Types 1, 2 and 6 read text, a float and a bool, the bool stored as 0 or 1. Every other
      // type, unknown ones included, reads a signed-range integer.
      if (ev.type == 1) {
        auto s = text_of(*v, "value");
        VESK_TRY(s);
        ev.text = *s;
      } else if (ev.type == 2) {
        auto x = float_of(*v, "value");
        VESK_TRY(x);
        ev.real = *x;
      } else if (ev.type == 6) {
        auto b = bool_of(*v, "value");
        VESK_TRY(b);
        ev.integer = *b;
      } else if (ev.type == 7 && v->type() == JsonType::unsigned_int) {
        ev.integer = static_cast<int64_t>(v->as_unsigned());
      } else {
        auto i = integer_of(*v, "value");
        VESK_TRY(i);
        ev.integer = *i;
      }
      keys.push_back(std::move(ev));
    }
    if (auto r = w.game_event(*id, std::move(keys), *name); !r) return r;
  }
  return {};
}

}  // namespace

// Parse errors are prefixed with "scenario: ".
Result<ScenarioOutput> run_scenario(std::string_view json_text) {
  auto parsed = vesk::support::parse_json(json_text);
  if (!parsed) return fail("scenario: " + parsed.error().to_string());
  const JsonValue& root = *parsed;
  if (!root.is_object()) return fail("scenario must be a JSON object");

  ReplayOptions o;
  auto interval = optional_member<float>(root, "tick_interval", 1.0f / 64, float_of);
  VESK_TRY(interval);
  // Written as a negated comparison, so zero, negatives and NaN are all rejected.
  if (!(*interval > 0)) return fail("tick_interval must be positive");
  o.tick_interval = *interval;
  // No range check here; 0 means no keyframes.
  auto keyframes = optional_member<int32_t>(root, "keyframe_interval", 0, int32_of);
  VESK_TRY(keyframes);
  o.keyframe_interval = *keyframes;
  auto compress = optional_member<bool>(root, "compress", true, bool_of);
  VESK_TRY(compress);
  o.compress = *compress;
  auto visibility = optional_member<bool>(root, "visibility_bits", false, bool_of);
  VESK_TRY(visibility);
  o.visibility_bits = *visibility;
  // Header members left out keep FileHeaderSpec's defaults.
  auto map = optional_member<std::string>(root, "map_name", o.header.map_name, text_of);
  VESK_TRY(map);
  o.header.map_name = *map;
  auto build = optional_member<int32_t>(root, "build_num", o.header.build_num, int32_of);
  VESK_TRY(build);
  o.header.build_num = *build;
  auto directory =
      optional_member<std::string>(root, "game_directory", o.header.game_directory, text_of);
  VESK_TRY(directory);
  o.header.game_directory = *directory;
  if (const JsonValue* v = member(root, "match_id"); v && !v->is_null()) {
    // Only unsigned JSON integers are accepted, so a negative match id fails.
    if (v->type() != JsonType::unsigned_int) return fail("match_id must be an unsigned integer");
    o.match_id = v->as_unsigned();
  }
  if (const JsonValue* v = member(root, "game_mode"); v && !v->is_null()) {
    auto mode = int32_of(*v, "game_mode");
    VESK_TRY(mode);
    o.game_mode = *mode;
  }

  // `record_changes` is not read from the JSON, so it keeps its default.
  ReplayWriter w(o);
  // Serializers go into the schema before any class is added, since a class looks up its
  // serializer there by name.
  for (const JsonValue& s : items_of(root, "serializers")) {
    SerializerDesc desc;
    auto name = optional_member<std::string>(s, "name", "", text_of);
    VESK_TRY(name);
    desc.name = *name;
    for (const JsonValue& f : items_of(s, "fields")) {
      auto field = field_of(f);
      VESK_TRY(field);
      desc.fields.push_back(std::move(*field));
    }
    if (auto r = w.schema().add(std::move(desc)); !r) return std::unexpected(r.error());
  }
  for (const JsonValue& c : items_of(root, "classes")) {
    auto name = optional_member<std::string>(c, "name", "", text_of);
    VESK_TRY(name);
    // The serializer name defaults to the class name, and the writer refuses two names that
    // differ.
    auto serializer = optional_member<std::string>(c, "serializer", *name, text_of);
    VESK_TRY(serializer);
    if (auto r = w.add_class(*name, *serializer); !r) return std::unexpected(r.error());
    auto baseline = values_of(member(c, "baseline"));
    VESK_TRY(baseline);
    // An empty baseline is skipped rather than passed on.
    if (!baseline->empty())
      if (auto r = w.set_baseline(*name, *baseline); !r) return std::unexpected(r.error());
  }
  for (const JsonValue& t : items_of(root, "string_tables")) {
    StringTableSpec defn;
    auto name = optional_member<std::string>(t, "name", "", text_of);
    VESK_TRY(name);
    defn.name = *name;
    auto fixed = optional_member<bool>(t, "fixed_size", false, bool_of);
    VESK_TRY(fixed);
    auto size = optional_member<int32_t>(t, "size", 0, int32_of);
    VESK_TRY(size);
    auto size_bits = optional_member<int32_t>(t, "size_bits", 0, int32_of);
    VESK_TRY(size_bits);
    auto flags = optional_member<int32_t>(t, "flags", 0, int32_of);
    VESK_TRY(flags);
    auto varint = optional_member<bool>(t, "varint_bitcounts", false, bool_of);
    VESK_TRY(varint);
    auto compressed = optional_member<bool>(t, "compressed", false, bool_of);
    VESK_TRY(compressed);
    defn.user_data_fixed_size = *fixed;
    defn.user_data_size = *size;
    defn.user_data_size_bits = *size_bits;
    defn.flags = *flags;
    defn.using_varint_bitcounts = *varint;
    defn.data_compressed = *compressed;
    // The table is defined before its entries, and because `begin` has not run yet, the entries go
    // into the table's create message.
    if (auto r = w.define_table(defn); !r) return std::unexpected(r.error());
    for (const JsonValue& e : items_of(t, "entries")) {
      auto key = optional_member<std::string>(e, "key", "", text_of);
      VESK_TRY(key);
      std::optional<std::string> value;
      if (const JsonValue* v = member(e, "value"); v && !v->is_null()) {
        auto bytes = bytes_of(*v);
        VESK_TRY(bytes);
        value = *bytes;
      }
      if (auto r = w.set_string(defn.name, *key, value); !r) return std::unexpected(r.error());
    }
  }
  for (const JsonValue& e : items_of(root, "game_events")) {
    EventDescriptorSpec d;
    auto id = optional_member<int32_t>(e, "id", 0, int32_of);
    VESK_TRY(id);
    auto name = optional_member<std::string>(e, "name", "", text_of);
    VESK_TRY(name);
    d.event_id = *id;
    d.name = *name;
    for (const JsonValue& k : items_of(e, "keys")) {
      auto kname = optional_member<std::string>(k, "name", "", text_of);
      VESK_TRY(kname);
      auto ktype = optional_member<int32_t>(k, "type", 1, int32_of);
      VESK_TRY(ktype);
      d.keys.emplace_back(*kname, *ktype);
    }
    // The descriptor is added without any check here, so a repeated id is passed on unchanged.
    w.add_event_descriptor(std::move(d));
  }
  if (auto r = w.begin(); !r) return std::unexpected(r.error());
  // Ticks are taken in array order; `at_tick` rejects any tick not above the previous one, and a
  // missing tick reaches it as -1.
  for (const JsonValue& t : items_of(root, "ticks")) {
    auto tick = optional_member<int32_t>(t, "tick", -1, int32_of);
    VESK_TRY(tick);
    if (auto r = w.at_tick(*tick); !r) return std::unexpected(r.error());
    // Only `run_tick` errors get the tick prefix; errors from `at_tick` are returned as they are.
    if (auto r = run_tick(w, t); !r)
      return fail("tick " + std::to_string(*tick) + ": " + r.error().message);
  }
  auto demo = w.finish();
  if (!demo) return std::unexpected(demo.error());
  // Returns the finished file bytes together with the writer's ground truth.
  return ScenarioOutput{std::move(*demo), w.truth()};
}

#undef FORGE_TRY

}  // namespace forge
