/*
 * Tests the demo reader. DemoParser::create checks the 16-byte header: the magic first, then the
 * file-info and spawn-groups offsets, over a view of the caller's bytes. commands_from walks
 * framed commands (varint word, tick and size, then the body) from a chosen offset. decode_body
 * gives a frame's plain or Snappy body into a reused buffer, and index lists the keyframes and
 * ticks after the sync tick. Files come from DemoBytes; walk drains an iterator and checks that it
 * halts at its first error. The last test covers ByteReader's varint and byte reads.
 */
#include "tarvel/demo/stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result_text.hpp"
#include "tarvel/demo/demo_bytes.hpp"
#include "tarvel/io/byte_reader.hpp"

namespace tarvel {
namespace {

using tarvel_test::DemoBytes;
using vesk_test::error_text;
using Bytes = std::vector<uint8_t>;

// Collects every frame, and the error text if one comes.
struct Walk {
  std::vector<CommandFrame> frames;
  // Stays empty when the walk ends without an error.
  std::string error;
};

// Offset 16 is the first byte after the header. After an error item the iterator must report done
// and yield nothing more.
Walk walk(const Demo& demo, uint64_t offset = 16) {
  Walk w;
  auto iter = demo.commands_from(offset);
  EXPECT_TRUE(iter.has_value());
  while (auto item = iter->next()) {
    if (!*item) {
      w.error = item->error().to_string();
      EXPECT_TRUE(iter->done());
      EXPECT_FALSE(iter->next().has_value());
      break;
    }
    w.frames.push_back(**item);
  }
  return w;
}

TEST(DemoHeader, Checks) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;  // empty: accepted
    // nullopt when the header's offset is 0, as DemoBytes writes by default.
    std::optional<uint64_t> file_info = std::nullopt;
    std::optional<uint64_t> spawn_groups = std::nullopt;
  };
  // Pads the header with zeros up to length, so the command stream spans 16 to length and the
  // offsets can be tested against both ends.
  auto with_offsets = [](uint32_t fi, uint32_t sg, size_t length) {
    Bytes b = DemoBytes(fi, sg).bytes();
    b.resize(length, 0);
    return b;
  };
  Bytes short_file = DemoBytes().bytes();
  short_file.pop_back();
  Bytes last_byte_one = DemoBytes().bytes();
  last_byte_one[7] = 1;
  Bytes other_magic = {'D', 'I', 'Z', 'A', 'D', 'E', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Nonzero offsets must fall in [16, length): in a 20-byte file 16 and 19 pass, while 1, 15 and
  // 20 are rejected. A magic error prints the eight bytes it found in decimal.
  const std::vector<Case> cases = {
      {"exactly the header", DemoBytes().bytes(), "", std::nullopt, std::nullopt},
      {"15 bytes", short_file,
       "parse error: file too small for demo header: expected at least 16 bytes, got 15"},
      {"empty",
       {},
       "parse error: file too small for demo header: expected at least 16 bytes, got 0"},
      {"magic ends in 1", last_byte_one,
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [80, 66, 68, 69, 77, 83, "
       "50, 1])"},
      {"other magic", other_magic,
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [68, 73, 90, 65, 68, 69, "
       "50, 0])"},
      {"file-info 16", with_offsets(16, 0, 20), "", 16, std::nullopt},
      {"both offsets", with_offsets(19, 17, 20), "", 19, 17},
      {"file-info at length", with_offsets(20, 0, 20),
       "parse error: file-info header offset 20 outside command stream 16..20"},
      {"file-info 1", with_offsets(1, 0, 20),
       "parse error: file-info header offset 1 outside command stream 16..20"},
      {"file-info 15", with_offsets(15, 0, 20),
       "parse error: file-info header offset 15 outside command stream 16..20"},
      {"spawn-groups huge", with_offsets(16, 0xFFFFFFFF, 20),
       "parse error: spawn-groups header offset 4294967295 outside command stream 16..20"},
      {"magic checked before offsets",
       [&] {
         // Offset 3 would fail the range check too, so only the magic error shows which check runs
         // first.
         Bytes b = with_offsets(3, 0, 20);
         b[0] = 'X';
         return b;
       }(),
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [88, 66, 68, 69, 77, 83, "
       "50, 0])"},
  };
  for (const auto& c : cases) {
    auto demo = DemoParser::create(c.bytes);
    if (!c.error.empty()) {
      EXPECT_EQ(error_text(demo), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(demo.has_value()) << c.name << ": " << error_text(demo);
    EXPECT_EQ(demo->file_info_offset(), c.file_info) << c.name;
    EXPECT_EQ(demo->spawn_groups_offset(), c.spawn_groups) << c.name;
    // The demo points into c.bytes, so the vector must outlive it.
    EXPECT_EQ(demo->data().data(), c.bytes.data()) << "a view, never a copy";
    EXPECT_EQ(demo->data().size(), c.bytes.size());
    EXPECT_EQ(demo->limits(), DecodeLimits{});
  }
}

TEST(DemoHeader, InvalidMagicHoldsTheBytes) {
  Bytes b = DemoBytes().bytes();
  b[7] = 1;
  auto demo = DemoParser::create(b);
  ASSERT_FALSE(demo.has_value());
  // The error keeps the eight bytes it read, so a caller can inspect them without parsing the
  // text.
  const auto* magic = demo.error().get<Error::InvalidMagic>();
  ASSERT_NE(magic, nullptr);
  EXPECT_EQ(magic->found, (std::array<uint8_t, 8>{80, 66, 68, 69, 77, 83, 50, 1}));
}

TEST(CommandStream, HeaderOnlyFileAndStartOffsets) {
  const DemoBytes file;
  auto demo = DemoParser::create(file.bytes());
  ASSERT_TRUE(demo.has_value());
  auto index = demo->index();
  ASSERT_TRUE(index.has_value());
  // A header-only file indexes to nothing: no sync tick, no keyframes, no ticks.
  EXPECT_FALSE(index->sync_tick_end.has_value());
  EXPECT_TRUE(index->full_packets.empty());
  EXPECT_TRUE(index->ticks.empty());
  EXPECT_TRUE(walk(*demo).frames.empty());

  DemoBytes three;
  three.command(7, 1);
  auto d3 = DemoParser::create(three.bytes());
  ASSERT_TRUE(d3.has_value());
  // Kind 7, tick 1 and an empty body are three one-byte varints, so the file is 19 bytes.
  // commands_from accepts 16 through 19, and starting at the end gives an empty walk.
  const uint64_t length = three.size();
  EXPECT_TRUE(walk(*d3, length).frames.empty());
  EXPECT_EQ(error_text(d3->commands_from(15)),
            "parse error: command offset 15 outside valid range 16..=19");
  EXPECT_EQ(error_text(d3->commands_from(length + 1)),
            "parse error: command offset 20 outside valid range 16..=19");
  // A later start offset frames from there, with absolute offsets and fresh ordinals.
  DemoBytes two;
  // The first frame takes three header bytes and one body byte, 16 to 20. Offset 20 therefore
  // starts the second frame, which ends at 25 and is numbered 0 because ordinals count from the
  // start offset.
  two.command(7, 1, {9}).command(8, 2, {1, 2});
  auto d2 = DemoParser::create(two.bytes());
  auto from_second = walk(*d2, 20);
  ASSERT_EQ(from_second.frames.size(), 1u);
  EXPECT_EQ(from_second.frames[0].start_offset, 20u);
  EXPECT_EQ(from_second.frames[0].end_offset, 25u);
  EXPECT_EQ(from_second.frames[0].index, 0u);
}

TEST(CommandStream, Framing) {
  DemoBytes file;
  // Bit 0x40 of the word marks a compressed body and is cleared to give the kind, so 77 is kind 13
  // and 67 is kind 3. In the raw frames, the tick FF FF FF FF 0F is 0xFFFFFFFF, read as -1. The
  // second raw frame's tick stops at its fifth byte even with 0x80 set, so 0x01 is its size. The
  // word C0 80 80 80 0F is 0xF0000040, and clearing only 0x40 leaves 0xF0000000.
  file.command(7, 42, {1, 2, 3})                              // plain
      .command(77, 5, {})                                     // compressed full packet
      .command(67, 0)                                         // compressed sync tick
      .raw({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00})        // tick -1
      .raw({0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x09})  // fifth byte with 0x80 still ends
      .raw(
          {0xC0, 0x80, 0x80, 0x80, 0x0F, 0x03, 0x00});  // word with high bits: only 0x40 is cleared
  auto demo = DemoParser::create(file.bytes());
  ASSERT_TRUE(demo.has_value());
  const Walk w = walk(*demo);
  ASSERT_EQ(w.error, "");
  struct Expect {
    uint32_t kind;
    int32_t tick;
    uint32_t size;
    bool compressed;
    uint64_t start;
    uint64_t end;
  };
  // The offsets follow the byte counts: three header bytes plus three body bytes give 16 to 22,
  // each empty one-byte-varint frame takes 3 bytes, and the raw frames take 7, 8 and 7.
  const std::vector<Expect> expected = {
      {7, 42, 3, false, 16, 22}, {13, 5, 0, true, 22, 25},  {3, 0, 0, true, 25, 28},
      {1, -1, 0, false, 28, 35}, {2, -1, 1, false, 35, 43}, {0xF0000000u, 3, 0, true, 43, 50},
  };
  ASSERT_EQ(w.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& f = w.frames[i];
    EXPECT_EQ(f.index, i);
    EXPECT_EQ(f.kind, expected[i].kind) << i;
    EXPECT_EQ(f.tick, expected[i].tick) << i;
    EXPECT_EQ(f.size, expected[i].size) << i;
    EXPECT_EQ(f.compressed, expected[i].compressed) << i;
    EXPECT_EQ(f.start_offset, expected[i].start) << i;
    EXPECT_EQ(f.end_offset, expected[i].end) << i;
    EXPECT_EQ(f.body.size(), f.size);
    // The body is a view into the file's bytes that ends at end_offset.
    EXPECT_EQ(f.body.data(), file.bytes().data() + f.end_offset - f.size);
  }
  EXPECT_EQ(w.frames[4].body[0], 0x09);
}

TEST(CommandStream, FramingErrors) {
  struct Case {
    const char* name;
    Bytes stream;
    size_t frames_before;
    std::string error;
  };
  // An error names the frame's start byte and whatever kind and tick were read before it failed.
  // In "ends before the size", 07 01 00 is a whole frame, so the fault is at byte 19. The size 81
  // 80 80 20 is 1 + (0x20 << 21) = 67108865, refused on the limit before any body bytes are looked
  // for. The word 0xFFFFFFFF with 0x40 cleared prints as -65.
  const std::vector<Case> cases = {
      {"ends after the command word",
       {0x07},
       0,
       "command at byte 16 (command None, tick None): unexpected end of data: needed 8 bits, have "
       "0"},
      {"ends inside the tick",
       {0x07, 0x80},
       0,
       "command at byte 16 (command None, tick None): unexpected end of data: needed 8 bits, have "
       "0"},
      {"ends before the size",
       {0x07, 0x01, 0x00, 0x07, 0x2A},
       1,
       "command at byte 19 (command None, tick None): unexpected end of data: needed 8 bits, have "
       "0"},
      {"size one past the end",
       {0x07, 0x2A, 0x03, 0x01, 0x02},
       0,
       "command at byte 16 (command Some(7), tick Some(42)): unexpected end of data: needed 24 "
       "bits, "
       "have 16"},
      {"size above the limit",
       {0x07, 0x2A, 0x81, 0x80, 0x80, 0x20},
       0,
       "command at byte 16 (command Some(7), tick Some(42)): encoded command body exceeds decode "
       "limit: 67108865 > 67108864"},
      {"negative kind and tick",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x05},
       0,
       "command at byte 16 (command Some(-65), tick Some(-2)): unexpected end of data: needed 40 "
       "bits, have 0"},
  };
  for (const auto& c : cases) {
    DemoBytes file;
    file.raw(c.stream);
    auto demo = DemoParser::create(file.bytes());
    ASSERT_TRUE(demo.has_value());
    const Walk w = walk(*demo);
    EXPECT_EQ(w.frames.size(), c.frames_before) << c.name;
    EXPECT_EQ(w.error, c.error) << c.name;
    // index must fail with the walk's exact text.
    EXPECT_EQ(error_text(demo->index()), c.error) << c.name;
  }
}

TEST(CommandStream, EncodedBodyLimitWithTheBytesPresent) {
  // Here the body bytes are present, so 67108865 fails on the encoded limit alone and not on
  // missing data.
  for (uint32_t size : {67'108'864u, 67'108'865u}) {
    DemoBytes file;
    file.varint(7).varint(42).varint(size);
    file.mutable_bytes().resize(file.size() + size, 0);
    auto demo = DemoParser::create(file.bytes());
    const Walk w = walk(*demo);
    if (size == 67'108'864u) {
      ASSERT_EQ(w.frames.size(), 1u);
      EXPECT_EQ(w.error, "");
    } else {
      EXPECT_TRUE(w.frames.empty());
      EXPECT_EQ(w.error,
                "command at byte 16 (command Some(7), tick Some(42)): encoded command body exceeds "
                "decode limit: 67108865 > 67108864");
    }
  }
}

// The demo goes out of scope here, but the frame's body points into file's bytes, so file must
// outlive the frame.
CommandFrame first_frame(const DemoBytes& file) {
  auto demo = DemoParser::create(file.bytes());
  EXPECT_TRUE(demo.has_value());
  auto iter = demo->commands_from(16);
  auto item = iter->next();
  EXPECT_TRUE(item && *item);
  return **item;
}

TEST(CommandBody, PlainAndCompressedIntoAReusedBuffer) {
  Bytes big(5000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
  DemoBytes file;
  // The 5000-byte body comes first, so the buffer reaches its largest size at once; the plain,
  // empty and compressed-empty bodies after it must reuse that storage.
  file.compressed(7, 1, big).command(8, 2, {4, 5, 6}).command(9, 3, {}).compressed(10, 4, {});
  auto demo = DemoParser::create(file.bytes());
  auto iter = demo->commands_from(16);
  std::vector<uint8_t> out;
  const std::vector<Bytes> plain = {big, {4, 5, 6}, {}, {}};
  size_t i = 0;
  size_t capacity = 0;
  const uint8_t* storage = nullptr;
  while (auto item = iter->next()) {
    ASSERT_TRUE(*item);
    ASSERT_TRUE((*item)->decode_body(out).has_value()) << i;
    EXPECT_EQ(out, plain[i]) << i;
    if (i == 0) {
      capacity = out.capacity();
      storage = out.data();
    } else {
      EXPECT_EQ(out.capacity(), capacity) << "the buffer keeps its capacity";
      EXPECT_EQ(out.data(), storage) << "no reallocation for smaller bodies";
    }
    ++i;
  }
  EXPECT_EQ(i, plain.size());
}

TEST(CommandBody, Errors) {
  struct Case {
    const char* name;
    Bytes body;
    std::string error;
  };
  // Drops DemoBytes' 16-byte header to keep only the varint bytes.
  auto varint = [](uint32_t v) {
    DemoBytes b;
    b.varint(v);
    return Bytes(b.bytes().begin() + 16, b.bytes().end());
  };
  // A compressed body starts with its decompressed length as a varint, and the limit is 268435456.
  // At the limit the 0xFF that follows fails as corrupt data, while one more fails on the limit
  // itself.
  Bytes at_limit = varint(268'435'456);
  at_limit.push_back(0xFF);
  Bytes past_limit = varint(268'435'457);
  past_limit.push_back(0xFF);
  const std::string prefix = "command at byte 16 (command Some(7), tick Some(3)): ";
  const std::vector<Case> cases = {
      {"empty compressed body", {}, prefix + "decompression error: corrupt data"},
      {"bad length header",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       prefix + "decompression error: invalid length header"},
      {"length past the limit", past_limit,
       prefix + "decompressed command body exceeds decode limit: 268435457 > 268435456"},
      // At the limit the length passes and the corrupt data fails afterwards.
      {"length at the limit", at_limit, prefix + "decompression error: corrupt data"},
      {"truncated data", {0x0A, 0x24, 0x61}, prefix + "decompression error: corrupt data"},
  };
  for (const auto& c : cases) {
    DemoBytes file;
    file.command(7 | 0x40, 3, c.body);
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(error_text(first_frame(file).decode_body(out)), c.error) << c.name;
  }

  // A frame whose view is shorter than its size (made by hand, the iterator never yields one).
  DemoBytes file;
  file.command(7, 3, {1, 2, 3, 4, 5});
  CommandFrame frame = first_frame(file);
  // Ten bytes against a five-byte view: the shortfall is reported in bits, 80 needed and 40
  // present.
  frame.size = 10;
  std::vector<uint8_t> out;
  EXPECT_EQ(error_text(frame.decode_body(out)),
            prefix + "unexpected end of data: needed 80 bits, have 40");
  // A size above the encoded limit is refused with the limit text before the view is read.
  frame.size = 67'108'865;
  EXPECT_EQ(error_text(frame.decode_body(out)),
            prefix + "encoded command body exceeds decode limit: 67108865 > 67108864");
}

TEST(DemoIndexTest, KeyframesTicksAndStop) {
  DemoBytes file;
  file.command(13, 1, {1})  // before the sync tick: not a keyframe
      .command(4, 2)
      .command(3, 0, {7, 7});  // the sync tick
  // The sync-tick command (kind 3) ends where the next command starts, so sync_tick_end equals the
  // first keyframe's offset. The kind-13 command before the sync tick is not listed.
  const uint64_t sync_end = file.size();
  const uint64_t keyframe_a = file.size();
  file.command(13, -1);  // keyframe without a tick
  file.command(7, 5).command(7, 5).command(3, 9).command(7, 6);
  // The compressed full packet still counts as a keyframe. Kind 0 at tick 8 ends the index, so the
  // kind-13 command at tick 20 is left out. ticks is 5, 6, 5: kind 3 at tick 9, the negative tick
  // and a tick equal to the one before it add nothing.
  const uint64_t keyframe_b = file.size();
  file.command(13 | 0x40, 5, {})
      .command(7, -3)
      .command(7, 5)
      .command(0, 8)
      .command(13, 20)
      .command(7, 21);
  auto demo = DemoParser::create(file.bytes());
  auto index = demo->index();
  ASSERT_TRUE(index.has_value()) << error_text(index);
  EXPECT_EQ(index->sync_tick_end, sync_end);
  EXPECT_EQ(index->full_packets, (std::vector<CommandPosition>{{keyframe_a, -1}, {keyframe_b, 5}}));
  EXPECT_EQ(index->ticks, (std::vector<int32_t>{5, 6, 5}));

  DemoBytes no_sync;
  no_sync.command(13, 1).command(7, 2);
  auto plain = DemoParser::create(no_sync.bytes())->index();
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->sync_tick_end.has_value());
  EXPECT_TRUE(plain->full_packets.empty());
  EXPECT_TRUE(plain->ticks.empty());

  DemoBytes stop_first;
  stop_first.command(0, 0).command(3, 0).command(7, 1);
  // A stop before any sync tick ends the index, so it has no sync_tick_end.
  EXPECT_FALSE(DemoParser::create(stop_first.bytes())->index()->sync_tick_end.has_value());
}

TEST(ByteReaderTest, ReadsAndFailures) {
  // AC 02 is 0x2C + 2 * 128 = 300. The next five bytes read as 0xFFFFFFFF, leaving position 7 with
  // 16 bits after it. The failed read_bytes(3) leaves the position where it was.
  const Bytes b = {0xAC, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x09};
  ByteReader r(b);
  EXPECT_EQ(*r.read_uvarint32(), 300u);
  EXPECT_EQ(*r.read_uvarint32(), 0xFFFFFFFFu);
  EXPECT_EQ(r.position(), 7u);
  EXPECT_EQ(error_text(r.read_bytes(3)), "unexpected end of data: needed 24 bits, have 16");
  EXPECT_EQ(r.position(), 7u);
  auto two = r.read_bytes(2);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->data(), b.data() + 7);
  EXPECT_EQ(error_text(r.read_uvarint32()), "unexpected end of data: needed 8 bits, have 0");

  // A varint cut short fails after moving past its bytes, to position 2, unlike the failed
  // read_bytes above. A zero-length read at the end still succeeds.
  const Bytes cut = {0x80, 0x80};
  ByteReader c(cut);
  EXPECT_EQ(error_text(c.read_uvarint32()), "unexpected end of data: needed 8 bits, have 0");
  EXPECT_EQ(c.position(), 2u);
  EXPECT_TRUE(c.read_bytes(0).has_value());
}

}  // namespace
}  // namespace tarvel
