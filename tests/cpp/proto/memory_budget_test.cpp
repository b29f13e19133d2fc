// The memory budget of a decode: bodies made of many cheap but large empty
// records fail with the budget text before they allocate beyond it, while
// the densest genuine shapes stay well inside it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "proto/match_metadata.hpp"
#include "proto/message_codec.hpp"
#include "proto/network_messages.hpp"
#include "proto/wire_encoder.hpp"

// Counts the bytes live on the heap while a test asks for it, to check what
// a decode really allocates rather than what it says it charges.
namespace {
bool g_counting = false;
long long g_live = 0;
long long g_peak = 0;

void* counted_alloc(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  if (g_counting) {
    g_live += static_cast<long long>(malloc_usable_size(block));
    if (g_live > g_peak) g_peak = g_live;
  }
  return block;
}

void counted_free(void* block) noexcept {
  if (block == nullptr) return;
  if (g_counting) g_live -= static_cast<long long>(malloc_usable_size(block));
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
  return counted_alloc(size);
}
void* operator new[](std::size_t size) {
  return counted_alloc(size);
}
void operator delete(void* block) noexcept {
  counted_free(block);
}
void operator delete[](void* block) noexcept {
  counted_free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  counted_free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  counted_free(block);
}

namespace vesk::proto {
namespace {

using c_msg_match_meta_data_contents::MatchInfo;
using c_msg_match_meta_data_contents::Players;
using testing::Encoder;
using testing::kPrefix;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// `count` empty players (two bytes each, 520 decoded), then an unknown field
// that pads the input to `total` bytes when that is larger.
Encoder empty_players(std::size_t count, std::size_t total = 0) {
  Encoder e;
  for (std::size_t i = 0; i < count; ++i) e.key(4, Encoder::kLen).raw_varint(0);
  if (total > e.size()) {
    // Tag 7 is not a field of MatchInfo: key 0x3A, a 3-byte length, the padding.
    const std::size_t padding = total - e.size() - 4;
    e.raw({0x3A, static_cast<std::uint8_t>(0x80 | (padding & 0x7F)),
           static_cast<std::uint8_t>(0x80 | ((padding >> 7) & 0x7F)),
           static_cast<std::uint8_t>(padding >> 14)});
    e.raw(std::vector<std::uint8_t>(padding, 0));
  }
  return e;
}

TEST(MemoryBudget, ManyEmptyRecordsFailWithThePath) {
  // 3000 empty players cost 6000 bytes of input but 1.5 MiB decoded.
  const auto body = Encoder().message(2, empty_players(3000));
  EXPECT_EQ(testing::decode_text<CMsgMatchMetaDataContents>(body.view()),
            std::string(kPrefix) +
                "MatchInfo.players: CMsgMatchMetaDataContents.match_info: decoded message "
                "exceeds memory budget");
}

TEST(MemoryBudget, BudgetIsAFloorOrSixtyFourTimesTheInput) {
  static_assert(sizeof(Players) == 520, "the counts below assume 520-byte players");
  struct Case {
    std::size_t players;
    std::size_t input;  // 0: just the players
    bool ok;
  };
  const std::vector<Case> cases = {
      {2016, 0, true},       // 1,048,320 bytes: inside the 1 MiB floor
      {2017, 0, false},      // 1,048,840 bytes
      {8065, 65536, true},   // 4,193,800 bytes: inside 64 x 64 KiB
      {8066, 65536, false},  // 4,194,320 bytes
      {8066, 65537, true},   // one more input byte buys 64 more bytes
  };
  for (const auto& c : cases) {
    const auto input = empty_players(c.players, c.input);
    const auto decoded = MatchInfo::decode(input.view());
    EXPECT_EQ(decoded.has_value(), c.ok) << c.players << " players in " << input.size();
    if (decoded) {
      EXPECT_EQ(decoded->players.size(), c.players);
    }
  }
}

TEST(MemoryBudget, FailingDecodeStopsAllocatingAtTheBudget) {
  // 16 KiB of empty players would take over 4 MiB for the elements alone;
  // the budget is the 1 MiB floor. What is allocated may exceed the charged
  // sum only by the vector's spare capacity while it grows.
  const auto input = empty_players(8192);
  g_live = 0;
  g_peak = 0;
  g_counting = true;
  const bool ok = MatchInfo::decode(input.view()).has_value();
  g_counting = false;
  EXPECT_FALSE(ok);
  EXPECT_LE(g_peak, static_cast<long long>(2 * kMiB));
}

// Decoded bytes charged per input byte for a message decoded from `input`.
template <class T>
double charge_per_input_byte(const Encoder& input) {
  T message{};
  WireReader reader(input.view());
  const auto merged =
      detail::merge_message(T::info(), &message, reader, input.size(), kDepthBudget);
  EXPECT_TRUE(merged);
  return static_cast<double>(memory_budget(input.size()) - reader.budget_left()) /
         static_cast<double>(input.size());
}

TEST(MemoryBudget, DensestGenuineShapesKeepHeadroom) {
  // Game events whose keys each carry a type and one small value, and death
  // records of two small fields, are the densest records a real match holds.
  Encoder event;
  event.string(1, "player_hurt").varint(2, 7);
  for (int i = 0; i < 12; ++i) event.message(3, Encoder().varint(1, 6).varint(7, 1));
  Encoder deaths;
  for (int i = 0; i < 40; ++i) deaths.message(3, Encoder().varint(1, 600 + i).varint(9, 3));

  const double per_byte[] = {charge_per_input_byte<CMsgSource1LegacyGameEvent>(event),
                             charge_per_input_byte<Players>(deaths)};
  for (const double ratio : per_byte) {
    EXPECT_GT(ratio, 8.0);  // the shapes are dense enough to be telling
    EXPECT_LE(ratio * 3, static_cast<double>(kMemoryBudgetPerInputByte));
  }
}

}  // namespace
}  // namespace vesk::proto
