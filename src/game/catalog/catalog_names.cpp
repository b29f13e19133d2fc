/*
 * Loads the four name catalogs (heroes, abilities, modifiers and misc) from one directory and
 * builds the CatalogNames lookup maps from them. Each file goes through load. load reads the file
 * and decodes its four-member envelope with read_names_file and a reader for that kind of record.
 * It then checks that the catalog member names the expected kind. from_directory requires all four
 * files to share one client_version and source_commit before it fills the maps. It stops at the
 * first error from loading or from catalog_names::insert.
 */
#include "game/catalog/catalog_names.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "game/io/read_file.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_view.hpp"
#include "support/try.hpp"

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

// Absent and null both mean no value; otherwise the member was already checked as a string.
std::optional<std::string> opt_string(const JsonValue* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return v->as_string();
}

// Decodes a view whose members are all scalars of the given shapes.
template <std::size_t N>
std::expected<std::array<const JsonValue*, N>, JsonError> decode_view(
    const JsonSource& src, const JsonValue& value, std::string_view name,
    const std::array<JsonField, N>& fields, const std::array<ScalarShape, N>& shapes) {
  // Optional members missing from the object form leave their pointer null, so callers test before
  // reading.
  std::array<const JsonValue*, N> f{};
  // check_scalar only validates; the readers read the values again after decoding.
  auto check = [&](std::size_t i, const JsonValue& v) {
    return support::check_scalar(src, v, shapes[i]);
  };
  if (auto r = support::decode_struct(src, value, name, fields, f, check); !r) {
    return std::unexpected(r.error());
  }
  return f;
}

// hero_id is optional; heroes without one get no name entry.
struct Hero {
  std::optional<std::int64_t> hero_id;
  std::string hero_name;
  std::optional<std::string> display_name;
};

struct Ability {
  std::uint32_t ability_id;
  std::string ability_name;
  std::optional<std::string> display_name;
};

// Both ids are later inserted into the same modifier_names_by_id map.
struct Modifier {
  std::uint32_t modifier_id;
  std::string modifier_name;
  std::uint32_t qualified_modifier_id;
  std::string qualified_modifier_name;
};

// class_name comes from the _class member of the record's definition.
struct Misc {
  std::uint32_t misc_id;
  std::string misc_name;
  std::optional<std::string> class_name;
};

std::expected<Hero, JsonError> read_hero(const JsonSource& src, const JsonValue& v) {
  static constexpr std::array<JsonField, 3> fields{
      {{"hero_id", kOptional}, {"hero_name", kRequired}, {"display_name", kOptional}}};
  auto f = decode_view(src, v, "Hero", fields,
                       {ScalarShape::opt_i64, ScalarShape::string, ScalarShape::opt_string});
  if (!f) return std::unexpected(f.error());
  Hero h;
  const JsonValue* id = (*f)[0];
  if (id != nullptr && !id->is_null()) h.hero_id = *support::read_i64(src, *id);
  h.hero_name = (*f)[1]->as_string();
  h.display_name = opt_string((*f)[2]);
  return h;
}

std::expected<Ability, JsonError> read_ability(const JsonSource& src, const JsonValue& v) {
  static constexpr std::array<JsonField, 3> fields{
      {{"ability_id", kRequired}, {"ability_name", kRequired}, {"display_name", kOptional}}};
  auto f = decode_view(src, v, "Ability", fields,
                       {ScalarShape::u32, ScalarShape::string, ScalarShape::opt_string});
  if (!f) return std::unexpected(f.error());
  return Ability{*support::read_u32(src, *(*f)[0]), (*f)[1]->as_string(), opt_string((*f)[2])};
}

