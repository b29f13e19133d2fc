/*
 * Tests the Parser's direct reads of a demo: file_header, file_info, events_filtered and the
 * static read_cmd_body. Demos are assembled with the forge writers and the parser_test helpers.
 * game_event, wrapped and descriptor_list encode the protobuf bodies that go into packet messages,
 * and make_fixture lays out a whole demo together with the events a kFilter scan must return. The
 * other tests build small or damaged demos, run one read on a fresh Parser, and compare the result
 * or the exact error text. One test checks the packet scan against a plain bit-reader walk over
 * the same bytes.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>

#include "game/demo/demo_builder.hpp"
#include "game/demo/parser.hpp"
#include "tarvel/io/bit_reader.hpp"

namespace vesk {
namespace {

using namespace parser_test;
using forge::PacketWriter;
using forge::ProtoWriter;
namespace dem = forge::dem;

// Encodes a game event body. Field 1 holds the name only when one is given, and field 2 holds the
// descriptor id. Each value is a field-3 submessage, tagged 3 with an int32 in field 4 or tagged 1
// with a string in field 2. All longs are written before the text. The fixture pairs values with
// descriptor keys by position: {7} then "ak" against keys userid, weapon, headshot gives userid=7
// and weapon=ak, and headshot is left out.
Bytes game_event(int32_t id, std::optional<std::string> name, std::initializer_list<int32_t> longs,
                 const std::string& text = "") {
  ProtoWriter w;
  if (name) w.string(1, *name);
  w.int32(2, id);
  for (int32_t v : longs) w.message(3, ProtoWriter().uint(1, 3).int32(4, v));
  if (!text.empty()) w.message(3, ProtoWriter().uint(1, 1).string(2, text));
  return w.take();
}

// Encodes the body carried under message 72: the inner message id in field 1 and the inner payload
// in field 2. The scan names and filters the result by the inner id.
Bytes wrapped(int32_t inner, const Bytes& data) {
  return ProtoWriter().int32(1, inner).bytes(2, data).take();
}

// Encodes a descriptor list: one field-1 entry per item, holding its id, the name in the same
// position of names, and one field-3 key per string. names is advanced without a bound check, so
// it must hold at least as many entries as items.
Bytes descriptor_list(std::initializer_list<std::pair<int32_t, std::vector<std::string>>> items,
                      std::initializer_list<std::string> names) {
  ProtoWriter list;
  auto name = names.begin();
  for (const auto& [id, keys] : items) {
    ProtoWriter d;
    d.int32(1, id).string(2, *name++);
    for (const auto& key : keys) d.message(3, ProtoWriter().uint(1, 1).string(2, key));
    list.message(1, d);
  }
  return list.take();
}

// The demo that the direct reads are shown on. Its packets carry user messages, game events and
// descriptors at whatever bit offsets the framing gives; payload_offsets collects where the
// handled payloads start.
struct Fixture {
  Bytes demo;
  std::vector<GameEvent> events;  // expected for kFilter
  // Bit offsets that add_message returned for the payloads the scan handles. The first test needs
  // both byte-aligned and unaligned ones among them.
  std::vector<uint64_t> payload_offsets;
};

// No message in the fixture uses 1000. 72 and 205 are absent, yet their contents are still read.
const EventTypeSet kFilter = {207, 319, 106, 450, 452, 1000};

Fixture make_fixture() {
  Fixture f;
  forge::DemoWriter w;
  w.command(9, 0, Bytes{1, 2, 3});  // a console command before the header is passed over
  // The header body is compressed. build_num comes from field 13 and map_name from field 5, as the
  // first test checks.
  w.command(dem::FileHeader, 0,
            ProtoWriter().string(1, "PBDEMS2").string(5, "street_brawl").int32(13, 6021).data(),
            /*compress=*/true);

  // This event for descriptor 5 comes before the list in the same signon packet, so order within a
  // packet decides its name.
  const Bytes early = game_event(5, std::nullopt, {1});
  // Descriptor 6 has no keys, so round_start's two values are dropped and its fields stay empty.
  const Bytes list = descriptor_list({{5, {"userid", "weapon", "headshot"}}, {6, {}}},
                                     {"player_death", "round_start"});
  PacketWriter signon;
  f.payload_offsets.push_back(add_message(signon, 207, early));
  add_message(signon, 205, list);
  // Signon packets carry tick -1, which the early event keeps.
  w.command(dem::SignonPacket, -1, packet_body(signon.take()));
  // Before any descriptor list, a game event has only its own name or event_{id}.
  f.events.push_back({"event_5", {}, early, -1, 207});

  w.command(dem::SyncTick, 0, {});

  // Once descriptor 5 is known, the event's own name is ignored and the expected name is
  // player_death.
  const Bytes death = game_event(5, "ignored", {7}, "ak");
  // Id 99 has no descriptor, so its own name x is used.
  const Bytes named = game_event(99, "x", {});
  const Bytes start = game_event(6, std::nullopt, {1, 2});
  PacketWriter p;
  f.payload_offsets.push_back(add_message(p, 207, death));
  // Wrapped 319 is selected by its inner id and keeps only the inner bytes as payload.
  f.payload_offsets.push_back(add_message(p, 72, wrapped(319, {1, 2, 3})));
  // 106 raw and 106 wrapped are both selected but come out under different names, UM_Fade and
  // UserMessage_106.
  f.payload_offsets.push_back(add_message(p, 106, Bytes{9, 9}));
  f.payload_offsets.push_back(add_message(p, 72, wrapped(106, {4})));
  add_message(p, 452, Bytes{0xFF});  // selected but unnamed: passed over
  f.payload_offsets.push_back(add_message(p, 450, Bytes{7, 7}));
  add_message(p, 40, Bytes{0x00});       // not handled here, so never decoded
  add_message(p, 300, Bytes{0x00});      // a named user message the filter does not hold
  // Wrapped 300 is still decoded as a wrapper, then dropped because 300 is not in kFilter.
  f.payload_offsets.push_back(add_message(p, 72, wrapped(300, {5})));
  f.payload_offsets.push_back(add_message(p, 207, named));
  f.payload_offsets.push_back(add_message(p, 207, start));
  // Up to 8 trailing bits that do not form a message are ignored.
  p.bits().write_bits(0xFF, static_cast<unsigned>(8 - p.bits().bit_size() % 8));
  w.command(dem::Packet, 10, packet_body(p.take()), /*compress=*/true);
  // Expected events in stream order, all at tick 10. The unnamed 452 and the unselected 40 and 300
  // leave no entry.
  f.events.push_back({"player_death", {{"userid", "7"}, {"weapon", "ak"}}, death, 10, 207});
  f.events.push_back({"k_EUserMsg_HeroKilled", {}, {1, 2, 3}, 10, 319});
  f.events.push_back({"UM_Fade", {}, {9, 9}, 10, 106});
  f.events.push_back({"UserMessage_106", {}, {4}, 10, 106});
  f.events.push_back({"GE_FireBullets", {}, {7, 7}, 10, 450});
  f.events.push_back({"x", {}, named, 10, 207});
  f.events.push_back({"round_start", {}, start, 10, 207});

  // A full packet: its string tables are not looked at; a new list replaces descriptor 5.
  const Bytes renamed = descriptor_list({{5, {"victim"}}}, {"death2"});
  // Two values meet the new single-key descriptor, so only victim=8 remains.
  const Bytes later = game_event(5, std::nullopt, {8, 9});
  PacketWriter full;
  add_message(full, 205, renamed);
  f.payload_offsets.push_back(add_message(full, 207, later));
  // Field 1 holds the string-table part, which the event scan does not read. The packet bytes sit
  // in field 3 of field 2.
  const Bytes full_body = ProtoWriter()
                              .message(1, ProtoWriter().message(
                                              1, ProtoWriter().string(1, "ActiveModifiers")))
                              .message(2, ProtoWriter().bytes(3, full.take()))
                              .take();
  w.command(dem::FullPacket, 20, full_body);
  f.events.push_back({"death2", {{"victim", "8"}}, later, 20, 207});

  // playback_time 33.5 goes in field 1 and playback_ticks 2144 in field 2.
  w.file_info(20, ProtoWriter().float32(1, 33.5f).int32(2, 2144).data());
  w.command(dem::Stop, 21, {});
  // This round_start at tick 22 follows the stop and appears in no expected list, so the scan must
  // end at the stop.
  PacketWriter after;
  add_message(after, 207, game_event(6, std::nullopt, {}));
  w.command(dem::Packet, 22, packet_body(after.take()));
  f.demo = w.take();
  return f;
}

