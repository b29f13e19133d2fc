/*
 * Checks the byte-level output of the forge's writers against worked expectations. It covers
 * ProtoWriter's protobuf wire encoding, DemoWriter's 16-byte header and command frames,
 * snappy-compressed command bodies, and PacketWriter's bit-packed message framing. Each test
 * builds output through the writer's public calls. It then decodes that output by hand or with the
 * Bits reader from bit_reading.hpp.
 */
#include "demo_writer.hpp"

#include <gtest/gtest.h>
#include <snappy.h>

#include <bit>
#include <string>

#include "bit_reading.hpp"
#include "proto_writer.hpp"

namespace {

using forge_test::Bits;
using forge_test::bytes_of;

TEST(ProtoWriter, WireEncodings) {
  forge::ProtoWriter nested;
  nested.uint(1, 150);
  forge::ProtoWriter w;
  // Each tag byte is the field number shifted left three bits, OR'd with the wire type. For
  // example, 150 becomes varint 0x96 0x01, int32 -1 is sign-extended to a ten-byte varint, sint32
  // -2 zigzags to 3, and 1.0f is the little-endian bytes 00 00 80 3F under tag 0x2D.
  w.uint(1, 150)
      .int32(2, -1)
      .sint32(3, -2)
      .boolean(4, true)
      .float32(5, 1.0f)
      .string(6, "hi")
      .message(7, nested);
  // Packed values share one length-delimited field: 1 takes one byte and 300 takes 0xAC 0x02, so
  // the length is 3.
  std::vector<uint64_t> run = {1, 300};
  w.packed(8, run);
  w.fixed64(9, 1);
  EXPECT_EQ(w.data(),
            bytes_of({0x08, 0x96, 0x01,                                                  //
                      0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,  //
                      0x18, 0x03,                                                        //
                      0x20, 0x01,                                                        //
                      0x2D, 0x00, 0x00, 0x80, 0x3F,                                      //
                      0x32, 0x02, 'h',  'i',                                             //
                      0x3A, 0x03, 0x08, 0x96, 0x01,                                      //
                      0x42, 0x03, 0x01, 0xAC, 0x02,                                      //
                      0x49, 1,    0,    0,    0,    0,    0,    0,    0}));
  // Zigzag maps the most negative 32-bit value to the largest unsigned one, and -1 to 1.
  EXPECT_EQ(forge::zigzag32(INT32_MIN), 0xFFFFFFFFu);
  EXPECT_EQ(forge::zigzag64(-1), 1u);
}

TEST(DemoWriter, HeaderFramesAndFileInfoOffset) {
  forge::DemoWriter d;
  std::vector<uint8_t> body = {1, 2, 3};
  // command returns the offset at which its frame starts, so the first frame sits right after the
  // 16-byte header.
  uint64_t first = d.command(forge::dem::SyncTick, -1, {});
  EXPECT_EQ(first, 16u);
  d.command(forge::dem::Packet, 300, body);
  uint64_t info = d.file_info(301, body);
  const auto& out = d.data();
  EXPECT_EQ(std::string(out.begin(), out.begin() + 8), std::string("PBDEMS2\0", 8));
  // Bytes 8 to 11 hold the file-info offset, little-endian.
  EXPECT_EQ(out[8] | (out[9] << 8) | (out[10] << 16) | (out[11] << 24), static_cast<int>(info));
  EXPECT_EQ(out[12] | out[13] | out[14] | out[15], 0);
  std::vector<uint8_t> stream(out.begin() + 16, out.end());
  // Each frame is a varint command, a varint tick, a varint body size, then the body. Tick -1 is
  // written as the 32-bit 0xFFFFFFFF in five varint bytes, and 300 as 0xAC 0x02.
  EXPECT_EQ(stream, bytes_of({3, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0,  //
                              7, 0xAC, 0x02, 3,    1,    2,    3,  //
                              2, 0xAD, 0x02, 3,    1,    2,    3}));
  // Both frames before file info take seven bytes (1+5+1 and 1+2+1+3), so its offset is 30.
  EXPECT_EQ(info, 16u + 7 + 7);
}

TEST(DemoWriter, CompressedBodiesAreRawSnappy) {
  forge::DemoWriter d;
  std::string text(1000, 'x');
  std::vector<uint8_t> body(text.begin(), text.end());
  // The final true asks for a compressed body.
  d.command(forge::dem::FullPacket, 5, body, true);
  const auto& out = d.data();
  EXPECT_EQ(out[16], 13 | 0x40);  // word 77: a compressed full packet
  EXPECT_EQ(out[17], 5);
  // The body size is a varint starting at byte 18; the body follows it and must run to the end of
  // the output.
  Bits sizes(std::span<const uint8_t>(out).subspan(18));
  uint64_t size = sizes.varint();
  size_t start = 18 + sizes.position() / 8;
  ASSERT_EQ(start + size, out.size());
  // A thousand repeated bytes must shrink, which shows compression really happened.
  EXPECT_LT(size, body.size());
  std::string plain;
  // snappy::Uncompress on the bare body succeeds only if it is a raw snappy block with no extra
  // framing around it.
  ASSERT_TRUE(snappy::Uncompress(reinterpret_cast<const char*>(out.data() + start), size, &plain));
  EXPECT_EQ(plain, text);
}

TEST(PacketWriter, FramesMessagesBackToBack) {
  forge::PacketWriter p;
  std::vector<uint8_t> a = {0xAA}, b = {0x01, 0x02};
  p.message(40, a);  // id 40: 10-bit UBitVar, so the payload starts off a byte boundary
  p.message(4, b);
  std::vector<uint8_t> data = p.take();
  Bits r(data);
  EXPECT_EQ(r.ubitvar(), 40u);
  EXPECT_EQ(r.varint(), 1u);
  // Ten bits of id and eight bits of size put the payload at bit 18, so the reads after it are
  // unaligned.
  EXPECT_EQ(r.position(), 18u);
  EXPECT_EQ(r.read(8), 0xAAu);
  EXPECT_EQ(r.ubitvar(), 4u);
  EXPECT_EQ(r.varint(), 2u);
  EXPECT_EQ(r.read(8), 1u);
  EXPECT_EQ(r.read(8), 2u);
  // Fewer than eight bits left means the messages sit back to back, with only padding in the last
  // byte.
  EXPECT_LT(r.remaining(), 8u);
}

}  // namespace