std::expected<Modifier, JsonError> read_modifier(const JsonSource& src, const JsonValue& v) {
  static constexpr std::array<JsonField, 4> fields{{{"modifier_id", kRequired},
                                                    {"modifier_name", kRequired},
                                                    {"qualified_modifier_id", kRequired},
                                                    {"qualified_modifier_name", kRequired}}};
  auto f =
      decode_view(src, v, "Modifier", fields,
                  {ScalarShape::u32, ScalarShape::string, ScalarShape::u32, ScalarShape::string});
  if (!f) return std::unexpected(f.error());
  return Modifier{*support::read_u32(src, *(*f)[0]), (*f)[1]->as_string(),
                  *support::read_u32(src, *(*f)[2]), (*f)[3]->as_string()};
}

// Returns nullopt when _class is absent or null.
std::expected<std::optional<std::string>, JsonError> read_misc_definition(const JsonSource& src,
                                                                          const JsonValue& v) {
  static constexpr std::array<JsonField, 1> fields{{{"_class", kOptional}}};
  auto f = decode_view(src, v, "MiscDefinition", fields, {ScalarShape::opt_string});
  if (!f) return std::unexpected(f.error());
  return opt_string((*f)[0]);
}

std::expected<Misc, JsonError> read_misc(const JsonSource& src, const JsonValue& v) {
  static constexpr std::array<JsonField, 3> fields{
      {{"misc_id", kRequired}, {"misc_name", kRequired}, {"definition", kRequired}}};
  std::array<const JsonValue*, 3> f{};
  std::optional<std::string> class_name;
  // definition is a nested object rather than a scalar, so this callback decodes it and keeps its
  // class name in the captured variable for construction.
  auto check = [&](std::size_t i, const JsonValue& value) -> Check {
    if (i == 0) return read_status(support::read_u32(src, value));
    if (i == 1) return read_status(support::read_string(src, value));
    auto def = read_misc_definition(src, value);
    if (!def) return std::unexpected(def.error());
    class_name = std::move(*def);
    return {};
  };
  if (auto r = support::decode_struct(src, v, "Misc", fields, f, check); !r) {
    return std::unexpected(r.error());
  }
  return Misc{*support::read_u32(src, *f[0]), f[1]->as_string(), std::move(class_name)};
}

// The common envelope of the four name files, with records decoded by a reader for each kind.
template <typename View>
struct NamesFile {
  std::string catalog;
  std::string client_version;
  std::string source_commit;
  std::vector<View> records;
};

template <typename View, typename ReadView>
std::expected<NamesFile<View>, JsonError> read_names_file(std::string_view bytes,
                                                          ReadView read_view) {
  return support::decode_document(
      bytes,
      [&](const JsonSource& src, JsonValue& root) -> std::expected<NamesFile<View>, JsonError> {
        static constexpr std::array<JsonField, 4> fields{{{"catalog", kRequired},
                                                          {"client_version", kRequired},
                                                          {"source_commit", kRequired},
                                                          {"records", kRequired}}};
        NamesFile<View> file;
        std::array<const JsonValue*, 4> f{};
        auto check = [&](std::size_t i, const JsonValue& v) -> Check {
          // Indexes 0 to 2 are the three envelope strings; index 3 is records.
          if (i < 3) {
            auto s = support::read_string(src, v);
            if (!s) return std::unexpected(s.error());
            (i == 0 ? file.catalog : i == 1 ? file.client_version : file.source_commit) = s->get();
            return {};
          }
          if (auto r = support::expect_array(src, v); !r) return r;
          file.records.reserve(v.items().size());
          for (const JsonValue& item : v.items()) {
            // The first record that fails to decode aborts the whole file.
            auto rec = read_view(src, item);
            if (!rec) return std::unexpected(rec.error());
            file.records.push_back(std::move(*rec));
          }
          return {};
        };
        // Errors name the struct Catalog whatever the file's kind.
        if (auto r = support::decode_struct(src, root, "Catalog", fields, f, check); !r) {
          return std::unexpected(r.error());
        }
        return file;
      });
}