TEST(DirectRead, HeaderInfoAndEventsOfAHandMadeDemo) {
  const Fixture f = make_fixture();
  const Parser parser(Bytes(f.demo));

  auto header = parser.file_header();
  ASSERT_TRUE(header.has_value()) << header.error().to_string();
  EXPECT_EQ(header->build_num, 6021);
  EXPECT_EQ(header->map_name, "street_brawl");

  auto info = parser.file_info();
  ASSERT_TRUE(info.has_value()) << info.error().to_string();
  EXPECT_EQ(info->playback_ticks, 2144);
  EXPECT_EQ(info->playback_time, 33.5f);

  auto events = parser.events_filtered(kFilter);
  ASSERT_TRUE(events.has_value()) << events.error().to_string();
  // Compares every event in order, so a missing, extra or reordered event fails.
  EXPECT_EQ(*events, f.events);

  // The fixture exercises payloads on and off byte boundaries.
  bool aligned = false, unaligned = false;
  // Sorts each recorded bit offset by its remainder mod 8.
  for (uint64_t at : f.payload_offsets) (at % 8 == 0 ? aligned : unaligned) = true;
  EXPECT_TRUE(aligned);
  EXPECT_TRUE(unaligned);
}

TEST(DirectRead, TheFilterSelectsEvents) {
  const Parser parser(make_fixture().demo);
  // Runs one filtered scan on the shared parser and keeps only the names. A failed scan gives an
  // empty list once the expectation has reported it.
  const auto names = [&](const EventTypeSet& filter) {
    std::vector<std::string> out;
    auto events = parser.events_filtered(filter);
    EXPECT_TRUE(events.has_value()) << events.error().to_string();
    if (events) {
      for (const auto& e : *events) out.push_back(e.name);
    }
    return out;
  };
  using Names = std::vector<std::string>;
  // An empty filter selects nothing at all.
  EXPECT_EQ(names({}), Names{});
  // Wrapped user messages need only their inner id; 72 itself selects nothing.
  EXPECT_EQ(names({319, 72}), Names{"k_EUserMsg_HeroKilled"});
  // Raw and wrapped, a game user message has the same name.
  EXPECT_EQ(names({300}), (Names{"k_EUserMsg_Damage", "k_EUserMsg_Damage"}));
  // Five game events, in stream order. The one after the stop is not among them.
  EXPECT_EQ(names({207}), (Names{"event_5", "player_death", "x", "round_start", "death2"}));
}

