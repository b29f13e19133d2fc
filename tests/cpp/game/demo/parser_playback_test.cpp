// The parser's prepared-playback cache, parse to a tick and the two tick walks.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game/demo/demo_fixture.hpp"
#include "game/demo/parser.hpp"

namespace {

using namespace playback_test;
using vesk::Parser;

// Entity 1's health, or none without the entity.
std::optional<int64_t> health(const tarvel::ParserState& state, int32_t index) {
  // Resolves the field key through the CPawn serializer; a missing entity or serializer gives
  // nullopt rather than an error.
  const tarvel::Entity* entity = state.entities.find(index);
  const auto serializer = state.serializers.find("CPawn");
  if (!entity || !serializer) return std::nullopt;
  return entity->get_i64(serializer->resolve_field_key("m_iHealth"));
}

std::string text(const vesk::Error& error) {
  return error.to_string();
}

TEST(Prepared, IsBuiltOnceAndSharedByEveryCall) {
  Parser parser(build_fixture().bytes);
  auto first = parser.prepared();
  ASSERT_TRUE(first) << text(first.error());
  auto second = parser.prepared();
  ASSERT_TRUE(second);
  // Equal pointers and a single build show that the second call reused the cached playback.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(parser.prepared_builds(), 1u);
  // The signon's descriptors are what every session starts from.
  EXPECT_EQ((*first)->adapter_state().at(1), (vesk::EventDescriptor{"tick", {"t"}}));
}

// Repeated 20 times because the overlap depends on timing; the barrier releases both threads
// together so their prepared() calls race.
TEST(Prepared, TwoThreadsAskingAtOnceBuildOnce) {
  for (int round = 0; round < 20; ++round) {
    Parser parser(build_fixture().bytes);
    std::barrier start(2);
    const vesk::CitadelPlayback* seen[2] = {nullptr, nullptr};
    auto ask = [&](int i) {
      start.arrive_and_wait();
      auto prepared = parser.prepared();
      // Each thread writes only its own slot, and join makes both writes visible before the
      // checks.
      if (prepared) seen[i] = *prepared;
    };
    std::thread a(ask, 0);
    std::thread b(ask, 1);
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(parser.prepared_builds(), 1u);
  }
}

TEST(Prepared, FailedBuildIsReturnedAndRetriedByTheNextCall) {
  FixtureOptions options;
  options.send_tables = false;
  Parser parser(build_fixture(options).bytes);
  // A failed build is not cached: each call builds again, so the count reads 1, 2, 3.
  for (uint64_t call = 1; call <= 3; ++call) {
    auto prepared = parser.prepared();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(text(prepared.error()),
              "parse error: flattened serializers were not installed before DEM_SyncTick");
    EXPECT_EQ(parser.prepared_builds(), call);
  }
  // Every operation reports the preparation's error.
  EXPECT_FALSE(parser.parse_init());
  EXPECT_FALSE(parser.parse_to_tick(3));
  EXPECT_FALSE(parser.distinct_ticks());
  // Each of the three operations prepared once more and failed, taking the count from 3 to 6.
  EXPECT_EQ(parser.prepared_builds(), 6u);

  // Thirty-two zero bytes have no demo magic, which is reported as an Engine error, not a parse
  // error.
  Parser bad_magic(Bytes(32, 0));
  auto prepared = bad_magic.prepared();
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().kind(), vesk::ErrorKind::Engine);
}

// An error result leaves the cell open to retry, while a throw poisons it. From then on the poison
// message is returned without running any builder, so calls ends at 2 and no value is stored.
TEST(BuildOnceCell, ThrowingBuilderPoisonsTheCellForLaterBuilds) {
  vesk::BuildOnceCell<int> cell;
  int calls = 0;
  auto fails = [&]() -> vesk::Result<int> {
    ++calls;
    return std::unexpected(vesk::Error::parse("no"));
  };
  auto throws = [&]() -> vesk::Result<int> {
    ++calls;
    throw std::runtime_error("builder broke");
  };
  auto builds = [&]() -> vesk::Result<int> {
    ++calls;
    return 7;
  };
  EXPECT_EQ(text(cell.get_or_build(fails, "poisoned").error()), "parse error: no");
  EXPECT_EQ(text(cell.get_or_build(throws, "poisoned").error()), "parse error: poisoned");
  EXPECT_EQ(text(cell.get_or_build(builds, "poisoned").error()), "parse error: poisoned");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(cell.get(), nullptr);

  // A filled cell is never built again, so a poisoning builder cannot reach it.
  vesk::BuildOnceCell<int> filled;
  ASSERT_EQ(**filled.get_or_build(builds, "poisoned"), 7);
  EXPECT_EQ(**filled.get_or_build(throws, "poisoned"), 7);
  EXPECT_EQ(filled.builds(), 1u);
}

