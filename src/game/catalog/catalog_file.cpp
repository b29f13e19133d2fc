/*
 * Decodes one catalog file into a CatalogFile and checks the type of each known member as it is
 * read. parse_record, parse_engine_name, parse_engine_names and CatalogFile::parse each pair a
 * field table with a check callback. support::decode_struct calls that callback with each member's
 * index in the table. Records and engine names are built afterwards from the member pointers that
 * decode_struct fills. CatalogFile::parse instead moves each member into the result inside the
 * callback itself.
 */
#include "game/catalog/catalog_file.hpp"

#include <array>

#include "support/json/json_reader.hpp"
#include "support/json/json_view.hpp"

namespace vesk {

using support::JsonError;
using support::JsonField;
using support::JsonSource;
using support::JsonValue;

namespace {

using support::read_status;
using support::ScalarShape;
using Check = std::expected<void, JsonError>;
constexpr auto kRequired = support::JsonPresence::required;
constexpr auto kOptional = support::JsonPresence::optional;
constexpr auto kDefaulted = support::JsonPresence::defaulted;

// An optional member left out of the object form stays a null pointer, and in the array form it is
// JSON null; in both cases the record field stays unset.
bool null_or_absent(const JsonValue* v) {
  return v == nullptr || v->is_null();
}

// The optional members may be left out of the object form only: the array
// form has all eleven positions.
constexpr JsonField kRecordFields[] = {
    {"record_key", kRequired},   {"definition_path", kRequired},
    {"definition", kRequired},   {"stat_changes", kRequired},
    {"hero_id", kOptional},      {"ability_id", kOptional},
    {"ability_name", kOptional}, {"display_name", kOptional},
    {"modifier_id", kOptional},  {"qualified_modifier_id", kOptional},
    {"misc_id", kOptional},
};

// Takes the value mutably, so strings, the definition and the stat_changes array are moved out
// rather than copied.
std::expected<Record, JsonError> parse_record(const JsonSource& src, JsonValue& value) {
  // f[i] points at the member for kRecordFields entry i; the case numbers in check below are those
  // indexes, so reordering the table means renumbering the cases.
  std::array<JsonValue*, std::size(kRecordFields)> f{};
  auto check = [&](std::size_t i, const JsonValue& v) -> Check {
    switch (i) {
      case 0:
      case 1:
        return support::check_scalar(src, v, ScalarShape::string);
      // definition accepts any JSON value, so nothing is checked.
      case 2:
        return {};
      case 3:
        return support::expect_array(src, v);
      case 4:
        return support::check_scalar(src, v, ScalarShape::opt_i64);
      case 5:
      case 8:
      case 9:
      case 10:
        return support::check_scalar(src, v, ScalarShape::opt_u32);
      // Indexes 6 and 7, ability_name and display_name, are optional strings.
      default:
        return support::check_scalar(src, v, ScalarShape::opt_string);
    }
  };
  if (auto r = support::decode_struct(src, value, "Record", kRecordFields, f, check); !r) {
    return std::unexpected(r.error());
  }
  Record rec;
  // The code relies on decode_struct having succeeded: required pointers are set and every shape
  // was checked, so the dereferences below are not tested again.
  rec.record_key = std::move(f[0]->as_string());
  rec.definition_path = std::move(f[1]->as_string());
  rec.definition = std::move(*f[2]);
  rec.stat_changes = std::move(f[3]->items());
  // read_i64 already passed inside check_scalar, so its result is dereferenced directly.
  if (!null_or_absent(f[4])) rec.hero_id = *support::read_i64(src, *f[4]);
  if (!null_or_absent(f[5])) rec.ability_id = *support::read_u32(src, *f[5]);
  if (!null_or_absent(f[6])) rec.ability_name = std::move(f[6]->as_string());
  if (!null_or_absent(f[7])) rec.display_name = std::move(f[7]->as_string());
  if (!null_or_absent(f[8])) rec.modifier_id = *support::read_u32(src, *f[8]);
  if (!null_or_absent(f[9])) rec.qualified_modifier_id = *support::read_u32(src, *f[9]);
  if (!null_or_absent(f[10])) rec.misc_id = *support::read_u32(src, *f[10]);
  return rec;
}

constexpr JsonField kEngineNameFields[] = {
    {"modifier_id", kRequired},
    {"modifier_name", kRequired},
};

std::expected<EngineModifierName, JsonError> parse_engine_name(const JsonSource& src,
                                                               const JsonValue& value) {
  // Both members are required, so neither pointer stays null on success.
  std::array<const JsonValue*, 2> f{};
  auto check = [&](std::size_t i, const JsonValue& v) -> Check {
    // The check only validates; the values are read again when the struct is built.
    return i == 0 ? read_status(support::read_u32(src, v))
                  : read_status(support::read_string(src, v));
  };
  if (auto r =
          support::decode_struct(src, value, "EngineModifierName", kEngineNameFields, f, check);
      !r) {
    return std::unexpected(r.error());
  }
  return EngineModifierName{*support::read_u32(src, *f[0]), f[1]->as_string()};
}

constexpr JsonField kEngineNamesFields[] = {{"records", kRequired}};

std::expected<std::vector<EngineModifierName>, JsonError> parse_engine_names(
    const JsonSource& src, const JsonValue& value) {
  std::array<const JsonValue*, 1> f{};
  // Filled inside the callback, so entries keep array order and the first bad entry stops the
  // decode.
  std::vector<EngineModifierName> names;
  auto check = [&](std::size_t, const JsonValue& v) -> Check {
    if (auto r = support::expect_array(src, v); !r) return r;
    for (const JsonValue& item : v.items()) {
      auto name = parse_engine_name(src, item);
      if (!name) return std::unexpected(name.error());
      names.push_back(std::move(*name));
    }
    return {};
  };
  if (auto r =
          support::decode_struct(src, value, "EngineModifierNames", kEngineNamesFields, f, check);
      !r) {
    return std::unexpected(r.error());
  }
  return names;
}

constexpr JsonField kFileFields[] = {
    {"catalog", kRequired},
    {"client_version", kRequired},
    {"source_commit", kRequired},
    {"records", kRequired},
    {"modifier_value_types", kDefaulted},
    {"modifier_states", kDefaulted},
    {"scaling_class_defaults", kDefaulted},
    {"generic_data", kDefaulted},
    {"engine_modifier_names", kDefaulted},
};

}  // namespace

std::expected<CatalogFile, JsonError> CatalogFile::parse(std::string_view bytes) {
  // Every member is decoded as it is met, so the first problem in file order
  // is the one reported.
  return support::decode_document(
      bytes, [](const JsonSource& src, JsonValue& root) -> std::expected<CatalogFile, JsonError> {
        CatalogFile file;
        std::array<JsonValue*, std::size(kFileFields)> f{};
        auto check = [&](std::size_t i, const JsonValue& cv) -> Check {
          // The callback gets a const reference to a member of the mutable root, and casts the
          // constness away so it can move strings and values out.
          JsonValue& v = const_cast<JsonValue&>(cv);
          switch (i) {
            case 0:
            case 1:
            case 2: {
              // read_string only validates here; the string is then moved out of the value itself.
              auto s = support::read_string(src, v);
              if (!s) return std::unexpected(s.error());
              std::string& target = i == 0   ? file.catalog
                                    : i == 1 ? file.client_version
                                             : file.source_commit;
              target = std::move(v.as_string());
              return {};
            }
            case 3: {
              if (auto r = support::expect_array(src, v); !r) return r;
              // Records are appended in file order, and the first failing record aborts the whole
              // file.
              file.records.reserve(v.items().size());
              for (JsonValue& item : v.items()) {
                auto rec = parse_record(src, item);
                if (!rec) return std::unexpected(rec.error());
                file.records.push_back(std::move(*rec));
              }
              return {};
            }
            case 4:
            case 5: {
              // The pairs are stored as the reader returns them, in a vector rather than a map.
              auto m = support::read_u32_string_map(src, v);
              if (!m) return std::unexpected(m.error());
              (i == 4 ? file.modifier_value_types : file.modifier_states) = std::move(*m);
              return {};
            }
            // Both values are kept whole, whatever their JSON type.
            case 6:
              file.scaling_class_defaults = std::move(v);
              return {};
            case 7:
              file.generic_data = std::move(v);
              return {};
            // Index 8, engine_modifier_names; its entries are parsed one by one and its errors
            // propagate.
            default: {
              auto names = parse_engine_names(src, v);
              if (!names) return std::unexpected(names.error());
              file.engine_modifier_names = std::move(*names);
              return {};
            }
          }
        };
        // Fields that the callback did not set keep their default-constructed values.
        if (auto r = support::decode_struct(src, root, "CatalogFile", kFileFields, f, check); !r) {
          return std::unexpected(r.error());
        }
        return file;
      });
}

}  // namespace vesk