// Only messages that can yield a selected event (and the wrappers 72 and 205) are decoded.
TEST(DirectRead, OnlyHandledMessagesAreDecoded) {
  const Bytes broken = {0x00};  // a key with tag 0
  const std::string failure =
      "protobuf decode error: failed to decode Protobuf message: invalid tag value: 0";
  // fails is true exactly where the broken body is decoded: always for 72 and 205, and for 207
  // only when the filter holds it.
  const struct {
    uint32_t id;
    EventTypeSet filter;
    bool fails;
  } cases[] = {
      {72, {}, true},     {205, {}, true},    {207, {}, false}, {207, {207}, true},
      {300, {300}, false},  // raw user messages are passed on undecoded
      {40, {40}, false},    {1000, {1000}, false}, {70'000, {70'000}, false},
  };
  for (const auto& c : cases) {
    PacketWriter p;
    add_message(p, c.id, broken);
    const Bytes body = packet_body(p.take());
    // Each case gets a demo with one packet at tick 1 that holds just that message.
    const Parser scanned(raw_demo(frame(dem::Packet, 1, body.size(), body)));
    auto events = scanned.events_filtered(c.filter);
    EXPECT_EQ(!events.has_value(), c.fails) << c.id;
    if (!events) {
      EXPECT_EQ(events.error().to_string(), failure) << c.id;
    } else if (c.id == 300) {
      ASSERT_EQ(events->size(), 1u);
      EXPECT_EQ((*events)[0].payload, broken);
    }
  }
}