// Reads, parses and kind-checks one file.
template <typename View, typename ReadView>
std::expected<NamesFile<View>, DataError> load(const std::filesystem::path& directory,
                                               std::string_view kind, ReadView read_view) {
  // The file is named after its kind, e.g. kind heroes reads heroes.json inside directory.
  auto bytes = catalog::read_whole_file(directory / (std::string(kind) + ".json"));
  if (!bytes) return std::unexpected(DataError::io(bytes.error()));
  auto file = read_names_file<View>(*bytes, read_view);
  if (!file) return std::unexpected(DataError::json(std::move(file.error())));
  // A file whose catalog member names another kind, e.g. abilities.json declaring modifiers, is
  // rejected with both names in the message.
  if (file->catalog != kind) {
    return std::unexpected(
        DataError::message("expected " + std::string(kind) + " catalog, found " + file->catalog));
  }
  return std::move(*file);
}

}  // namespace

std::expected<CatalogNames, DataError> CatalogNames::from_directory(
    const std::filesystem::path& directory) {
  // Files load in a fixed order; the first failure is returned and later files are not read.
  auto heroes = load<Hero>(directory, "heroes", read_hero);
  VESK_TRY(heroes);
  auto abilities = load<Ability>(directory, "abilities", read_ability);
  VESK_TRY(abilities);
  auto modifiers = load<Modifier>(directory, "modifiers", read_modifier);
  VESK_TRY(modifiers);
  auto misc = load<Misc>(directory, "misc", read_misc);
  VESK_TRY(misc);

  // heroes is the reference: every other catalog must match both its client_version and its
  // source_commit exactly.
  auto same_snapshot = [&](const auto& other) {
    return other.client_version == heroes->client_version &&
           other.source_commit == heroes->source_commit;
  };
  if (!same_snapshot(*abilities) || !same_snapshot(*modifiers) || !same_snapshot(*misc)) {
    return std::unexpected(DataError::message("name catalogs belong to different snapshots"));
  }

  CatalogNames names;
  for (Hero& h : heroes->records) {
    // Heroes whose hero_id was absent or null are skipped.
    if (!h.hero_id) continue;
    // A non-empty display name wins; a missing or empty one falls back to hero_name.
    std::string name = h.display_name && !h.display_name->empty() ? std::move(*h.display_name)
                                                                  : std::move(h.hero_name);
    // Any error that insert returns ends the whole load with no names.
    VESK_TRY(catalog_names::insert(names.hero_names_by_id, *h.hero_id, std::move(name)));
  }
  for (Ability& a : abilities->records) {
    // Display names are keyed by internal ability name, not by id, and only non-empty ones are
    // stored.
    if (a.display_name && !a.display_name->empty()) {
      VESK_TRY(catalog_names::insert(names.ability_display_names, a.ability_name,
                                     std::move(*a.display_name)));
    }
    // ability_name is moved only after it served as the key above; moving it earlier would leave
    // that key empty.
    VESK_TRY(
        catalog_names::insert(names.ability_names_by_id, a.ability_id, std::move(a.ability_name)));
  }
  for (Modifier& m : modifiers->records) {
    // Plain and qualified ids share one map, so a qualified id equal to a plain id meets the same
    // insert rules.
    VESK_TRY(catalog_names::insert(names.modifier_names_by_id, m.modifier_id,
                                   std::move(m.modifier_name)));
    VESK_TRY(catalog_names::insert(names.modifier_names_by_id, m.qualified_modifier_id,
                                   std::move(m.qualified_modifier_name)));
  }
  for (Misc& m : misc->records) {
    // Only misc records whose definition class is citadel_breakable_prop get names; a missing
    // class compares unequal and is skipped.
    if (m.class_name != "citadel_breakable_prop") continue;
    VESK_TRY(catalog_names::insert(names.breakable_names_by_id, m.misc_id, std::move(m.misc_name)));
  }
  return names;
}

}  // namespace vesk
