// The player-state frame of a short forge match against the mask words it scripted on the pawns,
// named through a hand-made catalog, and the selection's errors in their order.
#include "game/players/player_state_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/frame_text.hpp"
#include "match.hpp"

namespace vesk {
namespace {

// Bits 0, 2 and 48 named; the scripted bit 95 is not.
constexpr const char* kCatalog =
    R"({"catalog": "modifiers", "client_version": "1", "source_commit": "abc",
        "modifier_states": {"0": "MODIFIER_STATE_STUNNED", "2": "MODIFIER_STATE_3RD",
                            "48": "MODIFIER_STATE_SILENCED", "7": "MODIFIER_STATE_UNUSED"}})";

// Writes the given text as modifiers.json into a directory of that name under the test temp
// directory and returns the directory, which is what build_player_states takes; a second call with
// the same name overwrites the file.
std::filesystem::path catalog_dir(const char* name, const char* text) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "modifiers.json") << text;
  return dir;
}

// Writes the Short match once per process through a function-local static. If writing fails, the
// failure is recorded once and every later call returns nullptr, which is why each test asserts
// non-null before dereferencing.
const forge::Match* match_with_changes() {
  static const auto match = []() -> std::unique_ptr<forge::Match> {
    auto written = forge::Match::write(forge::match_options(forge::MatchSize::Short));
    if (!written) {
      ADD_FAILURE() << written.error().message;
      return nullptr;
    }
    return std::make_unique<forge::Match>(std::move(*written));
  }();
  return match.get();
}

using Words = std::array<uint64_t, 4>;

// The six state cells a mask value shows through kCatalog, for the values the match scripts.
std::string states_text(const Words& predicted, const Words& enabled, const Words& disabled) {
  // Each word carries 32 mask bits. In {5, 0, 0x80000000, 0} the 5 sets bits 0 and 2 (STUNNED,
  // 3RD), and word 2's top bit is bit 2*32+31 = 95, which kCatalog leaves unnamed. {0, 0x10000, 0,
  // 0} is bit 32+16 = 48, SILENCED. Names are listed in byte order, so 3RD precedes STUNNED.
  const std::map<Words, std::string> names = {
      {Words{0, 0, 0, 0}, "[] []"},
      {Words{4, 0, 0, 0}, "[3RD] []"},
      {Words{5, 0, 0x80000000u, 0}, "[3RD,STUNNED] [95]"},
      {Words{0, 0x10000u, 0, 0}, "[SILENCED] []"},
  };
  // Each mask adds two cells, its known names and its unknown bit numbers, in the column order
  // predicted, enabled, disabled. A word pattern outside the map becomes "unscripted", so an
  // unexpected mask fails the row comparison instead of throwing.
  std::string out;
  for (const Words* words : {&predicted, &enabled, &disabled}) {
    const auto it = names.find(*words);
    out += " " + (it == names.end() ? std::string("unscripted") : it->second);
  }
  return out;
}

// Reads the fields named mask + ".0" to ".3" into words 0 to 3. A word the pawn lacks stays zero,
// so a pawn without the mask reads as all zeros.
Words words_of(const forge::TruthEntity& pawn, const std::string& mask) {
  Words words{};
  for (const auto& [path, field] : pawn.fields) {
    for (size_t k = 0; k < words.size(); ++k) {
      if (field.name == mask + "." + std::to_string(k)) words[k] = field.value.as_u64();
    }
  }
  return words;
}