// A packet's messages start on even bit offsets (the type takes 6, 10, 14 or 34 bits, the rest
// whole bytes): payloads of every length come out whole from each of them.
TEST(DirectRead, PayloadsComeOutWholeAtEveryOffset) {
  std::set<uint64_t> offsets;
  // Zero to three fillers move the payload by 0, 14, 28 or 42 bits. Each step adds 6 mod 8, giving
  // remainders 0, 6, 4 and 2 on top of the base, so four different even offsets are reached.
  for (int fillers = 0; fillers < 4; ++fillers) {
    // The longer lengths need a two-byte size varint, the shorter ones one byte.
    for (const size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 64, 65, 112, 113, 300}) {
      Bytes payload(length);
      // The bytes depend on both position and length, so a shifted or cut payload cannot compare
      // equal.
      for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 37 + length);
      PacketWriter p;
      // Each empty message of id 1 (not handled) moves the next payload by 14 bits.
      for (int i = 0; i < fillers; ++i) add_message(p, 1, Bytes{});
      offsets.insert(add_message(p, 300, payload) % 8);
      const Bytes body = packet_body(p.take());
      auto events =
          Parser(raw_demo(frame(dem::Packet, 1, body.size(), body))).events_filtered({300});
      ASSERT_TRUE(events.has_value()) << events.error().to_string();
      ASSERT_EQ(events->size(), 1u);
      EXPECT_EQ((*events)[0].payload, payload) << fillers << " fillers, " << length << " bytes";
    }
  }
  EXPECT_EQ(offsets, (std::set<uint64_t>{0, 2, 4, 6}));
}

