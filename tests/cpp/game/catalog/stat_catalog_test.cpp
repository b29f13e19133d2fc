/*
 * Tests how StatCatalog loads the catalog files from a fixture directory and from raw JSON texts,
 * and what its indexes, inferred stat changes and error messages look like afterwards. Most tests
 * share one catalog that fixture() loads once, so they read the same fixture data. The failure
 * tests rebuild a directory per case with some files replaced or removed through variant_dir. They
 * check the error kind and the full message, including line and column. The array-form tests pass
 * four JSON texts straight to from_json_bytes. They check which positional lengths are accepted
 * for records, envelopes and engine names.
 */
#include "game/catalog/stat_catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/catalog/catalog_dir.hpp"
#include "support/json/json_writer.hpp"

namespace vesk {
namespace {

using testing::fixture_dir;
using testing::variant_dir;

// Loads the shared fixture only on the first call, because the static local is built once. On a
// load error it reports a non-fatal failure with the error text and falls back to a
// default-constructed StatCatalog, so the tests still run and fail on their own checks.
const StatCatalog& fixture() {
  static const StatCatalog catalog = [] {
    auto c = StatCatalog::from_directory(fixture_dir("stat_catalog"));
    if (!c) ADD_FAILURE() << c.error().to_string();
    return c ? std::move(*c) : StatCatalog{};
  }();
  return catalog;
}

// Hash-map iteration order is unspecified, so the keys are copied and sorted to give a vector that
// can be compared with a fixed expectation.
template <typename Map>
auto sorted_keys(const Map& map) {
  std::vector<typename Map::key_type> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Turns each stat change of a record into its JSON text, so a whole change, nested scaling object
// included, is compared as one string.
std::vector<std::string> change_texts(const Record& r) {
  std::vector<std::string> out;
  for (const auto& c : r.stat_changes) out.push_back(support::to_json_text(c));
  return out;
}

TEST(StatCatalog, LoadsTheWholeDirectory) {
  const StatCatalog& c = fixture();
  EXPECT_EQ(c.data_version, "6032");
  EXPECT_EQ(c.snapshot_version, "6032");
  EXPECT_EQ(c.source_commit, "a1b2c3d");
  EXPECT_EQ(sorted_keys(c.heroes), (std::vector<std::int64_t>{6}));
  EXPECT_EQ(c.heroes.at(6).display_name, "Abrams");
  EXPECT_TRUE(c.heroes.at(6).definition.find("m_mapBoundAbilities")->is_object());
  // Ability ids come from the abilities file; 16 appears as a key here and again below as the id
  // that "item_ammo" ends up with.
  EXPECT_EQ(sorted_keys(c.abilities), (std::vector<std::uint32_t>{10, 11, 12, 13, 14, 15, 16}));
  // A later record with the same name takes the name's id.
  EXPECT_EQ(c.ability_ids, (std::unordered_map<std::string, std::uint32_t>{{"ability_shield", 10},
                                                                           {"weapon_atlas", 11},
                                                                           {"ability_dodge", 12},
                                                                           {"item_ammo", 16},
                                                                           {"item_cloak", 14},
                                                                           {"ability_blink", 15}}));
  // Only three value types are loaded, and id 18 is the evasion type that the binding test below
  // relies on.
  EXPECT_EQ(c.modifier_value_types.at(18), "MODIFIER_VALUE_BULLET_EVASION");
  EXPECT_EQ(c.modifier_value_types.size(), 3u);
  // SILENCED is carried by 9 and 5: the lowest id wins.
  EXPECT_EQ(c.modifier_states,
            (std::unordered_map<std::string, std::uint32_t>{{"MODIFIER_STATE_STUNNED", 0},
                                                            {"MODIFIER_STATE_SILENCED", 5},
                                                            {"MODIFIER_STATE_INVISIBLE", 12}}));
  // The record indices in modifier_records and conditional_modifiers point into this vector, so
  // its order is part of what is checked.
  ASSERT_EQ(c.records.size(), 10u);
  EXPECT_EQ(c.records[9].record_key, "modifier_without_ids");
  // Modifier id 105 is carried by records 5 and 6, and its list keeps them in ascending record
  // order.
  EXPECT_EQ(c.modifier_records.at(105), (std::vector<std::size_t>{5, 6}));
  EXPECT_EQ(c.modifier_records.at(106), (std::vector<std::size_t>{6}));
  // A record whose two ids are equal is listed once for that id, not twice.
  EXPECT_EQ(c.modifier_records.at(107), (std::vector<std::size_t>{7}));  // both ids equal
  EXPECT_EQ(c.modifier_records.at(1100), (std::vector<std::size_t>{0}));
  EXPECT_EQ(c.modifier_records.size(), 15u);
  // Id 901 has more than one name in its records, and a conflicting name gives nullopt instead of
  // either name.
  EXPECT_EQ(c.engine_modifier_names.at(900), "modifier_citadel_knockdown");
  EXPECT_EQ(c.engine_modifier_names.at(901), std::nullopt);  // a, b, a
  // 10: the intrinsic modifier does not count; 13: two candidates; 15: a
  // cast-delay modifier may hold conditional effects; 77: no such ability.
  EXPECT_EQ(c.conditional_modifiers, (std::unordered_map<std::uint32_t, std::optional<std::size_t>>{
                                         {10, 0}, {13, std::nullopt}, {14, 4}, {15, 7}}));
  // Only the misc ids are compared; the generic data and scaling defaults come from the misc file
  // as whole JSON values.
  EXPECT_EQ(sorted_keys(c.misc), (std::vector<std::uint32_t>{500}));
  EXPECT_EQ(support::to_json_text(c.generic_data),
            R"({"m_nItemPricePerTier":[0,800,1600,3200,6400]})");
  EXPECT_EQ(support::to_json_text(c.scaling_class_defaults),
            R"({"scale_function_tech_damage":{"m_eSpecificStatScaleType":"ETechPower"}})");
}

// Checks the inferred evasion changes: an ability property that names a stat no modifier declares
// is copied onto the single eligible modifier record, if there is exactly one.
TEST(StatCatalog, BindsUndeclaredEvasion) {
  const StatCatalog& c = fixture();
  // One eligible modifier: the ability's change names it, the modifier gets a copy.
  EXPECT_EQ(
      change_texts(c.abilities.at(10)),
      (std::vector<std::string>{
          R"({"definition_path":"abilities/ability_shield/m_mapAbilityProperties/EvasionPercent",)"
          R"("kind":"ability_property","modifier_keys":["modifier_shield_active"],)"
          R"("property_name":"EvasionPercent","raw_value":"12.5",)"
          R"("scaling":{"_class":"scale_function_tech_damage","m_flStatScale":0.2},)"
          R"("stat":"MODIFIER_VALUE_BULLET_EVASION","usage_flags":"ConditionallyApplied","value":12.5})"}));
  // Record 0 is the conditional modifier of ability 10. Its second change is the inferred copy:
  // kind "inferred_property", no modifier_keys, and otherwise the same path, raw value, scaling
  // and stat as the ability's change.
  ASSERT_EQ(c.records[0].stat_changes.size(), 2u);
  EXPECT_EQ(
      support::to_json_text(c.records[0].stat_changes[1]),
      R"({"definition_path":"abilities/ability_shield/m_mapAbilityProperties/EvasionPercent",)"
      R"("kind":"inferred_property","modifier_keys":[],)"
      R"("property_name":"EvasionPercent","raw_value":"12.5",)"
      R"("scaling":{"_class":"scale_function_tech_damage","m_flStatScale":0.2},)"
      R"("stat":"MODIFIER_VALUE_BULLET_EVASION","usage_flags":"ConditionallyApplied","value":12.5})");
  // Record 1 is the intrinsic modifier that the catalog test excludes from conditional_modifiers
  // for ability 10.
  EXPECT_TRUE(c.records[1].stat_changes.empty());  // intrinsic: never a target

  // Provided by the game: nothing inferred.
  EXPECT_TRUE(c.abilities.at(12).stat_changes.empty());
  // Declared by its modifier: nothing inferred.
  EXPECT_TRUE(c.abilities.at(14).stat_changes.empty());
  // Record 4 is ability 14's conditional modifier, and its single change is the one it declares
  // itself, so nothing is added.
  EXPECT_EQ(c.records[4].stat_changes.size(), 1u);

  // Two eligible modifiers: no binding. An integer value becomes a float, the
  // raw value stays the integer.
  const auto& ammo = c.abilities.at(13).stat_changes;
  // Ability 13 maps to nullopt in conditional_modifiers because it has two candidates. The change
  // stays on the ability, and records 2 and 3 get no copy.
  ASSERT_EQ(ammo.size(), 2u);
  // The integer 30 in raw_value becomes the float 30.0 in value, while raw_value keeps its
  // unsigned integer type.
  EXPECT_EQ(ammo[1].find("value")->type(), support::JsonType::floating);
  EXPECT_EQ(ammo[1].find("value")->as_float(), 30.0);
  EXPECT_EQ(ammo[1].find("raw_value")->as_unsigned(), 30u);
  EXPECT_TRUE(ammo[1].find("scaling")->is_null());
  EXPECT_TRUE(ammo[1].find("modifier_keys")->items().empty());
  EXPECT_TRUE(c.records[2].stat_changes.empty());
  EXPECT_TRUE(c.records[3].stat_changes.empty());

  // Letters give a null value; a cast-delay modifier is no binding target.
  const auto& blink = c.abilities.at(15).stat_changes;
  // Ability 15's third change has the text "lots" as its raw value, so value is null. Record 7,
  // its cast-delay modifier, receives no copy.
  ASSERT_EQ(blink.size(), 3u);
  EXPECT_TRUE(blink[2].find("value")->is_null());
  EXPECT_EQ(blink[2].find("raw_value")->as_string(), "lots");
  EXPECT_TRUE(blink[2].find("modifier_keys")->items().empty());
  EXPECT_TRUE(c.records[7].stat_changes.empty());
}

// Builds an object-form catalog file. "extra" is spliced in verbatim just before "records", so it
// must end with a comma. The version and commit defaults match the fixture's other files, so a
// case that changes them triggers the snapshot check.
std::string envelope(const std::string& kind, const std::string& records = "",
                     const std::string& extra = "", const std::string& version = "6032",
                     const std::string& commit = "a1b2c3d") {
  return R"({"catalog":")" + kind + R"(","client_version":")" + version + R"(","source_commit":")" +
         commit + R"(",)" + extra + R"("records":[)" + records + "]}";
}

