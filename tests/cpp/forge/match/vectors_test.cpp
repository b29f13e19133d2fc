// The synthetic match's vectors as real files carry them: the controllers' stat-viewer values
// and dynamic ability values shrink and grow again, the parser holds what the forge's truth
// holds at every tick, keyframes list only elements within each vector's length, and a reader
// that plays the match through agrees with one that seeks to each keyframe, on every field of
// every entity.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "forge/match/state_compare.hpp"
#include "forge/vector_checks.hpp"
#include "game/demo/parser.hpp"
#include "match.hpp"
#include "match_schema.hpp"
#include "tarvel/demo/stream.hpp"
#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/playback/command_context.hpp"

namespace {

using forge_match_test::compare_decoded;
using forge_match_test::compare_state;
using forge_match_test::compare_touched;
using forge_match_test::first_lines;

forge::MatchOptions options(forge::MatchSize size, int32_t game_mode) {
  forge::MatchOptions o = forge::match_options(size, 7);
  o.game_mode = game_mode;
  return o;
}

// Plays the demo from the end of the signon as a reader that uses keyframes only to seek (it
// reads past full packets), and at each keyframe compares the state it reached with a seek to
// that keyframe. Returns the differences; `keyframes` receives the ticks of those met.
std::vector<std::string> play_through_and_seek(const vesk::Parser& parser,
                                               std::vector<int32_t>& keyframes) {
  std::vector<std::string> out;
  auto prepared = parser.prepared();
  if (!prepared) return {prepared.error().to_string()};
  auto demo = tarvel::DemoParser::create(parser.bytes());
  if (!demo) return {demo.error().to_string()};
  auto session = (*prepared)->session(*demo);
  if (!session) return {session.error().to_string()};
  auto iter = session->demo().commands_from(*(*prepared)->index().sync_tick_end);
  if (!iter) return {iter.error().to_string()};
  tarvel::ParserState& state = session->state();
  tarvel::FieldDecodeContext field_context =
      tarvel::FieldDecodeContext::with_limits(session->demo().limits(), state.tick_interval);
  std::vector<tarvel::FieldPath> paths;
  std::vector<uint8_t> body;
  std::optional<int32_t> prev;
  while (auto item = iter->next()) {
    if (!*item) return {item->error().to_string()};
    const tarvel::CommandFrame& frame = **item;
    if (prev && frame.tick != *prev) state.clear_tick_changes();
    state.tick = frame.tick;
    prev = frame.tick;
    if (frame.kind == tarvel::DEM_Stop) break;
    if (frame.kind == tarvel::DEM_FullPacket) {
      keyframes.push_back(frame.tick);
      auto seek = parser.parse_to_tick(frame.tick);
      if (!seek) return {seek.error().to_string()};
      for (std::string& d : compare_decoded(state.entities, seek->entities))
        out.push_back("keyframe " + std::to_string(frame.tick) + ": " + d);
      continue;
    }
    if (auto ok = frame.decode_body(body); !ok) return {ok.error().to_string()};
    tarvel::CommandContext context(state, field_context, paths, session->demo().limits(), nullptr);
    if (auto ok = session->adapter().handle_command(frame.kind, frame.tick, body, context); !ok)
      return {ok.error().to_string()};
  }
  return out;
}

// Walks the match and compares it with the truth: the entities a tick changed at every tick,
// every entity at keyframes and at the end.
std::vector<std::string> walk_against_truth(const forge::Match& m, const vesk::Parser& parser) {
  const forge::Truth& truth = m.truth;
  forge_match_test::TruthFollower follower(truth);
  std::set<int32_t> keyframes(truth.keyframes.begin(), truth.keyframes.end());
  std::vector<std::string> problems;
  auto r = parser.decode_segment(
      std::nullopt, INT32_MAX, nullptr,
      [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) {
        const std::set<int32_t> touched = follower.advance_to(state.tick);
        if (problems.size() > 20) return;
        std::vector<std::string> found;
        if (keyframes.contains(state.tick) || state.tick == truth.playback_ticks) {
          found = compare_state(follower.entities(), state.entities);
        } else {
          compare_touched(follower.entities(), touched, state.entities, found);
        }
        for (std::string& f : found)
          problems.push_back("tick " + std::to_string(state.tick) + ": " + f);
      });
  if (!r) problems.push_back(r.error().to_string());
  return problems;
}

class MatchVectors : public testing::TestWithParam<int32_t> {};

// One test per mode, so that each match is written once.
TEST_P(MatchVectors, ShrinkAndRegrowReadAsTheTruthSays) {
  auto m = forge::Match::write(options(forge::MatchSize::Short, GetParam()));
  ASSERT_TRUE(m) << m.error().message;
  const forge::Truth& truth = m->truth;

  // The match really destroys elements and writes into them again.
  size_t shrinks = 0, regrown = 0;
  std::map<int32_t, std::set<forge::FieldPath>> destroyed;
  for (const forge::TruthTick& t : truth.ticks) {
    for (const forge::TruthChange& c : t.changes) {
      if (c.kind == forge::ChangeKind::Created || c.kind == forge::ChangeKind::Deleted) {
        destroyed.erase(c.index);
        continue;
      }
      for (const forge::TruthField& f : c.fields) regrown += destroyed[c.index].erase(f.path);
      shrinks += !c.removed.empty();
      destroyed[c.index].insert(c.removed.begin(), c.removed.end());
    }
  }
  EXPECT_GT(shrinks, 10u);
  EXPECT_GT(regrown, 10u);

  // Keyframes re-create every entity with only the elements within each vector's length.
  forge::Schema schema;
  for (forge::SerializerDesc& s : forge::match_serializers()) ASSERT_TRUE(schema.add(std::move(s)));
  size_t listed = 0;
  for (const forge::TruthTick& t : truth.ticks) {
    for (const forge::TruthChange& c : t.keyframe_changes) {
      if (c.kind != forge::ChangeKind::Created) continue;
      const forge::SerializerNode* serializer = schema.find(c.class_name);
      ASSERT_NE(serializer, nullptr) << c.class_name;
      EXPECT_EQ(forge_test::elements_beyond_length(schema, *serializer, c.fields),
                std::vector<std::string>{})
          << "keyframe " << t.tick << " #" << c.index;
      ++listed;
    }
  }
  EXPECT_GT(listed, 0u);

  vesk::Parser parser(m->demo);
  const std::vector<std::string> problems = walk_against_truth(*m, parser);
  EXPECT_TRUE(problems.empty()) << first_lines(problems);

  // A reader that plays the match through agrees with one that seeks to each keyframe.
  std::vector<int32_t> keyframes;
  const std::vector<std::string> differences = play_through_and_seek(parser, keyframes);
  EXPECT_TRUE(differences.empty()) << first_lines(differences);
  EXPECT_EQ(keyframes, m->truth.keyframes);
}

INSTANTIATE_TEST_SUITE_P(Modes, MatchVectors,
                         testing::Values(forge::kGameModeNormal, forge::kGameModeStreetBrawl),
                         [](const testing::TestParamInfo<int32_t>& info) {
                           return info.param == forge::kGameModeNormal ? "SixVsSix" : "StreetBrawl";
                         });

// Writing the full match takes minutes without optimisation, so the sanitizer build (Debug)
// leaves this one to the release build; the short matches above run in both.
#ifdef NDEBUG
TEST(FullMatchVectors, PlayedThroughAgreesWithASeekToEachKeyframe) {
  forge::MatchOptions o = options(forge::MatchSize::Full, forge::kGameModeNormal);
  o.record_changes = false;
  auto m = forge::Match::write(o);
  ASSERT_TRUE(m) << m.error().message;
  vesk::Parser parser(m->demo);
  std::vector<int32_t> keyframes;
  const std::vector<std::string> differences = play_through_and_seek(parser, keyframes);
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences\n"
                                   << first_lines(differences);
  EXPECT_EQ(keyframes, m->truth.keyframes);
  EXPECT_GE(keyframes.size(), 30u);
}
#endif

}  // namespace