TEST(ParseInit, IsTheSignonStateWithItsChangeLists) {
  Parser parser(build_fixture().bytes);
  auto state = parser.parse_init();
  ASSERT_TRUE(state) << text(state.error());
  // Tick -1 is the state right after the signon: no entity is decoded yet, and the names table
  // lists entry 0 as changed by the signon.
  EXPECT_EQ(state->tick, -1);
  EXPECT_EQ(state->tick_interval, 1.0f / 64);
  EXPECT_TRUE(state->serializers_installed);
  EXPECT_EQ(state->class_info.find_by_name("CPawn"), 0);
  const tarvel::StringTable* names = state->string_tables.find("names");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->changed, (std::vector<uint32_t>{0}));
  EXPECT_EQ(state->entities.find(1), nullptr);
}

TEST(ParseToTick, StartsAtTheLastKeyframeAtOrBeforeTheTarget) {
  Parser parser(build_fixture().bytes);
  struct Case {
    int32_t target;
    int32_t tick;                  // the state's tick
    std::optional<int64_t> first;  // entity 1's health
    bool second;                   // entity 2 present: the walk started at the signon
  };
  // Entity 2 survives in ticks 1 to 3, so those walks begin at the signon; from 4 up it is gone,
  // so a keyframe was the start. Target 100 runs through the stop at 12 and keeps the last written
  // health of 9.
  const Case cases[] = {
      {1, 1, 1, true},
      {3, 3, 3, true},
      {4, 4, 4, false},
      {5, 5, 5, false},
      {7, 7, 7, false},
      {8, 8, 8, false},
      {100, 12, 9, false},
      // Below every tick: nothing after the signon is decoded.
      {0, -1, std::nullopt, false},
      {-5, -1, std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto state = parser.parse_to_tick(c.target);
    ASSERT_TRUE(state) << c.target << ": " << text(state.error());
    EXPECT_EQ(state->tick, c.tick) << c.target;
    EXPECT_EQ(health(*state, 1), c.first) << c.target;
    EXPECT_EQ(state->entities.find(2) != nullptr, c.second) << c.target;
  }
  // All nine calls share one preparation.
  EXPECT_EQ(parser.prepared_builds(), 1u);
}

TEST(ParseToTick, DemStopPastTheTargetIsAppliedWithItsTick) {
  // The last packet is at tick 9, the stop at 12: the stop still ends the demo.
  Parser parser(build_fixture().bytes);
  auto state = parser.parse_to_tick(9);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->tick, 12);
  EXPECT_EQ(health(*state, 1), 9);
  // The stop starts a new tick, so the change lists of tick 9 are gone.
  EXPECT_TRUE(state->entities.changes.empty());
  EXPECT_TRUE(state->entities.touched.empty());
}

TEST(ParseToTick, ChangeListsHoldOnlyTheLastTickDecoded) {
  Parser parser(build_fixture().bytes);
  auto state = parser.parse_to_tick(6);
  ASSERT_TRUE(state);
  // Tick 6 changed only entity 1, so the lists hold one Updated entry and one touched index, and
  // the names table shows no change.
  ASSERT_EQ(state->entities.changes.size(), 1u);
  EXPECT_EQ(state->entities.changes[0].kind, tarvel::EntityChangeKind::Updated);
  EXPECT_EQ(state->entities.changes[0].id.index, 1);
  EXPECT_EQ(state->entities.touched, (std::vector<int32_t>{1}));
  EXPECT_TRUE(state->string_tables.find("names")->changed.empty());

  // A keyframe's snapshot is listed at its own tick; the first command decoded keeps what the
  // signon listed (entry 0), as a walk's first visit does.
  auto at_keyframe = parser.parse_to_tick(4);
  ASSERT_TRUE(at_keyframe);
  // The signon's entry 0 followed by the keyframe snapshot's entries 0 and 1 gives {0, 0, 1}.
  EXPECT_EQ(at_keyframe->string_tables.find("names")->changed, (std::vector<uint32_t>{0, 0, 1}));
}

