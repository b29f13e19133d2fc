/*
 * StateCatalog reads modifiers.json, either from bytes or from a directory. It builds a map from
 * state number to a shared name with the MODIFIER_STATE_ prefix removed, and keeps the client
 * version and source commit. The tests cover the object and array forms, the names that are
 * refused, the JSON reader's error texts with their positions, and which problem is reported
 * first. They also check how StateError prints each of its kinds.
 */
#include "game/players/state_catalog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vesk {
namespace {

constexpr const char* kNoMapping =
    "modifiers.json has no state mapping; use `vesk versions` and `vesk get VERSION` to install "
    "a catalog that includes modifier states (use --force to replace a local copy)";

// The text before the states runs to column 87, so the states start at column 88. The column
// numbers in the error cases count from there; for example, {"1":2} puts the 2 at column 93 and
// the key "x" ends at column 91.
std::string file_with_states(const std::string& states) {
  return R"({"catalog":"modifiers","client_version":"5981","source_commit":"abc","modifier_states":)" +
         states + "}";
}

// Gives "ok" on success, so a case can match an error text only on failure.
std::string error_text(const std::string& json) {
  auto catalog = StateCatalog::from_json_bytes(json);
  return catalog ? std::string("ok") : catalog.error().to_string();
}

TEST(StateCatalog, ReadsNamesWithoutPrefix) {
  // Names keep everything after the prefix, so the digits-only "123" and the underscores-only "__"
  // are accepted. The largest uint32 is a valid number.
  auto catalog = StateCatalog::from_json_bytes(file_with_states(
      R"({"3":"MODIFIER_STATE_STAMINA_REGEN_PAUSED","0":"MODIFIER_STATE_123","4294967295":"MODIFIER_STATE___"})"));
  ASSERT_TRUE(catalog) << catalog.error().to_string();
  EXPECT_EQ(catalog->client_version, "5981");
  EXPECT_EQ(catalog->source_commit, "abc");
  ASSERT_EQ(catalog->states.size(), 3u);
  EXPECT_EQ(*catalog->states.at(3), "STAMINA_REGEN_PAUSED");
  EXPECT_EQ(*catalog->states.at(0), "123");
  EXPECT_EQ(*catalog->states.at(4294967295u), "__");
}

TEST(StateCatalog, AcceptedShapes) {
  // Array form (the states may be left out, which then means no mapping), extra members, a
  // number listed twice (the later name wins, so it is no duplicate).
  auto array = StateCatalog::from_json_bytes(R"(["modifiers","v","c",{"1":"MODIFIER_STATE_A"}])");
  ASSERT_TRUE(array) << array.error().to_string();
  EXPECT_EQ(*array->states.at(1), "A");

  // "01" reads as number 1, the same as "1", so the later name B replaces A and one entry remains.
  auto extra = StateCatalog::from_json_bytes(
      R"({"other":[1,2],"catalog":"modifiers","client_version":"v","source_commit":"c",)"
      R"("modifier_states":{"1":"MODIFIER_STATE_A","01":"MODIFIER_STATE_B"}} )");
  ASSERT_TRUE(extra) << extra.error().to_string();
  ASSERT_EQ(extra->states.size(), 1u);
  EXPECT_EQ(*extra->states.at(1), "B");
}

TEST(StateCatalog, Errors) {
  struct Case {
    std::string json;
    std::string text;
  };
  // A catalog other than modifiers, missing states, an empty states object and an array without
  // states all give the no-mapping text. A name needs the prefix and a nonempty suffix with no
  // lowercase letters or '-'. INVALID and COUNT are refused, and one name under two numbers is a
  // duplicate.
  const std::vector<Case> cases = {
      {R"({"catalog":"heroes","client_version":"v","source_commit":"c","modifier_states":{"1":"MODIFIER_STATE_A"}})",
       kNoMapping},
      {R"({"catalog":"modifiers","client_version":"v","source_commit":"c"})", kNoMapping},
      {file_with_states("{}"), kNoMapping},
      {R"(["modifiers","v","c"])", kNoMapping},
      {file_with_states(R"({"1":"MODIFIER_STATE_"})"),
       "invalid modifier state name: MODIFIER_STATE_"},
      {file_with_states(R"({"1":"MODIFIER_STATE_INVALID"})"),
       "invalid modifier state name: MODIFIER_STATE_INVALID"},
      {file_with_states(R"({"1":"MODIFIER_STATE_COUNT"})"),
       "invalid modifier state name: MODIFIER_STATE_COUNT"},
      {file_with_states(R"({"1":"MODIFIER_STATE_stunned"})"),
       "invalid modifier state name: MODIFIER_STATE_stunned"},
      {file_with_states(R"({"1":"MODIFIER_STATE_A-B"})"),
       "invalid modifier state name: MODIFIER_STATE_A-B"},
      {file_with_states(R"({"1":"STATE_STUNNED"})"), "invalid modifier state name: STATE_STUNNED"},
      {file_with_states(R"({"1":"MODIFIER_STATE_X","2":"MODIFIER_STATE_X"})"),
       "duplicate modifier state name: MODIFIER_STATE_X"},
      // JSON faults: the reader's description and position.
      {"5", "invalid type: integer `5`, expected struct File at line 1 column 1"},
      {R"({"catalog":"modifiers","catalog":"modifiers","client_version":"v","source_commit":"c"})",
       "duplicate field `catalog` at line 1 column 32"},
      {R"({"catalog":"modifiers","client_version":"v"})",
       "missing field `source_commit` at line 1 column 44"},
      {file_with_states(R"({"x":"MODIFIER_STATE_A"})"),
       "invalid value: string \"x\", expected u32 at line 1 column 91"},
      {file_with_states(R"({"1":2})"),
       "invalid type: integer `2`, expected a string at line 1 column 93"},
      {R"({"catalog":"modifiers","client_version":1,"source_commit":"c"})",
       "invalid type: integer `1`, expected a string at line 1 column 41"},
      {file_with_states("{}") + "x", "trailing characters at line 1 column 91"},
      // The first problem in reading order wins: a wrong type before a later syntax error or
      // trailing characters, and a syntax error before the checks of the names.
      {R"({"catalog":1,"client_version":"v",)",
       "invalid type: integer `1`, expected a string at line 1 column 12"},
      {file_with_states(R"({"1":2})") + "x",
       "invalid type: integer `2`, expected a string at line 1 column 93"},
      {file_with_states(R"({"1":"bad"})").substr(0, 98),
       "EOF while parsing an object at line 1 column 98"},
  };
  // In the cut case, file_with_states({"1":"bad"}) is 99 characters and substr keeps 98, dropping
  // only the final brace, so the end is met at column 98.
  for (const auto& c : cases) EXPECT_EQ(error_text(c.json), c.text) << c.json;
}

TEST(StateCatalog, DirectoryReadAndErrorTexts) {
  // A missing directory fails as Io and prints the operating system's message.
  auto missing = StateCatalog::from_directory("/nonexistent-vesk-dir");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), StateErrorKind::Io);
  EXPECT_EQ(missing.error().to_string(), "No such file or directory (os error 2)");

  const std::filesystem::path dir = std::filesystem::path(VESK_TEST_OUT_DIR) / "state_catalog";
  std::filesystem::create_directories(dir);
  // The directory read looks for modifiers.json inside the given directory.
  std::ofstream(dir / "modifiers.json") << file_with_states(R"({"7":"MODIFIER_STATE_SILENCED"})");
  auto catalog = StateCatalog::from_directory(dir);
  ASSERT_TRUE(catalog) << catalog.error().to_string();
  EXPECT_EQ(*catalog->states.at(7), "SILENCED");

  EXPECT_EQ(StateError::json({"expected value", 0, 0}).to_string(), "expected value");
  EXPECT_EQ(StateError::json({"expected value", 2, 7}).to_string(),
            "expected value at line 2 column 7");
  EXPECT_EQ(StateError::data(DataError::message("abc")).to_string(), "abc");
  // Data errors print their message as is, and library errors print with their kind in front.
  EXPECT_EQ(StateError::library(Error::parse("bad")).to_string(), "parse error: bad");
}

}  // namespace
}  // namespace vesk
