/*
 * Checks that every decode limit defaults to its expected value, that check_limit accepts a value
 * equal to its limit and rejects one past it with a fixed message, that equality looks at every
 * limit, and that try_reserve reports an allocation it cannot make as an error.
 */
#include "tarvel/limits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvel {
namespace {

TEST(DecodeLimits, DefaultsPassAtTheirValueAndFailJustPast) {
  const DecodeLimits d;
  // One row per DecodeLimits member: its default, its expected value and the name that check_limit
  // puts into the message.
  struct Slot {
    uint64_t limit;
    uint64_t expected;
    const char* what;
  };
  const std::vector<Slot> slots = {
      {d.encoded_command_body, 67'108'864, "encoded command body"},
      {d.decompressed_command_body, 268'435'456, "decompressed command body"},
      {d.inner_packet_message, 67'108'864, "inner packet message"},
      {d.string_table_data, 67'108'864, "string-table data"},
      {d.decompressed_string_table_data, 268'435'456, "decompressed string-table data"},
      {d.string_table_entries, 1'048'576, "string table entries"},
      {d.string_table_user_data, 8'388'608, "string-table user data"},
      {d.decoded_field_string, 1'048'576, "decoded field string"},
      {d.network_classes, 65'536, "network classes"},
      {d.network_class_id, 65'535, "network class ID"},
      {d.flattened_serializers, 65'536, "flattened serializers"},
      {d.flattened_serializer_fields, 1'048'576, "flattened serializer fields"},
      {d.flattened_serializer_symbols, 1'048'576, "flattened serializer symbols"},
      {d.fixed_serializer_array_elements, 65'536, "fixed serializer array elements"},
      {d.packet_entity_updates, 16'384, "packet entity updates"},
      {d.entity_field_paths, 65'536, "entity field paths"},
  };
  // The struct holds exactly sixteen 64-bit limits, matching the sixteen rows, so adding a limit
  // fails to compile until the table gets a row.
  static_assert(sizeof(DecodeLimits) == 16 * sizeof(uint64_t));
  for (const auto& s : slots) {
    EXPECT_EQ(s.limit, s.expected) << s.what;
    // The check is inclusive: a value equal to the limit passes.
    EXPECT_TRUE(check_limit(s.limit, s.limit, s.what).has_value()) << s.what;
    // One past the limit must fail; for the network class ID this gives "network class ID exceeds
    // decode limit: 65536 > 65535".
    const auto past = check_limit(s.limit + 1, s.limit, s.what);
    ASSERT_FALSE(past.has_value()) << s.what;
    EXPECT_EQ(past.error().to_string(),
              std::string(s.what) + " exceeds decode limit: " + std::to_string(s.limit + 1) +
                  " > " + std::to_string(s.limit));
  }
}

TEST(DecodeLimits, EqualityComparesEverySlot) {
  DecodeLimits a;
  DecodeLimits b;
  EXPECT_EQ(a, b);
  // Changing only the last slot shows that the comparison reaches the end of the struct.
  b.entity_field_paths = 1;
  EXPECT_NE(a, b);
}

TEST(TryReserve, RefusedAllocationIsAnError) {
  std::vector<uint64_t> buffer;
  ASSERT_TRUE(try_reserve(buffer, 10, "command body").has_value());
  EXPECT_GE(buffer.capacity(), 10u);
  // About 2^62 elements of 8 bytes exceed 64 bits, and the expected message reports UINT64_MAX as
  // the byte count.
  const auto huge = try_reserve(buffer, UINT64_MAX / 4, "command body");
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().to_string(),
            "could not reserve 18446744073709551615 bytes for command body");
}

}  // namespace
}  // namespace tarvel