TEST(PlayerStateFrame, MasksEqualTheScriptedWordsThroughACatalog) {
  ASSERT_NE(match_with_changes(), nullptr);
  const forge::Match& match = *match_with_changes();
  Parser parser(match.demo);
  const std::filesystem::path dir = catalog_dir("player_states_catalog", kCatalog);
  std::vector<int32_t> ticks;
  // The requested ticks run downward from 7000 in steps of 97. The expected rows below are built
  // from them sorted ascending without repeats, which is the order the frame is expected to give.
  for (int32_t t = 7000; t >= 100; t -= 97) ticks.push_back(t);
  ticks.push_back(100);  // repeated

  // A nullopt Steam ID filter keeps every player.
  auto frame = build_player_states(parser, dir, {ticks, std::nullopt});
  // The error payload holds either a StateError or a plain message, so either one is printed.
  ASSERT_TRUE(frame) << (std::holds_alternative<StateError>(frame.error().payload)
                             ? std::get<StateError>(frame.error().payload).to_string()
                             : std::get<std::string>(frame.error().payload));
  EXPECT_EQ(vesk_test::column_names(*frame),
            (std::vector<std::string>{"tick", "steam_id", "hero_id", "states", "unknown_states",
                                      "enabled_states", "unknown_enabled_states", "disabled_states",
                                      "unknown_disabled_states"}));

  std::vector<forge::MatchPlayer> players = match.facts.players;
  // Expected rows come per tick in controller order, matching the frame's row order.
  std::ranges::sort(players, {}, &forge::MatchPlayer::controller);
  std::vector<std::string> want;
  std::ranges::sort(ticks);
  ticks.erase(std::ranges::unique(ticks).begin(), ticks.end());
  // The ticks are ascending by now, so the cursor only moves forward through the match truth.
  forge::TruthCursor cursor(match.truth);
  size_t stunned = 0;
  for (const int32_t tick : ticks) {
    cursor.advance_to(tick);
    for (const forge::MatchPlayer& p : players) {
      const forge::TruthEntity& pawn = cursor.entities().at(p.pawn);
      const std::string states =
          states_text(words_of(pawn, "m_pModifierProp.m_bvEnabledPredictedStateMask"),
                      words_of(pawn, "m_pModifierProp.m_bvEnabledStateMask"),
                      words_of(pawn, "m_pModifierProp.m_bvDisabledStateMask"));
      // The count must lie strictly between zero and the row total, so the match has both rows
      // with states and rows without, and the comparison covers both.
      if (states != " [] [] [] [] [] []") ++stunned;
      want.push_back(std::to_string(tick) + " " + std::to_string(p.steam_id) + " " +
                     std::to_string(p.hero_id) + states);
    }
  }
  EXPECT_GT(stunned, 0u);
  EXPECT_LT(stunned, want.size());
  EXPECT_EQ(vesk_test::frame_rows(*frame), want);

  // A Steam ID filter keeps that player's rows only.
  auto one = build_player_states(parser, dir, {std::vector<int32_t>{100}, {{players[3].steam_id}}});
  ASSERT_TRUE(one);
  // Tick 100 is the smallest requested tick, so its rows come first in want, and want[3] is
  // players[3]'s row there.
  EXPECT_EQ(vesk_test::frame_rows(*one), (std::vector<std::string>{want[3]}));
}

TEST(PlayerStateFrame, ErrorsComeInTheirOrder) {
  ASSERT_NE(match_with_changes(), nullptr);
  Parser parser(match_with_changes()->demo);
  const std::filesystem::path good = catalog_dir("player_states_good", kCatalog);
  // This catalog names a state but is not a modifiers catalog, so it counts as having no mapping.
  const std::filesystem::path other =
      catalog_dir("player_states_other", R"({"catalog": "abilities", "client_version": "1",
        "source_commit": "a", "modifier_states": {"0": "MODIFIER_STATE_STUNNED"}})");
  struct Case {
    const char* name;
    std::filesystem::path dir;
    PlayerStateQuery query;
    std::string error;  // empty: an empty frame
  };
  const std::string no_mapping =
      "modifiers.json has no state mapping; use `vesk versions` and `vesk get VERSION` to "
      "install a catalog that includes modifier states (use --force to replace a local copy)";
  // The cases pin the order of the checks. The catalog comes before anything else, and a zero
  // Steam ID is reported before a negative tick. A negative tick is caught anywhere in the list,
  // and an absent tick is reported before an empty filter could make the frame empty. An empty
  // tick list or an empty Steam ID list gives an empty frame rather than an error.
  const Case cases[] = {
      {"catalog first", other, {std::vector<int32_t>{}, std::vector<uint64_t>{0}}, no_mapping},
      {"zero Steam ID before ticks",
       good,
       {std::vector<int32_t>{-1}, std::vector<uint64_t>{5, 0}},
       "steam_ids must contain nonzero Steam IDs"},
      {"negative tick",
       good,
       {std::vector<int32_t>{5, -1}, std::nullopt},
       "requested tick is negative or absent from the demo"},
      {"absent tick before an empty filter",
       good,
       {std::vector<int32_t>{99999}, std::vector<uint64_t>{}},
       "requested tick is negative or absent from the demo"},
      {"no ticks", good, {std::vector<int32_t>{}, std::nullopt}, ""},
      {"no players", good, {std::nullopt, std::vector<uint64_t>{}}, ""},
  };
  for (const Case& c : cases) {
    auto frame = build_player_states(parser, c.dir, c.query);
    if (c.error.empty()) {
      ASSERT_TRUE(frame) << c.name;
      // An empty frame still carries all nine columns.
      EXPECT_EQ(frame->height(), 0u) << c.name;
      EXPECT_EQ(frame->width(), 9u) << c.name;
      continue;
    }
    ASSERT_FALSE(frame) << c.name;
    ASSERT_TRUE(std::holds_alternative<StateError>(frame.error().payload)) << c.name;
    EXPECT_EQ(std::get<StateError>(frame.error().payload).to_string(), c.error) << c.name;
  }
  // A catalog directory that does not exist fails with an Io error, even with a default query.
  auto missing = build_player_states(parser, good / "nowhere", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(std::get<StateError>(missing.error().payload).kind(), StateErrorKind::Io);
}

}  // namespace
}  // namespace vesk
