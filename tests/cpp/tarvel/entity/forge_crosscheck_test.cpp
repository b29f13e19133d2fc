// The decoders against the forge's independent encoders: what the forge writes, the engine must
// read back exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "field_path.hpp"
#include "string_table_writer.hpp"
#include "tarvel/entity/field_path.hpp"
#include "tarvel/entity/string_tables.hpp"
#include "tarvel/entity/path_of.hpp"

namespace tarvel {
namespace {

using tarvel_test::path_of;

// Copies all seven components, including those past `last`, into the forge's own path type, so
// engine and forge paths can be compared with the forge's equality in every test below.
forge::FieldPath forge_path(const FieldPath& p) {
  forge::FieldPath f;
  for (size_t i = 0; i < 7; ++i) f.components[i] = p.components[i];
  f.last = static_cast<uint8_t>(p.last);
  return f;
}

// A small deterministic generator; the paths only need variety.
struct Lcg {
  // Advanced on every call, so the seeds given below (7 and 11) make each test's sequence of paths
  // the same on every run.
  uint64_t state;
  // `bound` must be non-zero. The result is the state's upper bits after a shift of 33, taken
  // modulo `bound`; next(7) gives 0 to 6.
  uint32_t next(uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % bound);
  }
};

// Tries every operation but the last on every ordered pair of sample paths. The forge returns
// false for an operation that cannot express a move, and such cases are skipped rather than
// failed.
TEST(ForgeCrossCheck, EveryOperationTheForgeCanWriteDecodesToItsTarget) {
  std::vector<FieldPath> samples = {
      path_of({0}),       path_of({5}),       path_of({255}),        path_of({3, 0}),
      path_of({3, 7}),    path_of({1, 2, 3}), path_of({9, 9, 9, 9}), path_of({0, 1, 2, 3, 4, 5, 6}),
      path_of({200, 17}), path_of({3}),       path_of({4, 0}),       path_of({4, 0, 0})};
  // Adds 60 random paths of one to seven components, each component below 40, to the fixed
  // samples.
  Lcg rng{7};
  for (int i = 0; i < 60; ++i) {
    // 1 + next(7) gives a length from 1 to 7, the most components a path holds.
    std::vector<uint8_t> c(1 + rng.next(7));
    for (auto& v : c) v = static_cast<uint8_t>(rng.next(40));
    samples.push_back(path_of(c));
  }
  size_t written = 0;
  std::vector<bool> op_seen(kFieldOpCount, false);
  for (const FieldPath& from : samples) {
    for (const FieldPath& to : samples) {
      // `op + 1 < kFieldOpCount` covers every operation code but the last. The check after the
      // loops expects each of those codes to be written at least once.
      for (size_t op = 0; op + 1 < kFieldOpCount; ++op) {
        forge::BitWriter w;
        if (!forge::write_field_op(static_cast<forge::FieldOp>(op), forge_path(from),
                                   forge_path(to), w)) {
          continue;
        }
        ++written;
        op_seen[op] = true;
        // The reader is bounded to the writer's exact bit count, so remaining() == 0 proves the
        // operation read all of what the forge wrote and nothing more.
        BitReader r(w.bytes(), w.bit_size());
        auto decoded = read_field_op(r);
        ASSERT_TRUE(decoded.has_value()) << op;
        ASSERT_EQ(static_cast<size_t>(*decoded), op);
        // apply_field_op changes the path in place, so it works on a copy of `from`.
        FieldPath path = from;
        ASSERT_TRUE(apply_field_op(*decoded, path, r).has_value()) << "op " << op;
        EXPECT_EQ(forge_path(path), forge_path(to)) << "op " << op;
        EXPECT_EQ(r.remaining(), 0u) << "op " << op;
      }
    }
  }
  // Guards against the skip branch swallowing nearly every combination and leaving the test
  // vacuous.
  EXPECT_GT(written, 1000u);
  for (size_t op = 0; op + 1 < kFieldOpCount; ++op) EXPECT_TRUE(op_seen[op]) << "op " << op;
}

// Builds 50 lists of up to 40 paths by a random walk that steps deeper, back up or sideways, and
// checks that the engine reads back exactly the list the forge wrote.
TEST(ForgeCrossCheck, PathListsRoundTrip) {
  Lcg rng{11};
  std::vector<FieldPath> out;
  for (int list = 0; list < 50; ++list) {
    std::vector<forge::FieldPath> paths;
    std::vector<uint8_t> c = {static_cast<uint8_t>(rng.next(4))};
    for (int n = 0; n < 40; ++n) {
      // Walk forward: deeper, sideways or back up, always increasing.
      const uint32_t move = rng.next(3);
      // Goes deeper only while fewer than seven components are in use; the new component is 0 to
      // 2.
      if (move == 0 && c.size() < 7) {
        c.push_back(static_cast<uint8_t>(rng.next(3)));
      } else if (move == 1 && c.size() > 1) {
        c.pop_back();
        c.back() = static_cast<uint8_t>(c.back() + 1 + rng.next(20));
      } else {
        // rng.next(300) % 7 is 0 to 6, so a sideways step adds 1 to 7; the uint8_t cast can wrap
        // past 255.
        c.back() = static_cast<uint8_t>(c.back() + 1 + rng.next(300) % 7);
      }
      // A single top-level component that wrapped to 0 ends this list early.
      if (c.back() == 0 && c.size() == 1) break;  // wrapped around
      paths.push_back(forge_path(path_of(c)));
    }
    forge::BitWriter w;
    forge::write_field_paths(paths, w);
    BitReader r(w.bytes(), w.bit_size());
    // `out` is reused across lists, so the size check below passes on every list only if the call
    // leaves `out` holding just this list's paths.
    ASSERT_TRUE(read_field_paths_with_limits(r, out, DecodeLimits{}).has_value()) << list;
    ASSERT_EQ(out.size(), paths.size()) << list;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(forge_path(out[i]), paths[i]) << list;
  }
}

// Seventy entries: indexes 0 to 59 run in order, then 60 to 69 become 180 to 207 in steps of 3,
// which gives gaps. Every fifth entry has no key, keys repeat modulo 45 behind a shared prefix,
// every third entry has no value, and value lengths are i * 7 % 90 (i = 13 gives 1).
TEST(ForgeCrossCheck, StringTableEntries) {
  std::vector<forge::StringEntry> entries;
  for (int i = 0; i < 70; ++i) {
    forge::StringEntry e;
    e.index = i < 60 ? i : i * 3;
    if (i % 5 != 4) e.key = "modifier_shared_prefix_" + std::to_string(i % 45);
    if (i % 3 != 0)
      e.value = std::string(static_cast<size_t>(i * 7 % 90), static_cast<char>('a' + i % 3));
    entries.push_back(e);
  }
  struct Spec {
    const char* name;
    forge::StringTableSpec table_desc;
  };
  std::vector<Spec> specs;
  specs.push_back({"plain", {}});
  forge::StringTableSpec compressed;
  compressed.flags = 1;
  specs.push_back({"compressed values", compressed});
  forge::StringTableSpec varint;
  varint.using_varint_bitcounts = true;
  specs.push_back({"varint sizes", varint});
  forge::StringTableSpec fixed;
  fixed.user_data_fixed_size = true;
  fixed.user_data_size = 3;
  fixed.user_data_size_bits = 21;
  specs.push_back({"fixed size", fixed});
  for (const auto& s : specs) {
    std::vector<forge::StringEntry> input = entries;
    // A fixed-size table gets the same three bytes for every present value, matching
    // user_data_size 3.
    if (s.table_desc.user_data_fixed_size) {
      for (auto& e : input) {
        if (e.value) e.value = std::string("\x01\x02\xFF", 3);
      }
    }
    auto encoded = forge::encode_string_entries(s.table_desc, input);
    ASSERT_TRUE(encoded.has_value()) << s.name << ": " << encoded.error().message;
    // The engine table is given the same description fields the forge encoded with; the entry
    // count is passed to the parse separately.
    StringTable table;
    table.flags = s.table_desc.flags;
    table.user_data_fixed_size = s.table_desc.user_data_fixed_size;
    table.user_data_size = s.table_desc.user_data_size;
    table.user_data_size_bits = s.table_desc.user_data_size_bits;
    table.using_varint_bitcounts = s.table_desc.using_varint_bitcounts;
    BitReader r(encoded->data);
    ASSERT_TRUE(
        table.parse_update_with_limits(r, static_cast<int32_t>(input.size()), 1'048'576, 8'388'608)
            .has_value())
        << s.name;
    // Expectations come from `stored`, what the encoder reports it wrote, rather than from
    // `input`.
    for (const auto& want : encoded->stored) {
      // The table must have grown at least past each written index, up to 207 here.
      ASSERT_LT(static_cast<size_t>(want.index), table.entries.size()) << s.name;
      const StringTableEntry& got = table.entries[static_cast<size_t>(want.index)];
      EXPECT_EQ(got.key(), want.key) << s.name << " entry " << want.index;
      // Turns the byte value into an optional string, so a missing value compares as nullopt
      // against the expected one.
      const std::optional<std::string> value =
          got.value()
              ? std::optional<std::string>(std::string(got.value()->begin(), got.value()->end()))
              : std::nullopt;
      EXPECT_EQ(value, want.value) << s.name << " entry " << want.index;
    }
  }
}

}  // namespace
}  // namespace tarvel
