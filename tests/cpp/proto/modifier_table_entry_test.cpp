// CModifierTableEntry and CMsgVector: decoding into the compact entry,
// merging into an existing entry, deep copies and the equality rules.
#include "proto/modifier_table_entry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "proto/wire_encoder.hpp"

namespace vesk::proto {
namespace {

using testing::decode_text;
using testing::Encoder;
using testing::kPrefix;

// Decodes the input and reports the error text as a test failure if decoding fails, then returns a
// default entry so the calling test keeps running.
CModifierTableEntry decode_ok(const Encoder& input) {
  auto entry = CModifierTableEntry::decode(input.view());
  EXPECT_TRUE(entry) << entry.error().to_string();
  return entry ? *entry : CModifierTableEntry{};
}

// Builds a vector whose components are each present or absent as given, so a check can state
// exactly which components a decode filled.
CMsgVector vec(std::optional<float> x, std::optional<float> y, std::optional<float> z,
               std::optional<float> w) {
  CMsgVector v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.w = w;
  return v;
}

TEST(ModifierTableEntry, EmptyInputHasEveryFieldAbsent) {
  const auto entry = decode_ok(Encoder());
  // The || chain is false only when every listed accessor tests false, which means each of those
  // fields is absent.
  EXPECT_FALSE(entry.entry_type() || entry.serial_number() || entry.duration() ||
               entry.in_aura_range() || entry.uint1() || entry.vec1() || entry.string1() ||
               entry.float16());
  EXPECT_EQ(entry, CModifierTableEntry{});
}

TEST(ModifierTableEntry, DecodesEveryKindOfField) {
  // Tags 40 and 47 each appear twice, and tags 17, 44 and 61 fill no field; the checks below trace
  // what each occurrence leaves.
  const auto input = Encoder()
                         .varint(1, 1)
                         .varint(2, 0x00ABCDEF)
                         .varint(3, (1ull << 32) + 5)
                         .varint(5, 3)
                         .fixed32(8, 12.5f)
                         .varint(14, 2)
                         .varint(20, 0)
                         .int_varint(25, -4)
                         .varint(35, 0xFFFFFFFFFFFFFFFFull)
                         .message(40, Encoder().fixed32(1, 1.0f).fixed32(2, 2.0f))
                         .message(40, Encoder().fixed32(2, 20.0f).fixed32(3, 30.0f))
                         .message(42, Encoder())
                         .string(47, "first")
                         .string(47, "second")
                         .varint(17, 9)      // gaps and tags above 60 are
                         .string(44, "gap")  // skipped, and the fields after
                         .key(61, Encoder::k64)
                         .raw({1, 2, 3, 4, 5, 6, 7, 8})  // them still read
                         .message(43, Encoder().varint(9, 1).fixed32(4, -1.0f))
                         .fixed32(49, 5.0f)
                         .fixed32(60, 16.0f);
  const auto e = decode_ok(input);
  EXPECT_EQ(e.entry_type(), 1);
  EXPECT_EQ(e.parent(), 0x00ABCDEFu);
  // (1 << 32) + 5 keeps only its low 32 bits, so serial_number is 5.
  EXPECT_EQ(e.serial_number(), 5u);
  EXPECT_EQ(e.stack_count(), 3);
  EXPECT_EQ(e.duration(), 12.5f);
  // Tag 14 carries 2 and the flag reads true, so any nonzero varint counts as true.
  EXPECT_EQ(e.in_aura_range(), true);
  EXPECT_EQ(e.bool1(), false);  // present and false
  EXPECT_FALSE(e.bool2());
  EXPECT_EQ(e.int1(), -4);
  EXPECT_EQ(e.uint1(), 0xFFFFFFFFFFFFFFFFull);
  // The two tag 40 records merge: the first gives x = 1 and y = 2, the second replaces y with 20
  // and adds z = 30, and w stays absent.
  EXPECT_EQ(e.vec1(), vec(1.0f, 20.0f, 30.0f, std::nullopt));
  // The empty tag 42 record makes vec3 present with no components, unlike vec2, whose tag never
  // appears.
  EXPECT_EQ(e.vec3(), vec(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(e.vec2());
  // Inside tag 43 the varint field 9 is skipped and field 4 sets w to -1.
  EXPECT_EQ(e.vec4(), vec(std::nullopt, std::nullopt, std::nullopt, -1.0f));
  // Of the two tag 47 strings, the later one wins.
  EXPECT_EQ(e.string3(), "second");
  EXPECT_FALSE(e.string4());
  EXPECT_EQ(e.float5(), 5.0f);
  EXPECT_EQ(e.float16(), 16.0f);
  EXPECT_FALSE(e.float15());
}

TEST(ModifierTableEntry, ErrorPaths) {
  // Each expected text names the innermost field first and then each enclosing message field, and
  // decode_text puts kPrefix before the whole text.
  const struct {
    Encoder input;
    std::string expected;
  } cases[] = {
      {Encoder().varint(8, 1),
       "CModifierTableEntry.duration: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {Encoder().varint(3, 1).key(60, Encoder::k32).raw({0, 0, 0}),
       "CModifierTableEntry.float16: buffer underflow"},
      {Encoder().key(41, Encoder::kLen).raw_varint(6).fixed32(1, 1.0f).raw({0x15, 0, 0}),
       "CMsgVector.y: CModifierTableEntry.vec2: buffer underflow"},
      {Encoder().key(41, Encoder::kLen).raw_varint(9).raw({0x0D, 0, 0}),
       "CModifierTableEntry.vec2: buffer underflow"},
      {Encoder().key(41, Encoder::kLen).raw_varint(2).raw({0x0D, 0, 0, 0, 0}),
       "CModifierTableEntry.vec2: delimited length exceeded"},
      {Encoder().message(40, Encoder().varint(5, 1).varint(1, 1)),
       "CMsgVector.x: CModifierTableEntry.vec1: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {Encoder().bytes(46, std::vector<std::uint8_t>{0xC0, 0x80}),
       "CModifierTableEntry.string2: invalid string value: data is not UTF-8 encoded"},
      {Encoder().key(3, Encoder::kVarint), "CModifierTableEntry.serial_number: invalid varint"},
  };
  // In the vec2 cases, length 6 covers x's five bytes and y's key, and the two zero bytes after it
  // are too few for y, so the error names CMsgVector.y. Length 9 claims more than the three bytes
  // left, so vec2 underflows. Length 2 cuts x short while the buffer does hold its four bytes,
  // which gives "delimited length exceeded" at vec2.
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text<CModifierTableEntry>(c.input.view()), std::string(kPrefix) + c.expected);
  }
}

TEST(ModifierTableEntry, MergeKeepsWhatTheInputDoesNotCarry) {
  auto entry = decode_ok(Encoder().varint(3, 77).varint(5, 1).string(45, "a").message(
      41, Encoder().fixed32(1, 1.0f).fixed32(4, 4.0f)));
  const auto update = Encoder().varint(5, 2).fixed32(7, 3.5f).string(45, "bb").message(
      41, Encoder().fixed32(1, -1.0f).fixed32(2, 2.0f));
  ASSERT_TRUE(entry.merge(update.view()));
  // The update lacks tag 3, so serial_number keeps 77.
  EXPECT_EQ(entry.serial_number(), 77u);
  EXPECT_EQ(entry.stack_count(), 2);
  EXPECT_EQ(entry.last_applied_time(), 3.5f);
  EXPECT_EQ(entry.string1(), "bb");
  // vec2 merges component by component: x becomes -1, y is added as 2, z stays absent and w keeps
  // 4.
  EXPECT_EQ(entry.vec2(), vec(-1.0f, 2.0f, std::nullopt, 4.0f));

  const auto bad = Encoder().varint(8, 1);
  // A merge that fails returns the same error text a decode of the same bytes would, prefix
  // included.
  const auto failed = entry.merge(bad.view());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(),
            std::string(kPrefix) +
                "CModifierTableEntry.duration: invalid wire type: Varint (expected ThirtyTwoBit)");
}

TEST(ModifierTableEntry, OverlayReplacesCarriedFieldsAndVectorsWhole) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto stored = decode_ok(
      Encoder()
          .varint(3, 77)
          .varint(5, 1)
          .fixed32(8, 0.0f)
          .string(45, std::string(40, 'a'))
          .message(41,
                   Encoder().fixed32(1, 1.0f).fixed32(2, 2.0f).fixed32(3, 3.0f).fixed32(4, 4.0f)));
  struct Case {
    const char* name;
    Encoder update;
    bool changed;
  };
  // "vector with only x" reports a change even though x matches the stored value, because the
  // carried vector replaces the stored one whole and drops y, z and w.
  const Case cases[] = {
      {"nothing carried", Encoder(), false},
      {"equal values re-sent", Encoder().varint(5, 1).string(45, std::string(40, 'a')), false},
      {"-0 over +0 is equal", Encoder().fixed32(8, -0.0f), false},
      {"field the entry lacked", Encoder().varint(9, 5), true},
      {"different text", Encoder().string(45, "b"), true},
      {"NaN always differs", Encoder().fixed32(8, nan), true},
      {"vector with only x", Encoder().message(41, Encoder().fixed32(1, 1.0f)), true},
      {"empty vector over none", Encoder().message(42, Encoder()), true},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh clone, so no overlay sees the result of an earlier case.
    auto entry = stored.clone();
    const auto update = decode_ok(c.update);
    EXPECT_EQ(entry.overlay(update), c.changed) << c.name;
    // The result is what a whole entry made of the stored fields the update
    // lacks and then the update's fields decodes to.
    Encoder whole;
    if (!update.stack_count()) whole.varint(5, 1);
    if (!update.duration()) whole.fixed32(8, 0.0f);
    if (!update.string1()) whole.string(45, std::string(40, 'a'));
    // An update that carries vec2 leaves out the whole stored vector, not just the components it
    // carries, which is what sets overlay apart from merge.
    if (!update.vec2()) {
      whole.message(41,
                    Encoder().fixed32(1, 1.0f).fixed32(2, 2.0f).fixed32(3, 3.0f).fixed32(4, 4.0f));
    }
    // Tag 3 goes last and no update carries it, so 77 survives in every expected entry.
    whole.raw(c.update.view()).varint(3, 77);
    const auto expected = decode_ok(whole);
    EXPECT_EQ(entry.vec2(), expected.vec2()) << c.name;
    EXPECT_EQ(entry.string1(), expected.string1()) << c.name;
    // NaN compares unequal to itself, so in the NaN case the test checks only that the stored
    // duration became NaN.
    if (update.duration() && std::isnan(*update.duration())) {
      EXPECT_TRUE(std::isnan(*entry.duration())) << c.name;
    } else {
      EXPECT_EQ(entry, expected) << c.name;
      // Equality treats -0 and +0 as equal, so the sign bit is checked separately: in the -0 case
      // the expected duration is -0, so overlay must store -0 even while it reports no change.
      EXPECT_EQ(std::signbit(*entry.duration()), std::signbit(*expected.duration())) << c.name;
    }
  }
}

