/*
 * Tests CatalogNames::from_directory, which reads the heroes, abilities, modifiers and misc
 * catalog files into five name maps. Each case runs against its own copy of the "catalog_names"
 * fixture, with files replaced or removed through variant_dir, and compares the error text, or ""
 * on success. The cases cover which name is chosen, conflicting names, which failure is reported
 * when several occur, and records in array form with every position present. catalog_names::insert
 * is tested on its own as the rule behind the conflict errors.
 */
#include "game/catalog/catalog_names.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "game/catalog/catalog_dir.hpp"

namespace vesk {
namespace {

using testing::fixture_dir;
using testing::variant_dir;

// Builds the object form of a catalog file. The records text is spliced in unchecked, so a case
// can insert malformed JSON. A commit other than "a1b2c3" makes a file belong to a different
// snapshot.
std::string envelope(const std::string& kind, const std::string& records,
                     const std::string& commit = "a1b2c3") {
  return R"({"catalog":")" + kind + R"(","client_version":"6032","source_commit":")" + commit +
         R"(","records":[)" + records + "]}";
}

TEST(CatalogNames, ReadsTheFiveMaps) {
  auto names = CatalogNames::from_directory(fixture_dir("catalog_names"));
  ASSERT_TRUE(names) << names.error().to_string();
  // Display names win when not empty; a blank is not empty; a record without
  // hero_id gives nothing; a repeat with the same chosen name is harmless.
  EXPECT_EQ(names->hero_names_by_id,
            (std::unordered_map<std::int64_t, std::string>{
                {1, "Abrams"}, {7, "hero_wraith"}, {8, " "}, {-3, "hero_negative"}}));
  // Ids 100 and 103 share "ability_alpha", so several ids may map to one name.
  EXPECT_EQ(names->ability_names_by_id,
            (std::unordered_map<std::uint32_t, std::string>{{100, "ability_alpha"},
                                                            {101, "ability_beta"},
                                                            {102, "ability_gamma"},
                                                            {103, "ability_alpha"}}));
  EXPECT_EQ(names->ability_display_names,
            (std::unordered_map<std::string, std::string>{{"ability_alpha", "Alpha"}}));
  // Plain modifier ids and qualified ids (300, 302) share this one map. The qualified ones carry
  // "ability/modifier" names.
  EXPECT_EQ(names->modifier_names_by_id,
            (std::unordered_map<std::uint32_t, std::string>{{200, "modifier_a"},
                                                            {300, "ability_alpha/modifier_a"},
                                                            {201, "modifier_b"},
                                                            {202, "modifier_c"},
                                                            {302, "ability_beta/modifier_c"}}));
  // Only the exact class counts, and only in an object definition... or its
  // one-element array form.
  EXPECT_EQ(names->breakable_names_by_id,
            (std::unordered_map<std::uint32_t, std::string>{{400, "barrel"}, {404, "vase"}}));
}

// Every file is present but has no records. Loading succeeds, and the maps checked are empty.
TEST(CatalogNames, EmptyRecordsGiveEmptyMaps) {
  auto dir = variant_dir("catalog_names", "names_empty",
                         {{"heroes.json", envelope("heroes", "")},
                          {"abilities.json", envelope("abilities", "")},
                          {"modifiers.json", envelope("modifiers", "")},
                          {"misc.json", envelope("misc", "")}});
  auto names = CatalogNames::from_directory(dir);
  ASSERT_TRUE(names) << names.error().to_string();
  EXPECT_TRUE(names->hero_names_by_id.empty());
  EXPECT_TRUE(names->breakable_names_by_id.empty());
}