TEST(ParseToTick, WithoutKeyframesOrSyncTickGivesThePreparedState) {
  // Without a DEM_SyncTick the whole stream is signon, decoded once by the preparation.
  FixtureOptions options;
  options.sync_tick = false;
  options.keyframe_interval = 0;
  Parser parser(build_fixture(options).bytes);
  auto state = parser.parse_to_tick(5);
  ASSERT_TRUE(state) << text(state.error());
  // Target 5 makes no difference: the tick stays -1 while health is already 9, the final value,
  // and names lists only the signon's entry 0.
  EXPECT_EQ(state->tick, -1);
  EXPECT_EQ(health(*state, 1), 9);
  EXPECT_EQ(state->string_tables.find("names")->changed, (std::vector<uint32_t>{0}));
}

TEST(Index, DistinctTicksAndKeyframeOffsetsRelativeToTheStream) {
  const FixtureDemo demo = build_fixture();
  Parser parser(demo.bytes);
  auto ticks = parser.distinct_ticks();
  ASSERT_TRUE(ticks);
  EXPECT_EQ(*ticks, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));  // the stop ends the index
  auto keyframes = parser.full_packet_offsets();
  ASSERT_TRUE(keyframes);
  ASSERT_EQ(keyframes->size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The fixture records absolute file offsets, 16 bytes past the stream-relative offsets the
    // parser reports; the keyframes' second members match unchanged.
    EXPECT_EQ((*keyframes)[i].first, demo.keyframes[i].first - 16);
    EXPECT_EQ((*keyframes)[i].second, demo.keyframes[i].second);
  }
}

// One visitor call: the state's tick, entity 1's health and the adapter's pending event count;
// defaulted equality lets whole vectors be compared.
struct Visit {
  int32_t tick;
  std::optional<int64_t> first;
  size_t events;
  friend bool operator==(const Visit&, const Visit&) = default;
};

// Lets gtest print a Visit in failure messages, with - for no health.
std::ostream& operator<<(std::ostream& out, const Visit& v) {
  return out << "{" << v.tick << ", " << (v.first ? std::to_string(*v.first) : "-") << ", "
             << v.events << "}";
}

TEST(DecodeSegment, VisitsEachTickOnceInOrderFromTheGivenStart) {
  const FixtureDemo demo = build_fixture();
  Parser parser(demo.bytes);
  std::vector<Visit> visits;
  auto record = [&](const tarvel::ParserState& state, vesk::CitadelAdapter& adapter) {
    visits.push_back({state.tick, health(state, 1), adapter.events().size()});
    // Clearing after each visit makes every Visit count only the events of its own tick.
    adapter.events().clear();
  };

  // From the end of the signon to the end: every tick, then the stop's own visit.
  ASSERT_TRUE(parser.decode_segment(std::nullopt, INT32_MAX, nullptr, record));
  // Nine ticks plus the stop's visit make ten; at the stop the tick is 12 while health stays 9.
  ASSERT_EQ(visits.size(), 10u);
  for (int32_t t = 1; t <= 9; ++t) EXPECT_EQ(visits[t - 1], (Visit{t, t, 0})) << t;
  EXPECT_EQ(visits[9], (Visit{12, 9, 0}));

  // From the second keyframe, up to tick 9 exclusive.
  visits.clear();
  // Converts the fixture's absolute offset to the stream-relative start that decode_segment takes;
  // with tick 9 excluded, only tick 8 remains.
  const uint64_t keyframe = demo.keyframes[1].first - 16;
  ASSERT_TRUE(parser.decode_segment(keyframe, 9, nullptr, record));
  EXPECT_EQ(visits, (std::vector<Visit>{{8, 8, 0}}));

  // A class filter reaches the entity decoding.
  visits.clear();
  const tarvel::ClassFilter other = {"CSomethingElse"};
  // Keeping only another class leaves CPawn undecoded, so health is absent at ticks 1 and 2; tick
  // 3 is the exclusive end.
  ASSERT_TRUE(parser.decode_segment(std::nullopt, 3, &other, record));
  EXPECT_EQ(visits, (std::vector<Visit>{{1, std::nullopt, 0}, {2, std::nullopt, 0}}));
}