// The message expected when a catalog file fails to parse: the file's kind, the parser's message
// with its position, and the install hint.
std::string lacks(const std::string& kind, const std::string& message) {
  return kind + ".json lacks usable stat definitions: " + message +
         "; check `vesk versions` and install a catalog with `vesk get VERSION --force`";
}

// Each case replaces or removes files in a copy of the fixture. The expected text is the first
// error that loading meets, showing that all files are read, then parsed, then checked for
// snapshot and duplicates.
TEST(StatCatalog, FailuresComeInStepOrder) {
  struct Case {
    const char* name;
    // File name to new content; nullopt stands for a file that is absent in the case's directory.
    std::map<std::string, std::optional<std::string>> changes;
    std::string expected;
    // Invalid unless the case says otherwise; only the missing-file case expects Io.
    CalculationErrorKind kind = CalculationErrorKind::Invalid;
  };
  // The members shared by every record in the id cases. The expected columns below count from this
  // exact text, so changing it moves those columns.
  const std::string record =
      R"("record_key":"k","definition_path":"p","definition":{},"stat_changes":[])";
  // In "missing_misc" the junk heroes file is never parsed, because reading misc.json already
  // fails. In "snapshot_after_parse" the version mismatch in abilities.json loses to the truncated
  // misc.json.
  const Case cases[] = {
      // Every file is read before anything is parsed.
      {"missing_misc",
       {{"misc.json", std::nullopt}, {"heroes.json", "junk"}},
       "No such file or directory (os error 2)",
       CalculationErrorKind::Io},
      {"heroes_kind_first",
       {{"heroes.json", R"(["abilities","6032","a1b2c3d",[]])"}, {"abilities.json", "junk"}},
       "expected heroes catalog"},
      {"heroes_not_json",
       {{"heroes.json", "junk"}},
       lacks("heroes", "expected value at line 1 column 1")},
      {"misc_commit",
       {{"misc.json", R"(["misc","6032","other",[]])"}},
       "catalogs belong to different snapshots"},
      // The snapshot check waits for every parse.
      {"snapshot_after_parse",
       {{"abilities.json", envelope("abilities", "", "", "6033")},
        {"misc.json", "{\"catalog\":\"misc\",\n"}},
       lacks("misc", "EOF while parsing an object at line 2 column 0")},
      // The first problem in reading order: a bad member before a cut-off
      // file, a bad value before trailing characters.
      {"record_before_eof",
       {{"heroes.json", R"({"catalog":"heroes","records":[{"record_key":5,)"}},
       lacks("heroes", "invalid type: integer `5`, expected a string at line 1 column 46")},
      {"value_before_trailing",
       {{"heroes.json", R"({"catalog":7} {)"}},
       lacks("heroes", "invalid type: integer `7`, expected a string at line 1 column 12")},
      {"abilities_version",
       {{"abilities.json", envelope("abilities", "", "", "6033")}},
       "catalogs belong to different snapshots"},
      {"duplicate_ability",
       {{"abilities.json", envelope("abilities", "{" + record + R"(,"ability_id":1},{)" + record +
                                                     R"(,"ability_id":1})")}},
       "duplicate catalog ID"},
      {"duplicate_hero",
       {{"heroes.json",
         envelope("heroes", "{" + record + R"(,"hero_id":-1},{)" + record + R"(,"hero_id":-1})")}},
       "duplicate catalog ID"},
      {"duplicate_misc",
       {{"misc.json",
         envelope("misc", "{" + record + R"(,"misc_id":1},{)" + record + R"(,"misc_id":1})")}},
       "duplicate catalog ID"},
      // Known members are type-checked in every file, used or not.
      {"heroes_states_string",
       {{"heroes.json", R"({"modifier_states":"x"})"}},
       lacks("heroes", "invalid type: string \"x\", expected a map at line 1 column 22")},
      {"engine_names_empty",
       {{"modifiers.json", R"({"engine_modifier_names":{}})"}},
       lacks("modifiers", "missing field `records` at line 1 column 27")},
      {"misc_hero_id_string",
       {{"misc.json", envelope("misc", "{" + record + R"(,"hero_id":"7"})")}},
       lacks("misc", "invalid type: string \"7\", expected i64 at line 1 column 166")},
      {"ability_id_too_large",
       {{"abilities.json", envelope("abilities", "{" + record + R"(,"ability_id":4294967296})")}},
       lacks("abilities",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 181")},
      {"ability_id_negative",
       {{"abilities.json", envelope("abilities", "{" + record + R"(,"ability_id":-1})")}},
       lacks("abilities", "invalid value: integer `-1`, expected u32 at line 1 column 173")},
      {"ability_id_float",
       {{"abilities.json", envelope("abilities", "{" + record + R"(,"ability_id":3.0})")}},
       lacks("abilities", "invalid type: floating point `3.0`, expected u32 at line 1 column 174")},
      {"record_missing_key",
       {{"modifiers.json",
         envelope("modifiers", R"({"definition_path":"p","definition":{},"stat_changes":[]})")}},
       lacks("modifiers", "missing field `record_key` at line 1 column 141")},
      {"record_wrong_shape",
       {{"modifiers.json", envelope("modifiers", "7")}},
       lacks("modifiers", "invalid type: integer `7`, expected struct Record at line 1 column 85")},
      {"stat_changes_object",
       {{"modifiers.json",
         envelope("modifiers",
                  R"({"record_key":"k","definition_path":"p","definition":1,"stat_changes":{}})")}},
       lacks("modifiers", "invalid type: map, expected a sequence at line 1 column 154")},
      {"envelope_short",
       {{"misc.json", R"(["misc","6032"])"}},
       lacks("misc",
             "invalid length 2, expected struct CatalogFile with 9 elements at line 1 column 15")},
      {"empty_file",
       {{"heroes.json", ""}},
       lacks("heroes", "EOF while parsing a value at line 1 column 0")},
  };
  // SCOPED_TRACE names the case in any failure message, since all cases share the same assertions.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory name, built from the case name, so the variants do not
    // overwrite one another.
    auto dir = variant_dir("stat_catalog", std::string("stat_") + c.name, c.changes);
    auto catalog = StatCatalog::from_directory(dir);
    ASSERT_FALSE(catalog);
    EXPECT_EQ(catalog.error().kind(), c.kind);
    EXPECT_EQ(catalog.error().to_string(), c.expected);
  }
}

// Arrays stand for records, envelopes and engine names by position: every
// position is needed except the envelope's defaulted tail.
TEST(StatCatalog, ArrayFormsNeedEveryPositionButTheEnvelopeTail) {
  // Each case swaps only the abilities and modifiers texts; heroes and misc stay fixed at valid
  // four-element arrays.
  struct Case {
    const char* name;
    std::string abilities;
    std::string modifiers;
    // The error text, or a summary of what was loaded.
    std::string expected;
  };
  // The shortest accepted envelope: catalog kind, client version, source commit and an empty
  // records array, with the later positions left to their defaults.
  const std::string abilities = R"(["abilities","6032","a1b2c3d",[]])";
  const std::string modifiers = R"(["modifiers","6032","a1b2c3d",[]])";
  // Wraps one array-form record into an abilities envelope. Its sixth position is the ability id,
  // which is 5 in the accepted case.
  const auto ability_record = [](const std::string& record) {
    return R"(["abilities","6032","a1b2c3d",[)" + record + "]]";
  };
  // A nine-position modifiers envelope whose last position holds the engine names. The positions
  // between records and that last one are given neutral values.
  const auto engine_names = [](const std::string& names) {
    return R"(["modifiers","6032","a1b2c3d",[],{},{},null,null,)" + names + "]";
  };
  // A record needs exactly 11 positions. With fewer, the parser reports a length error; with
  // twelve, it reports trailing characters at the extra element. The envelope takes 3 to 9
  // positions, accepting anything from 4 upward, and an engine name needs exactly 2.
  const Case cases[] = {
      {"record_of_six", ability_record(R"(["a","/a",{},[],null,5])"), modifiers,
       lacks("abilities",
             "invalid length 6, expected struct Record with 11 elements at line 1 column 54")},
      {"record_of_four", ability_record(R"(["a","/a",{},[]])"), modifiers,
       lacks("abilities",
             "invalid length 4, expected struct Record with 11 elements at line 1 column 47")},
      {"record_of_ten", ability_record(R"(["a","/a",{},[],null,5,null,null,null,null])"), modifiers,
       lacks("abilities",
             "invalid length 10, expected struct Record with 11 elements at line 1 column 74")},
      {"record_of_twelve",
       ability_record(R"(["a","/a",{},[],null,5,null,null,null,null,null,null])"), modifiers,
       lacks("abilities", "trailing characters at line 1 column 80")},
      {"record_of_eleven_with_nulls",
       ability_record(R"(["a","/a",{},[],null,5,null,null,null,null,null])"), modifiers,
       "abilities [5] types 0 engine {}"},
      {"envelope_of_three", R"(["abilities","6032","a1b2c3d"])", modifiers,
       lacks("abilities",
             "invalid length 3, expected struct CatalogFile with 9 elements at line 1 column 30")},
      {"envelope_of_five", R"(["abilities","6032","a1b2c3d",[],{"7":"MODIFIER_VALUE_FIRE_RATE"}])",
       modifiers, "abilities [] types 1 engine {}"},
      {"envelope_of_nine", abilities,
       engine_names(R"({"records":[{"modifier_id":900,"modifier_name":"knock"}]})"),
       "abilities [] types 0 engine {900:knock}"},
      {"envelope_of_ten", abilities,
       R"(["modifiers","6032","a1b2c3d",[],{},{},null,null,{"records":[]},1])",
       lacks("modifiers", "trailing characters at line 1 column 65")},
      {"engine_names_of_none", abilities, engine_names("[]"),
       lacks("modifiers",
             "invalid length 0, expected struct EngineModifierNames with 1 element "
             "at line 1 column 51")},
      {"engine_name_of_one", abilities, engine_names("[[[900]]]"),
       lacks("modifiers",
             "invalid length 1, expected struct EngineModifierName with 2 elements "
             "at line 1 column 56")},
      {"engine_name_of_three", abilities, engine_names(R"([[[900,"knock",1]]])"),
       lacks("modifiers", "trailing characters at line 1 column 65")},
      {"engine_name_of_two", abilities, engine_names(R"([[[900,"knock"]]])"),
       "abilities [] types 0 engine {900:knock}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Heroes and misc are the same minimal valid texts in every case, so any error must come from
    // the abilities or modifiers text.
    auto catalog = StatCatalog::from_json_bytes(R"(["heroes","6032","a1b2c3d",[]])", c.abilities,
                                                c.modifiers, R"(["misc","6032","a1b2c3d",[]])");
    std::string got;
    if (!catalog) {
      got = catalog.error().to_string();
    } else {
      // A summary of what was loaded: the ability ids run together in sorted order, the value-type
      // count, and each engine name as id:name, with "-" for a null name.
      got = "abilities [";
      for (std::uint32_t id : sorted_keys(catalog->abilities)) got += std::to_string(id);
      got += "] types " + std::to_string(catalog->modifier_value_types.size()) + " engine {";
      for (std::uint32_t id : sorted_keys(catalog->engine_modifier_names)) {
        got += std::to_string(id) + ":" + catalog->engine_modifier_names.at(id).value_or("-");
      }
      got += "}";
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(StatCatalog, AcceptsMinimalAndUnusualForms) {
  const std::string record =
      R"("record_key":"k","definition_path":"p","definition":{},"stat_changes":[])";
  // Combines several edge cases: an ability record with a null id, an unknown "extra" member
  // holding nested values, a null scaling_class_defaults, an empty engine-name list, and a misc
  // record in array form whose eleventh position, 3, is its misc id.
  auto catalog = StatCatalog::from_json_bytes(
      R"(["heroes","6032","a1b2c3d",[]])",
      envelope("abilities", "{" + record + R"(,"ability_id":null,"ability_name":"x"})",
               R"("extra":{"nested":[1,2,{"x":null}]},"scaling_class_defaults":null,)"),
      envelope("modifiers", "", R"("engine_modifier_names":{"records":[]},)"),
      envelope("misc",
               R"([")" + std::string("k") + R"(","p",{},[],null,null,null,null,null,null,3])"));
  ASSERT_TRUE(catalog) << catalog.error().to_string();
  EXPECT_TRUE(catalog->heroes.empty());
  // An ability record whose id is null is dropped, and its name indexes nothing.
  EXPECT_TRUE(catalog->abilities.empty());
  EXPECT_TRUE(catalog->ability_ids.empty());
  EXPECT_TRUE(catalog->engine_modifier_names.empty());
  // A null scaling_class_defaults member and an absent generic_data both leave a null JSON value,
  // not an empty object.
  EXPECT_TRUE(catalog->scaling_class_defaults.is_null());
  EXPECT_TRUE(catalog->generic_data.is_null());
  // The array-form misc record is indexed under 3, the value at its last position.
  EXPECT_EQ(sorted_keys(catalog->misc), (std::vector<std::uint32_t>{3}));
}

}  // namespace
}  // namespace vesk