// Error column numbers count positions in the whole file text, so they depend on envelope's exact
// prefix.
TEST(CatalogNames, Failures) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> changes;
    std::string expected;
  };
  // heroes_is_dir's expected text is checked in the loop instead, because its directory is only
  // made after variant_dir has copied the files.
  const Case cases[] = {
      // The first file's failure comes before anything of the others is read.
      {"no_heroes",
       {{"heroes.json", std::nullopt}, {"abilities.json", "not json"}},
       "vesk-data IO error: No such file or directory (os error 2)"},
      {"heroes_is_dir", {{"heroes.json", std::nullopt}}, ""},
      {"wrong_kind",
       {{"heroes.json", envelope("abilities", "")}},
       "expected heroes catalog, found abilities"},
      {"snapshot",
       {{"misc.json", envelope("misc", "", "other")}},
       "name catalogs belong to different snapshots"},
      // The snapshot check waits until every file is parsed.
      {"snapshot_after_parse",
       {{"abilities.json", envelope("abilities", "", "other")}, {"misc.json", "{\n"}},
       "invalid vesk-data JSON: EOF while parsing an object at line 2 column 0"},
      // A problem in the value comes before trailing characters after it.
      {"decode_before_trailing",
       {{"heroes.json", "{} {}"}},
       "invalid vesk-data JSON: missing field `catalog` at line 1 column 2"},
      {"decode_before_syntax",
       {{"misc.json", envelope("misc", R"({"misc_id":-5,"misc_name":)")}},
       "invalid vesk-data JSON: invalid value: integer `-5`, expected u32 at line 1 column 91"},
      {"empty_versions_match",
       {{"heroes.json",
         R"({"catalog":"heroes","client_version":"","source_commit":"","records":[]})"},
        {"abilities.json", R"(["abilities","","",[]])"},
        {"modifiers.json", R"(["modifiers","","",[]])"},
        {"misc.json", R"(["misc","","",[]])"}},
       ""},
      {"hero_conflict",
       {{"heroes.json", envelope("heroes", R"({"hero_id":1,"hero_name":"a","display_name":"X"},)"
                                           R"({"hero_id":1,"hero_name":"Y"})")}},
       "conflicting catalog names: X and Y"},
      {"display_conflict",
       {{"abilities.json",
         envelope("abilities", R"({"ability_id":1,"ability_name":"a","display_name":"One"},)"
                               R"({"ability_id":2,"ability_name":"a","display_name":"Two"})")}},
       "conflicting catalog names: One and Two"},
      // Within a record the display map is filled before the id map.
      {"display_before_id",
       {{"abilities.json",
         envelope("abilities", R"({"ability_id":1,"ability_name":"a","display_name":"One"},)"
                               R"({"ability_id":1,"ability_name":"b","display_name":"Two"},)"
                               R"({"ability_id":2,"ability_name":"a","display_name":"Three"})")}},
       "conflicting catalog names: a and b"},
      {"qualified_conflict",
       {{"modifiers.json",
         envelope("modifiers", R"({"modifier_id":5,"modifier_name":"m","qualified_modifier_id":5,)"
                               R"("qualified_modifier_name":"q"})")}},
       "conflicting catalog names: m and q"},
      {"misc_conflict",
       {{"misc.json", envelope("misc", R"([1,"a",{"_class":"citadel_breakable_prop"}],)"
                                       R"([1,"b",{"_class":"citadel_breakable_prop"}])")}},
       "conflicting catalog names: a and b"},
      {"hero_id_string",
       {{"heroes.json", envelope("heroes", R"({"hero_id":"1","hero_name":"a"})")}},
       "invalid vesk-data JSON: invalid type: string \"1\", expected i64 at line 1 column 94"},
      {"ability_id_float",
       {{"abilities.json", envelope("abilities", R"({"ability_id":3.0,"ability_name":"a"})")}},
       "invalid vesk-data JSON: invalid type: floating point `3.0`, expected u32 at line 1 column "
       "100"},
      {"ability_missing_name",
       {{"abilities.json", envelope("abilities", R"({"ability_id":3})")}},
       "invalid vesk-data JSON: missing field `ability_name` at line 1 column 99"},
      {"records_object",
       {{"misc.json",
         R"({"catalog":"misc","client_version":"6032","source_commit":"a1b2c3","records":{}})"}},
       "invalid vesk-data JSON: invalid type: map, expected a sequence at line 1 column 77"},
      {"misc_definition_string",
       {{"misc.json", envelope("misc", R"({"misc_id":1,"misc_name":"a","definition":"x"})")}},
       "invalid vesk-data JSON: invalid type: string \"x\", expected struct MiscDefinition at line "
       "1 column 123"},
      {"misc_class_number",
       {{"misc.json",
         envelope("misc", R"({"misc_id":1,"misc_name":"a","definition":{"_class":5}})")}},
       "invalid vesk-data JSON: invalid type: integer `5`, expected a string at line 1 column 131"},
      {"envelope_too_long",
       {{"heroes.json", R"(["heroes","6032","a1b2c3",[],{}])"}},
       "invalid vesk-data JSON: trailing characters at line 1 column 30"},
      {"envelope_too_short",
       {{"heroes.json", R"(["heroes","6032","a1b2c3"])"}},
       "invalid vesk-data JSON: invalid length 3, expected struct Catalog with 4 elements at line "
       "1 column 26"},
      {"hero_array_short",
       {{"heroes.json", envelope("heroes", R"([1,"a"])")}},
       "invalid vesk-data JSON: invalid length 2, expected struct Hero with 3 elements at line 1 "
       "column 87"},
      {"top_level_string",
       {{"heroes.json", R"("heroes")"}},
       "invalid vesk-data JSON: invalid type: string \"heroes\", expected struct Catalog at line 1 "
       "column 8"},
      {"duplicate_catalog",
       {{"heroes.json", R"({"catalog":"heroes","catalog":"heroes"})"}},
       "invalid vesk-data JSON: duplicate field `catalog` at line 1 column 29"},
      {"invalid_utf8",
       {{"heroes.json", envelope("heroes", "{\"hero_id\":1,\"hero_name\":\"\xff\"}")}},
       "invalid vesk-data JSON: invalid unicode code point at line 1 column 107"},
  };
  // Each case uses a directory named after it, so cases never share files.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = variant_dir("catalog_names", c.name, c.changes);
    if (std::string(c.name) == "heroes_is_dir")
      std::filesystem::create_directory(dir / "heroes.json");
    auto names = CatalogNames::from_directory(dir);
    // Success maps to "", so the cases that should load expect an empty string.
    std::string got = names ? "" : names.error().to_string();
    if (std::string(c.name) == "heroes_is_dir") {
      EXPECT_EQ(got, "vesk-data IO error: Is a directory (os error 21)");
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// A view's array form has one position per member, optional members included.
TEST(CatalogNames, ArrayFormViewsNeedEveryPosition) {
  struct Case {
    const char* name;
    const char* kind;
    const char* record;
    // The error text, or the names read.
    std::string expected;
  };
  const std::string json = "invalid vesk-data JSON: ";
  const Case cases[] = {
      {"hero_with_nulls", "heroes", R"([9,"h",null])", "heroes {9:h}"},
      {"hero_of_four", "heroes", R"([9,"h",null,"x"])",
       json + "trailing characters at line 1 column 93"},
      {"ability_of_two", "abilities", R"([5,"a"])",
       json + "invalid length 2, expected struct Ability with 3 elements at line 1 column 90"},
      {"ability_with_nulls", "abilities", R"([5,"a",null])", "abilities {5:a}"},
      {"modifier_of_three", "modifiers", R"([5,"m",6])",
       json + "invalid length 3, expected struct Modifier with 4 elements at line 1 column 92"},
      {"modifier_of_four", "modifiers", R"([5,"m",6,"q"])", "modifiers {5:m 6:q}"},
      {"misc_of_two", "misc", R"([3,"b"])",
       json + "invalid length 2, expected struct Misc with 3 elements at line 1 column 85"},
      {"misc_definition_of_none", "misc", R"([3,"b",[]])",
       json +
           "invalid length 0, expected struct MiscDefinition with 1 element at line 1 column 87"},
      {"misc_definition_with_null", "misc", R"([3,"b",[null]])", ""},
  };
  // All four files start empty. Then only the catalog under test receives the single record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::optional<std::string>> files = {
        {"heroes.json", envelope("heroes", "")},
        {"abilities.json", envelope("abilities", "")},
        {"modifiers.json", envelope("modifiers", "")},
        {"misc.json", envelope("misc", "")}};
    files[std::string(c.kind) + ".json"] = envelope(c.kind, c.record);
    auto names = CatalogNames::from_directory(
        variant_dir("catalog_names", std::string("names_array_") + c.name, files));
    std::string got;
    if (!names) {
      got = names.error().to_string();
    } else {
      // Prints a map as "kind {id:name ...}" with ids ordered as strings and empty maps skipped. A
      // result with every map empty, such as misc_definition_with_null, therefore prints as "".
      auto add = [&got](const char* map, const auto& entries) {
        if (entries.empty()) return;
        std::map<std::string, std::string> sorted;
        for (const auto& [id, name] : entries) sorted.emplace(std::to_string(id), name);
        got += std::string(got.empty() ? "" : " ") + map + " {";
        for (const auto& [id, name] : sorted) {
          // The check on '{' leaves out the space before the first entry.
          got += (got.back() == '{' ? "" : " ") + id + ":" + name;
        }
        got += "}";
      };
      add("heroes", names->hero_names_by_id);
      add("abilities", names->ability_names_by_id);
      add("modifiers", names->modifier_names_by_id);
      add("breakables", names->breakable_names_by_id);
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Inserting an equal name again succeeds. A different name for the same key fails with a Message
// error and leaves the first name in place.
TEST(CatalogNames, InsertKeepsEqualNamesAndRefusesOthers) {
  std::unordered_map<std::string, std::string> map;
  EXPECT_TRUE(catalog_names::insert(map, std::string("k"), "v"));
  EXPECT_TRUE(catalog_names::insert(map, std::string("k"), "v"));
  auto r = catalog_names::insert(map, std::string("k"), "w");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DataErrorKind::Message);
  EXPECT_EQ(map.at("k"), "v");
}

}  // namespace
}  // namespace vesk
