/*
 * Drives prepared playback through a fake adapter whose own command kinds, 21 to 26, let the tests
 * build small demos with DemoBytes and see exactly which commands reach the adapter. Preparation
 * decodes the signon up to the sync-tick command, kind 3, and checks that serializers, class
 * information and a valid tick interval were installed; the prepared result keeps the adapter's
 * state. Each session rebuilds an adapter from that state, decodes a segment from a byte offset,
 * and calls a visitor once per finished tick. The tests fix the error texts, the order of visits
 * and that sessions leave the prepared state unchanged.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "common/bit_writer.hpp"
#include "tarvel/demo/demo_bytes.hpp"
#include "tarvel/playback/prepared.hpp"

namespace tarvel {
namespace {

using tarvel_test::DemoBytes;
using vesk_test::BitWriter;
using Bytes = std::vector<uint8_t>;

// Test-only command kinds of the fake adapter below.
constexpr uint32_t kSerializers = 21;
constexpr uint32_t kClasses = 22;
constexpr uint32_t kCreateTable = 23;  // body: entry count, then the entry bits
constexpr uint32_t kInterval = 24;     // body: a little-endian float
constexpr uint32_t kUpdateTable = 25;  // body: entry count, then the entry bits of table 0
constexpr uint32_t kNothing = 26;

// Meets the DemoAdapter concept checked below: handle_command runs each command through the
// CommandContext, while prepared_state and from_prepared carry the list of handled kinds from
// preparation into every session.
struct FakeAdapter {
  struct Error {
    tarvel::Error inner;
    // Lets Result errors from the context return directly as this adapter's error type.
    Error(tarvel::Error e) : inner(std::move(e)) {}  // NOLINT: engine errors convert implicitly
  };
  using PreparedState = std::vector<uint32_t>;

  // Each kind is appended before it is handled, so a kind whose handling fails is still listed.
  std::vector<uint32_t> seen;  // kinds handled; the kept part
  // Set only by from_prepared, so the fixture can confirm that a session's adapter was rebuilt
  // from the prepared state.
  bool from_prepared_state = false;

  std::expected<void, Error> handle_command(uint32_t kind, int32_t, std::span<const uint8_t> body,
                                            CommandContext& context) {
    seen.push_back(kind);
    Result<void> result;
    switch (kind) {
      case kSerializers:
        result = context.install_serializers(FlattenedSerializer{}, DecoderProfile{});
        break;
      case kClasses:
        // Installs empty class information directly on the state instead of going through a
        // context call.
        context.state.class_info = ClassInfo::from_entries({});
        context.state.class_info_installed = true;
        break;
      case kCreateTable: {
        StringTableCreate create;
        create.name = "table";
        // The first body byte is the entry count, and the rest is the bit-packed entry data that
        // table_entries produces.
        create.num_entries = body[0];
        create.string_data = body.subspan(1);
        result = context.create_string_table(std::move(create));
        break;
      }
      case kInterval: {
        float interval;
        // Copies the four body bytes in host byte order, the same way float_bytes writes them.
        std::memcpy(&interval, body.data(), 4);
        result = context.set_tick_interval(interval);
        break;
      }
      case kUpdateTable:
        // Always updates table 0, which is the only table the signon creates.
        result = context.update_string_table(body.subspan(1), 0, body[0]);
        break;
      default:
        break;
    }
    // Commands with no case leave result in its success state and just return.
    if (!result) return std::unexpected(Error(std::move(result.error())));
    return {};
  }
  PreparedState prepared_state() const { return seen; }
  static FakeAdapter from_prepared(const PreparedState& kept) {
    FakeAdapter a;
    a.seen = kept;
    a.from_prepared_state = true;
    return a;
  }
};
// Fails the build if FakeAdapter stops meeting the concept that PreparedPlayback requires.
static_assert(DemoAdapter<FakeAdapter>);

// `count` new entries (no key, no value) at the next indexes.
Bytes table_entries(uint8_t count) {
  // Each entry is three bits: next index set, no key, no value.
  BitWriter w;
  for (int i = 0; i < count; ++i) w.bit(true).bit(false).bit(false);
  // The count byte comes first, as kCreateTable and kUpdateTable read it from body[0].
  Bytes body = {count};
  body.insert(body.end(), w.bytes().begin(), w.bytes().end());
  return body;
}

Bytes float_bytes(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}

// Serializers, class information and a two-entry table, all at tick 0; it contains no sync-tick
// command.
DemoBytes signon() {
  DemoBytes d;
  d.command(kSerializers, 0).command(kClasses, 0).command(kCreateTable, 0, table_entries(2));
  return d;
}

// Turns either a prepare or a decode result into text, giving "<ok>" on success so that the errors
// can be compared as strings.
std::string error_text(const auto& result) {
  return result.has_value() ? std::string("<ok>") : result.error().inner.to_string();
}

struct Visit {
  int32_t tick;
  size_t changed_entries;
  std::vector<uint32_t> seen;
};

struct Walker {
  std::vector<Visit> visits;
  auto visitor() {
    // The lambda captures the Walker, so the Walker has to stay in place while a session is still
    // calling it.
    return [this](const ParserState& state, FakeAdapter& adapter) {
      // Records the tick, the number of changed entries in table 0 at visit time, and a copy of
      // every kind the adapter has handled so far.
      visits.push_back({state.tick, state.string_tables.tables()[0].changed.size(), adapter.seen});
    };
  }
  std::vector<int32_t> ticks() const {
    std::vector<int32_t> out;
    for (const auto& v : visits) out.push_back(v.tick);
    return out;
  }
};

TEST(ParserStateTest, InitialValueCopyAndClearing) {
  ParserState s = ParserState::create();
  EXPECT_EQ(s.tick, -1);
  // Compares the bit pattern of the default interval so that float rounding cannot hide a change.
  EXPECT_EQ(std::bit_cast<uint32_t>(s.tick_interval), 0x3D088889u);
  EXPECT_FALSE(s.serializers_installed);
  EXPECT_FALSE(s.class_info_installed);

  BitWriter w;
  w.bit(true).bit(false).bit(false);
  StringTableCreate create;
  create.name = "t";
  create.num_entries = 1;
  create.string_data = w.bytes();
  // Creating the table marks its one entry as changed, and put_entity adds one entry to the entity
  // change list.
  ASSERT_TRUE(s.string_tables.create_string_table(create, {}).has_value());
  Entity e;
  e.class_name = std::make_shared<const std::string>("C");
  s.entities.put_entity(2, std::move(e));
  s.tick = 9;

  // The clone shares its serializers, since the tokens are equal, but keeps separate change lists,
  // which the checks after clearing show.
  const ParserState copy = s.clone();
  EXPECT_EQ(copy.serializers.token(), s.serializers.token()) << "serializers are shared";
  // Clears only the per-tick change lists; table entries, entities and the tick stay.
  s.clear_tick_changes();
  EXPECT_TRUE(s.string_tables.tables()[0].changed.empty());
  EXPECT_TRUE(s.entities.touched.empty());
  EXPECT_TRUE(s.entities.changes.empty());
  EXPECT_EQ(s.string_tables.tables()[0].entries.size(), 1u);
  EXPECT_NE(s.entities.find(2), nullptr);
  EXPECT_EQ(s.tick, 9);
  // The copy keeps its own lists.
  EXPECT_EQ(copy.string_tables.tables()[0].changed.size(), 1u);
  EXPECT_EQ(copy.entities.changes.size(), 1u);
}

TEST(PreparedPlaybackTest, SignonChecks) {
  struct Case {
    const char* name;
    DemoBytes demo;
    std::string error;
  };
  // Without any install command the serializer check fails first, so it is checked before class
  // information.
  DemoBytes no_tables;
  no_tables.command(kNothing, 0).command(3, 0);
  DemoBytes no_classes;
  no_classes.command(kSerializers, 0).command(3, 0);
  DemoBytes bad_interval = signon();
  bad_interval.command(kInterval, 0, float_bytes(0.0f)).command(3, 0);
  // After the sync tick, a full kind-7 command at tick 1 is followed by a header of kind 7, tick 2
  // and a 5-byte size with no body, so reading it needs 40 bits and finds none. Preparation
  // reaches this command, so it reads past the signon.
  DemoBytes cut = signon();
  cut.command(3, 0).command(7, 1).raw({0x07, 0x02, 0x05});
  const std::vector<Case> cases = {
      {"no serializers nor classes", no_tables,
       "parse error: flattened serializers were not installed before DEM_SyncTick"},
      {"no classes", no_classes,
       "parse error: class information was not installed before DEM_SyncTick"},
      {"bad tick interval", bad_interval, "parse error: invalid tick interval 0"},
      {"cut after the signon", cut,
       "command at byte 33 (command Some(7), tick Some(2)): unexpected end of data: needed 40 "
       "bits, have 0"},
  };
  for (const auto& c : cases) {
    auto demo = DemoParser::create(c.demo.bytes());
    ASSERT_TRUE(demo.has_value()) << c.name;
    EXPECT_EQ(error_text(PreparedPlayback<FakeAdapter>::prepare(*demo, FakeAdapter{})), c.error)
        << c.name;
  }

  // A stop command, kind 0, ends the demo before any sync tick: preparation still succeeds, with
  // no sync-tick end and the tick left at -1, and the kind-7 command after it never reaches the
  // adapter.
  DemoBytes stop_ended = signon();
  stop_ended.command(0, 0).command(7, 5);
  auto demo = DemoParser::create(stop_ended.bytes());
  auto prepared = PreparedPlayback<FakeAdapter>::prepare(*demo, FakeAdapter{});
  ASSERT_TRUE(prepared.has_value()) << error_text(prepared);
  EXPECT_FALSE(prepared->index().sync_tick_end.has_value());
  EXPECT_EQ(prepared->state().tick, -1);
  EXPECT_EQ(prepared->adapter_state(),
            (std::vector<uint32_t>{kSerializers, kClasses, kCreateTable}));
}

TEST(PreparedPlaybackTest, TickIntervals) {
  struct Case {
    float value;
    std::string text;
  };
  // Each rejected value must also leave the stored interval at its default bits; note that -0 is
  // rejected and printed as "-0".
  for (const auto& c : std::vector<Case>{{-0.5f, "-0.5"},
                                         {-0.0f, "-0"},
                                         {std::numeric_limits<float>::infinity(), "inf"},
                                         {-std::numeric_limits<float>::infinity(), "-inf"},
                                         {std::numeric_limits<float>::quiet_NaN(), "NaN"}}) {
    ParserState state = ParserState::create();
    FieldDecodeContext fc = FieldDecodeContext::with_limits({}, state.tick_interval);
    std::vector<FieldPath> paths;
    CommandContext context(state, fc, paths, {}, nullptr);
    EXPECT_EQ(context.set_tick_interval(c.value).error().to_string(),
              "parse error: invalid tick interval " + c.text);
    EXPECT_EQ(std::bit_cast<uint32_t>(state.tick_interval), 0x3D088889u);
  }
  ParserState state = ParserState::create();
  FieldDecodeContext fc = FieldDecodeContext::with_limits({}, state.tick_interval);
  std::vector<FieldPath> paths;
  CommandContext context(state, fc, paths, {}, nullptr);
  // The smallest positive subnormal is accepted, and it is copied into both the parser state and
  // the field decode context.
  const float subnormal = std::numeric_limits<float>::denorm_min();
  ASSERT_TRUE(context.set_tick_interval(subnormal).has_value());
  EXPECT_EQ(state.tick_interval, subnormal);
  EXPECT_EQ(fc.tick_interval, subnormal);
}

struct Fixture {
  DemoBytes file;
  std::optional<Demo> demo;
  std::optional<PreparedPlayback<FakeAdapter>> prepared;
  uint64_t signon_end = 0;

  // Builds the signon and a sync-tick command, records signon_end as the offset right after them,
  // then lets the caller append tick commands and prepares the playback once for every walk.
  explicit Fixture(const std::function<void(DemoBytes&)>& ticks) : file(signon()) {
    file.command(3, 0);
    signon_end = file.size();
    ticks(file);
    demo.emplace(*DemoParser::create(file.bytes()));
    auto p = PreparedPlayback<FakeAdapter>::prepare(*demo, FakeAdapter{});
    EXPECT_TRUE(p.has_value()) << error_text(p);
    prepared.emplace(std::move(*p));
  }
  // A start of 0 means signon_end; each walk opens a new session from the same prepared playback.
  Walker walk(int32_t end, uint64_t start = 0) {
    Walker w;
    auto session = prepared->session(*demo);
    EXPECT_TRUE(session.has_value());
    EXPECT_TRUE(session->adapter().from_prepared_state);
    auto result =
        session->decode_segment(start == 0 ? signon_end : start, end, nullptr, w.visitor());
    EXPECT_TRUE(result.has_value()) << error_text(result);
    return w;
  }
};

// Tick 10 is visited only when the first tick-11 command arrives, and tick 11 only when the data
// runs out.
TEST(PlaybackSessionTest, VisitsOncePerTick) {
  Fixture f([](DemoBytes& d) {
    d.command(kNothing, 10).command(kUpdateTable, 10, table_entries(1)).command(kNothing, 11);
  });
  const Walker all = f.walk(PlaybackSession<FakeAdapter>::kNoEnd);
  ASSERT_EQ(all.ticks(), (std::vector<int32_t>{10, 11}));
  // The first visit still lists the signon's two changed entries plus its own.
  EXPECT_EQ(all.visits[0].changed_entries, 3u);
  EXPECT_EQ(all.visits[1].changed_entries, 0u);
  EXPECT_EQ(all.visits[0].seen.back(), kUpdateTable) << "both tick-10 commands come first";

  // The end tick is exclusive: the first command at tick 11 stops the walk, and only the finished
  // tick 10 is visited.
  const Walker until_11 = f.walk(11);
  EXPECT_EQ(until_11.ticks(), (std::vector<int32_t>{10}));
  EXPECT_TRUE(f.walk(10).ticks().empty()) << "the first command lies beyond the end";
  // The prepared table still shows only the signon's two changes, so each session works on its own
  // copy of the state.
  EXPECT_EQ(f.prepared->state().string_tables.tables()[0].changed.size(), 2u)
      << "sessions never change the prepared state";
}

TEST(PlaybackSessionTest, NegativeTicksAndStop) {
  Fixture negative([](DemoBytes& d) { d.command(kNothing, -1).command(kNothing, 5); });
  EXPECT_EQ(negative.walk(PlaybackSession<FakeAdapter>::kNoEnd).ticks(),
            (std::vector<int32_t>{-1, 5}));
  // With end 5, tick -1 is still pending when the walk stops, and a negative pending tick gets no
  // final visit.
  EXPECT_TRUE(negative.walk(5).ticks().empty()) << "no final visit of a negative tick";

  // The stop command at tick 6 ends the walk after tick 6 is visited, so the tick-7 command is
  // never decoded.
  Fixture stop([](DemoBytes& d) { d.command(kNothing, 4).command(0, 6).command(kNothing, 7); });
  EXPECT_EQ(stop.walk(PlaybackSession<FakeAdapter>::kNoEnd).ticks(), (std::vector<int32_t>{4, 6}));
}

TEST(PlaybackSessionTest, IdentityAndErrors) {
  Fixture f([](DemoBytes& d) { d.command(kNothing, 1).command(kInterval, 2, float_bytes(-1.0f)); });
  // A byte-for-byte copy in another buffer is rejected, so identity depends on the buffer itself
  // and not only on its contents.
  const Bytes copy = f.file.bytes();
  auto elsewhere = DemoParser::create(copy);
  EXPECT_EQ(f.prepared->session(*elsewhere).error().to_string(),
            "parse error: prepared playback belongs to a different demo buffer or decode limits");
  ASSERT_TRUE(f.prepared->identity().matches(*f.demo));

  auto session = f.prepared->session(*f.demo);
  Walker w;
  auto result = session->decode_segment(f.signon_end, PlaybackSession<FakeAdapter>::kNoEnd, nullptr,
                                        w.visitor());
  // The bad interval at tick 2 fails before tick 2 is visited, so only tick 1 appears.
  EXPECT_EQ(error_text(result), "parse error: invalid tick interval -1");
  EXPECT_EQ(w.ticks(), (std::vector<int32_t>{1})) << "no final visit after an error";

  // A visitor's error ends the walk at once.
  auto again = f.prepared->session(*f.demo);
  int visits = 0;
  // try_decode_segment lets the visitor return an error, and that error becomes the walk's result.
  auto stopped = again->try_decode_segment(
      f.signon_end, PlaybackSession<FakeAdapter>::kNoEnd, nullptr,
      [&](const ParserState&, FakeAdapter&) -> std::expected<void, FakeAdapter::Error> {
        ++visits;
        return std::unexpected(FakeAdapter::Error(Error::parse("stop")));
      });
  EXPECT_EQ(error_text(stopped), "parse error: stop");
  EXPECT_EQ(visits, 1);
  // Valid start offsets run from 16 to the file size inclusive, so 15 is rejected.
  EXPECT_EQ(
      error_text(again->decode_segment(15, 5, nullptr, w.visitor())),
      "parse error: command offset 15 outside valid range 16..=" + std::to_string(f.file.size()));
}

}  // namespace
}  // namespace tarvel