TEST(ModifierTableEntry, CloneIsDeepAndIndependent) {
  const auto original = decode_ok(Encoder()
                                      .varint(3, 9)
                                      .string(48, std::string(64, 'm'))  // beyond any inline buffer
                                      .message(43, Encoder().fixed32(3, 3.0f)));
  auto copy = original.clone();
  EXPECT_EQ(copy, original);
  ASSERT_TRUE(
      copy.merge(Encoder().string(48, "changed").message(43, Encoder().fixed32(3, 4.0f)).view()));
  // After the copy is merged, the original still holds its 64-character string and its vec4 with z
  // = 3, so changing the copy reached neither.
  EXPECT_EQ(original.string4(), std::string(64, 'm'));
  EXPECT_EQ(original.vec4(), vec(std::nullopt, std::nullopt, 3.0f, std::nullopt));
  EXPECT_NE(copy, original);
}

TEST(ModifierTableEntry, Equality) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto base = Encoder().varint(3, 1).string(45, "s").message(40, Encoder().fixed32(1, 1.0f));
  const auto same = decode_ok(base);
  EXPECT_EQ(decode_ok(base), same);

  const auto other_text =
      Encoder().varint(3, 1).string(45, "t").message(40, Encoder().fixed32(1, 1.0f));
  EXPECT_NE(decode_ok(other_text), same);

  // Absent versus present-but-empty vector, and absent versus present scalar.
  const auto with_empty_vec = Encoder()
                                  .varint(3, 1)
                                  .string(45, "s")
                                  .message(40, Encoder().fixed32(1, 1.0f))
                                  .message(42, Encoder());
  EXPECT_NE(decode_ok(with_empty_vec), same);
  const auto with_zero =
      Encoder().varint(3, 1).string(45, "s").message(40, Encoder().fixed32(1, 1.0f)).varint(1, 0);
  // Field 1 carried as 0 makes entry_type present, and a present zero differs from absent.
  EXPECT_NE(decode_ok(with_zero), same);

  // -0 equals +0; a NaN anywhere makes an entry unequal to its own copy.
  EXPECT_EQ(decode_ok(Encoder().fixed32(8, -0.0f)), decode_ok(Encoder().fixed32(8, 0.0f)));
  const auto nan_duration = decode_ok(Encoder().fixed32(8, nan));
  EXPECT_NE(nan_duration, nan_duration.clone());
  const auto nan_in_vec = decode_ok(Encoder().message(41, Encoder().fixed32(2, nan)));
  EXPECT_NE(nan_in_vec, nan_in_vec);
  const auto nan_float16 = decode_ok(Encoder().fixed32(60, nan));
  EXPECT_NE(nan_float16, nan_float16);
}

TEST(MsgVector, Equality) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(vec(1, std::nullopt, 3, 4), vec(1, std::nullopt, 3, 4));
  // Vectors compare component by component, presence included: an absent y differs from y = 2, a
  // NaN component makes two vectors unequal, and -0 equals +0.
  EXPECT_NE(vec(1, 2, 3, 4), vec(1, std::nullopt, 3, 4));
  EXPECT_NE(vec(nan, 2, 3, 4), vec(nan, 2, 3, 4));
  EXPECT_EQ(vec(0.0f, 2, 3, 4), vec(-0.0f, 2, 3, 4));
  EXPECT_EQ(CMsgVector{}, CMsgVector{});
}

}  // namespace
}  // namespace vesk::proto