// The scan reads most message headers straight from the packet's bytes and the last few through
// the bit reader. Over packets of many messages, cut at every byte and with bytes changed, it
// must give the payloads and the error that reading every header through the bit reader gives.
TEST(DirectRead, HeadersReadDirectlyAgreeWithTheBitReader) {
  const auto by_bit_reader = [](std::span<const uint8_t> data) {
    std::string out;
    tarvel::BitReader bits(data);
    // Eight or fewer remaining bits count as trailing padding and end the walk without error.
    while (bits.remaining() >= 9) {
      auto type = bits.read_ubitvar();
      // A failure ends the scan with nothing but the error.
      if (!type) return "error: " + Error(type.error()).to_string();
      auto size = bits.read_uvarint32();
      if (!size) return "error: " + Error(size.error()).to_string();
      const uint64_t payload_bits = uint64_t{*size} * 8;
      // The reference checks that the whole payload fits before reading it, and reports the bits
      // needed against the bits left.
      if (bits.remaining() < payload_bits) {
        return "error: " +
               Error(tarvel::Error::unexpected_eof(payload_bits, bits.remaining())).to_string();
      }
      Bytes payload(*size);
      EXPECT_TRUE(bits.read_bytes(payload));
      // Only 300 is kept, to match the {300} filter in by_scan, and its letters are shown between
      // brackets.
      if (*type == 300) out += "[" + std::string(payload.begin(), payload.end()) + "]";
    }
    return out;
  };
  const auto by_scan = [](std::span<const uint8_t> data) {
    const Bytes body = packet_body(data);
    auto events = Parser(raw_demo(frame(dem::Packet, 1, body.size(), body))).events_filtered({300});
    if (!events) return "error: " + events.error().to_string();
    std::string out;
    for (const GameEvent& e : *events) {
      out += "[" + std::string(e.payload.begin(), e.payload.end()) + "]";
    }
    return out;
  };

  // A fixed seed makes every run build the same packets, so a failure repeats.
  uint64_t state = 3;
  const auto next = [&] {
    // Linear congruential step. The top 31 bits are returned because they vary more than the low
    // ones.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  };
  for (int packet = 0; packet < 8; ++packet) {
    PacketWriter p;
    for (int m = 0; m < 40; ++m) {
      // Types of every ubitvar width; sizes of one and two varint bytes.
      const uint32_t id = std::array<uint32_t, 4>{1, 40, 300, 70'000}[next() % 4];
      // About one payload in eight is 130 to 229 bytes, which needs a two-byte size varint. The
      // rest are 0 to 11 bytes.
      Bytes payload(next() % 8 == 0 ? 130 + next() % 100 : next() % 12);
      for (auto& b : payload) b = static_cast<uint8_t>('a' + next() % 26);
      add_message(p, id, payload);
    }
    const Bytes whole = p.take();
    // Makes sure the packet holds at least one 300 payload, so the comparisons check something.
    ASSERT_NE(by_bit_reader(whole).find('['), std::string::npos);
    // The prefixes, from empty to whole, end the data inside types, sizes and payloads in turn.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
      const std::span<const uint8_t> data(whole.data(), cut);
      EXPECT_EQ(by_scan(data), by_bit_reader(data)) << "packet " << packet << " cut at " << cut;
    }
    for (int trial = 0; trial < 40; ++trial) {
      Bytes changed = whole;
      // One byte is replaced by a random value, which can turn a header into any type, size or
      // error.
      changed[next() % changed.size()] = static_cast<uint8_t>(next());
      EXPECT_EQ(by_scan(changed), by_bit_reader(changed))
          << "packet " << packet << " trial " << trial;
    }
  }
}

// Bit flags, so a case can name several reads with |.
enum Op : unsigned { kHeader = 1, kInfo = 2, kEvents = 4 };

// Runs one read and gives "ok" or the error's text. The events read uses the filter {207, 319}.
std::string error_text(const Parser& parser, Op op) {
  const EventTypeSet filter = {207, 319};
  switch (op) {
    case kHeader: {
      auto r = parser.file_header();
      return r ? "ok" : r.error().to_string();
    }
    case kInfo: {
      auto r = parser.file_info();
      return r ? "ok" : r.error().to_string();
    }
    case kEvents: {
      auto r = parser.events_filtered(filter);
      return r ? "ok" : r.error().to_string();
    }
  }
  // Reached only for a value that is none of the three flags.
  return "";
}

// Lets a test write any bits, valid or not, and gets them framed as a packet body.
Bytes packet_with(const std::function<void(forge::BitWriter&)>& write) {
  forge::PacketWriter p;
  write(p.bits());
  return packet_body(p.take());
}

// A demo with a file header and the file info, whose stored offset is then replaced.
Bytes demo_with_info_offset(uint32_t offset) {
  forge::DemoWriter w;
  w.command(dem::FileHeader, 0, forge::ProtoWriter().int32(13, 1).data());
  w.file_info(0, forge::ProtoWriter().int32(2, 10).data());
  w.set_file_info_offset(offset);
  return w.take();
}

TEST(DirectRead, BrokenDemosFailWithTheirErrors) {
  const Bytes magic(forge::kDemoMagic, forge::kDemoMagic + 8);
  // 8 magic bytes and 7 more make 15 bytes in all.
  const Bytes too_small = concat({magic, Bytes(7, 0)});
  Bytes bad_magic = raw_demo({});
  // Changes the last magic byte.
  bad_magic[7] = 1;
  // The info demo's size, so the offset can be pointed exactly at the end and 4 bytes past it. The
  // two bit counts in that case differ by those 4 bytes.
  const size_t info_demo_size = demo_with_info_offset(0).size();
  const auto at = [](size_t n) { return static_cast<uint32_t>(n); };
  const std::string eof = "unexpected end of data: needed ";

  // 16 one bits: the 6-bit type prefix asks for 28 more bits while only 10 remain, hence needed
  // 28, have 10.
  const Bytes trailing = packet_with([](forge::BitWriter& b) { b.write_bits(0xFFFF, 16); });
  // Promises 10 payload bytes but writes 2, so the scan needs 80 bits. The have counts, 22 and 18,
  // differ by 4 because 1000's type field is 4 bits longer than 207's. This shows that a skipped
  // payload is also checked against the end.
  const auto overrun = [](uint32_t id) {
    return packet_with([id](forge::BitWriter& b) {
      b.write_ubitvar(id);
      b.write_uvarint32(10);
      b.write_bytes(Bytes{1, 2});
    });
  };
  // After the 10-bit type and one size byte with its continuation bit set, 18 bits are used. The 6
  // bits left in the third byte are too few for the next size byte.
  const Bytes cut_size = packet_with([](forge::BitWriter& b) {
    b.write_ubitvar(207);
    b.write_bits(0xFF, 8);  // a size varint byte that promises another
  });
  const Bytes overrun_selected = overrun(207);
  const Bytes overrun_skipped = overrun(1000);

  // Worked numbers: skip past the end promises 10 bytes and has 3, so needed 80 bits, have 24.
  // Body past the end promises 5 and has 2, so 40 against 16.
  const struct {
    const char* what;
    Bytes demo;
    unsigned ops;
    std::string text;
  } cases[] = {
      {"15 bytes", too_small, kHeader | kInfo | kEvents,
       "parse error: file too small for demo header"},
      {"bad magic", bad_magic, kHeader | kInfo | kEvents,
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [80, 66, 68, 69, 77, "
       "83, 50, 1])"},
      {"header only", raw_demo({}), kHeader, "parse error: DEM_FileHeader not found"},
      {"header only", raw_demo({}), kInfo, eof + "8 bits, have 0"},
      {"header only", raw_demo({}), kEvents, "ok"},
      {"stop first", raw_demo(concat({frame(dem::Stop | dem::IsCompressed, 0, 0),
                                      frame(dem::FileHeader, 0, 0)})),
       kHeader, "parse error: DEM_FileHeader not found"},
      {"skip past the end", raw_demo(frame(9, 0, 10, {1, 2, 3})), kHeader | kEvents,
       eof + "80 bits, have 24"},
      {"end inside a varint", raw_demo({0x81}), kHeader | kEvents, eof + "8 bits, have 0"},
      {"body past the end", raw_demo(frame(dem::FileHeader, 0, 5, {1, 2})), kHeader,
       eof + "40 bits, have 16"},
      {"encoded body over the limit", raw_demo(frame(dem::FileHeader, 0, 67'108'865)), kHeader,
       "encoded command body exceeds decode limit: 67108865 > 67108864"},
      {"encoded packet over the limit", raw_demo(frame(dem::Packet, 0, 67'108'865)), kEvents,
       "encoded command body exceeds decode limit: 67108865 > 67108864"},
      {"compressed empty body", raw_demo(frame(dem::FileHeader | dem::IsCompressed, 0, 0)),
       kHeader, "decompression error: empty input"},
      {"unreadable preamble",
       raw_demo(frame(dem::FileHeader | dem::IsCompressed, 0, 2, {0x80, 0x80})),
       kHeader, "decompression error: invalid length header"},
      {"corrupt block", raw_demo(frame(dem::Packet | dem::IsCompressed, 0, 3, {0x05, 0xFF, 0xFF})),
       kEvents, "decompression error: corrupt input"},
      // A 5-byte preamble must not make the read allocate gigabytes.
      {"huge decompressed length",
       raw_demo(frame(dem::FileHeader | dem::IsCompressed, 0, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F})),
       kHeader, "decompressed command body exceeds decode limit: 4294967295 > 268435456"},
      {"length above 32 bits",
       raw_demo(frame(dem::FileHeader | dem::IsCompressed, 0, 5, {0x80, 0x80, 0x80, 0x80, 0x10})),
       kHeader,
       "decompression error: decompressed length 4294967296 exceeds maximum 4294967295"},
      {"bad header message", raw_demo(frame(dem::FileHeader, 0, 1, {0x00})), kHeader,
       "protobuf decode error: failed to decode Protobuf message: invalid tag value: 0"},
      {"bad packet message", raw_demo(frame(dem::SignonPacket, 0, 1, {0x00})), kEvents,
       "protobuf decode error: failed to decode Protobuf message: invalid tag value: 0"},
      {"bad full packet message", raw_demo(frame(dem::FullPacket, 0, 1, {0x00})), kEvents,
       "protobuf decode error: failed to decode Protobuf message: invalid tag value: 0"},
      {"bad info message", raw_demo(frame(dem::FileInfo, 0, 1, {0x00}), 16), kInfo,
       "protobuf decode error: failed to decode Protobuf message: invalid tag value: 0"},
      {"info offset 0", demo_with_info_offset(0), kInfo,
       "parse error: expected DEM_FileInfo at offset 0, found command 1"},
      {"info offset 5", demo_with_info_offset(5), kInfo,
       "parse error: expected DEM_FileInfo at offset 5, found command 1"},
      {"info offset at the end", demo_with_info_offset(at(info_demo_size)), kInfo,
       eof + "8 bits, have 0"},
      {"info offset beyond the end", demo_with_info_offset(at(info_demo_size + 4)), kInfo,
       eof + std::to_string((info_demo_size - 12) * 8) + " bits, have " +
           std::to_string((info_demo_size - 16) * 8)},
      {"info kind 4294967295", raw_demo({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0}, 16), kInfo,
       "parse error: expected DEM_FileInfo at offset 16, found command -65"},
      {"9 trailing bits", raw_demo(frame(dem::Packet, 0, trailing.size(), trailing)), kEvents,
       eof + "28 bits, have 10"},
      {"size varint cut", raw_demo(frame(dem::Packet, 0, cut_size.size(), cut_size)), kEvents,
       eof + "8 bits, have 6"},
      {"selected payload past the end",
       raw_demo(frame(dem::Packet, 0, overrun_selected.size(), overrun_selected)), kEvents,
       eof + "80 bits, have 22"},
      {"skipped payload past the end",
       raw_demo(frame(dem::Packet, 0, overrun_skipped.size(), overrun_skipped)), kEvents,
       eof + "80 bits, have 18"},
  };
  for (const auto& c : cases) {
    const Parser parser{Bytes(c.demo)};
    for (Op op : {kHeader, kInfo, kEvents}) {
      // Only the reads whose flag is in ops are checked for a case, and each must give the same
      // text.
      if ((c.ops & op) != 0) {
        EXPECT_EQ(error_text(parser, op), c.text) << c.what << " op " << op;
      }
    }
  }
}

// A command's kind is looked at before its body: a stop ends the search and a wrong kind at the
// file-info offset is named even when their bodies run past the end or over the limit.
TEST(DirectRead, KindsComeBeforeBodies) {
  const Bytes cut_stop = raw_demo(frame(dem::Stop, 0, 10, {1, 2}));
  const Bytes huge_stop = raw_demo(frame(dem::Stop, 0, 67'108'865));
  // The second argument of raw_demo puts the info offset at 16, where this cut header sits.
  const Bytes cut_header = raw_demo(frame(dem::FileHeader, 0, 10, {1, 2}), 16);
  const struct {
    const char* what;
    Bytes demo;
    Op op;
    std::string text;
  } cases[] = {
      {"stop past the end", cut_stop, kHeader, "parse error: DEM_FileHeader not found"},
      {"stop past the end", cut_stop, kEvents, "ok"},
      {"stop over the limit", huge_stop, kHeader, "parse error: DEM_FileHeader not found"},
      {"stop over the limit", huge_stop, kEvents, "ok"},
      {"header past the end at the info offset", cut_header, kInfo,
       "parse error: expected DEM_FileInfo at offset 16, found command 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(Parser(Bytes(c.demo)), c.op), c.text) << c.what;
  }
}

TEST(DirectRead, StreamEndsWithoutStop) {
  forge::PacketWriter p;
  // The wrapper around 319 has no field 2, so the event's payload is empty.
  add_message(p, 72, forge::ProtoWriter().int32(1, 319).data());
  // The bytes are read without take, so the same packet body is built twice, once for the size and
  // once for the body.
  const Bytes complete = raw_demo(frame(dem::Packet, 3, packet_body(p.bits().bytes()).size(),
                                        packet_body(p.bits().bytes())));
  // No stop command: the scan ends at the end of the data without error.
  auto events = Parser(Bytes(complete)).events_filtered({319});
  ASSERT_TRUE(events.has_value()) << events.error().to_string();
  EXPECT_EQ(*events, (std::vector<GameEvent>{{"k_EUserMsg_HeroKilled", {}, {}, 3, 319}}));

  // Cut inside the next frame: the whole scan fails and returns nothing.
  Bytes cut = complete;
  // One extra kind byte starts a frame whose next varint is missing.
  cut.push_back(dem::Packet);
  EXPECT_EQ(Parser(std::move(cut)).events_filtered({319}).error().to_string(),
            "unexpected end of data: needed 8 bits, have 0");
}

TEST(DirectRead, EmptyBodies) {
  // An uncompressed empty file info decodes with every field absent; the compressed one fails.
  forge::DemoWriter w;
  w.file_info(0, {});
  auto info = Parser(w.take()).file_info();
  ASSERT_TRUE(info.has_value()) << info.error().to_string();
  EXPECT_FALSE(info->playback_ticks.has_value());
  EXPECT_FALSE(info->playback_time.has_value());

  const Bytes compressed = raw_demo(frame(dem::FileInfo | dem::IsCompressed, 0, 0), 16);
  EXPECT_EQ(Parser(Bytes(compressed)).file_info().error().to_string(),
            "decompression error: empty input");
}

TEST(DirectRead, ReadCmdBodyReusesTheBuffer) {
  const Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Bytes block = forge::snappy_compress(plain);
  // A snappy block followed by one plain byte, read back to back through one reader.
  const Bytes stream = concat({block, Bytes{0xAA}});
  tarvel::ByteReader reader(stream);
  // Stale contents and a capacity of 100, which the reads must replace and keep.
  std::vector<uint8_t> buffer(100, 0xEE);
  // Decompresses block.size() encoded bytes into buffer, which then holds exactly the 10 plain
  // bytes.
  ASSERT_TRUE(Parser::read_cmd_body(reader, static_cast<uint32_t>(block.size()), true, buffer));
  EXPECT_EQ(buffer, plain);
  EXPECT_EQ(reader.position(), block.size());
  // The second read copies the next uncompressed byte into the same buffer.
  ASSERT_TRUE(Parser::read_cmd_body(reader, 1, false, buffer));
  EXPECT_EQ(buffer, Bytes{0xAA});
  // The buffer keeps its storage even though the body shrank to one byte.
  EXPECT_GE(buffer.capacity(), 100u);

  // A body past the end leaves the reader where it was.
  tarvel::ByteReader short_reader(stream);
  EXPECT_FALSE(Parser::read_cmd_body(short_reader, 1000, false, buffer));
  EXPECT_EQ(short_reader.position(), 0u);
}

}  // namespace
}  // namespace vesk