TEST(DecodeSegment, EventsAreOffUnlessTheVisitorEnablesThem) {
  Parser parser(build_fixture().bytes);
  std::vector<std::pair<int32_t, std::string>> seen;
  ASSERT_TRUE(
      parser.decode_segment(std::nullopt, 4, nullptr,
                            [&](const tarvel::ParserState& state, vesk::CitadelAdapter& adapter) {
                              for (const auto& e : adapter.events())
                                seen.emplace_back(e.tick, e.fields.at(0).second);
                              adapter.events().clear();
                              // Enabling type 207 during tick 1's visit turns events on for later
                              // ticks only. Ticks 2 and 3 each yield one event whose first field
                              // holds the tick as text.
                              if (state.tick == 1) adapter.enable_event_types({207});
                            }));
  // Tick 1 was decoded before production was on.
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{{2, "2"}, {3, "3"}}));
}

TEST(DecodeSegment, StartOffsetsAreCheckedAgainstTheFile) {
  const FixtureDemo demo = build_fixture();
  Parser parser(demo.bytes);
  const uint64_t length = demo.bytes.size();
  int visits = 0;
  auto count = [&](const tarvel::ParserState&, vesk::CitadelAdapter&) { ++visits; };
  // Stream offset length - 16 is the file's end, so the walk succeeds and visits nothing. One byte
  // further is rejected, and the message gives the absolute offset length + 1 against the range
  // 16..=length.
  EXPECT_TRUE(parser.decode_segment(length - 16, INT32_MAX, nullptr, count));
  EXPECT_EQ(visits, 0);
  auto past = parser.decode_segment(length - 15, INT32_MAX, nullptr, count);
  ASSERT_FALSE(past);
  EXPECT_EQ(text(past.error()), "parse error: command offset " + std::to_string(length + 1) +
                                    " outside valid range 16..=" + std::to_string(length));
  // An offset that overflows once the 16-byte header is added fails too, still without a visit.
  EXPECT_FALSE(parser.decode_segment(UINT64_MAX - 3, INT32_MAX, nullptr, count));
  EXPECT_EQ(visits, 0);
}

TEST(DecodeStatTicks, WalksFromTheSignonAndStopsAtTheVisitorsError) {
  Parser parser(build_fixture().bytes);
  std::vector<int32_t> ticks;
  // The visitor's error ends the walk and becomes the result, so tick 4 is never visited.
  auto result = parser.decode_stat_ticks(
      INT32_MAX, nullptr,
      [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) -> vesk::Result<void> {
        ticks.push_back(state.tick);
        if (state.tick == 3) return std::unexpected(vesk::Error::parse("enough"));
        return {};
      });
  ASSERT_FALSE(result);
  EXPECT_EQ(text(result.error()), "parse error: enough");
  EXPECT_EQ(ticks, (std::vector<int32_t>{1, 2, 3}));

  ticks.clear();
  ASSERT_TRUE(parser.decode_stat_ticks(
      6, nullptr,
      [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) -> vesk::Result<void> {
        ticks.push_back(state.tick);
        return {};
      }));
  // End tick 6 is exclusive: ticks 1 to 5.
  EXPECT_EQ(ticks, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(DecodeStatTicks, WithoutSyncTickNothingIsVisited) {
  FixtureOptions options;
  options.sync_tick = false;
  Parser parser(build_fixture(options).bytes);
  int visits = 0;
  auto count = [&](const tarvel::ParserState&, vesk::CitadelAdapter&) -> vesk::Result<void> {
    ++visits;
    return {};
  };
  // Without DEM_SyncTick neither walk finds a tick to visit, yet both succeed.
  ASSERT_TRUE(parser.decode_stat_ticks(INT32_MAX, nullptr, count));
  ASSERT_TRUE(
      parser.decode_segment(std::nullopt, INT32_MAX, nullptr,
                            [&](const tarvel::ParserState&, vesk::CitadelAdapter&) { ++visits; }));
  EXPECT_EQ(visits, 0);
}

}  // namespace
