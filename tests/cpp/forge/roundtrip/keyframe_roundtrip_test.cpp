// One replay mixing the field encodings across keyframes, with entities created, updated,
// taken out of view, brought back, deleted and replaced in their slot, some of them dormant
// at a keyframe. Read back from the signon, from every keyframe and with a seek to every
// tick, it must match the truth at every tick.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/forge_fields.hpp"
#include "forge/roundtrip/roundtrip.hpp"
#include "random.hpp"
#include "replay_writer.hpp"

namespace {

using forge::FieldDesc;
using forge::NamedValue;
using forge::Value;
using forge::ValueKind;
using vesk_test::field;
using vesk_test::nested;
using vesk_test::quantized;
using vesk_test::with_encoder;

// Registers every serializer the replay uses. CGameSceneNode and CItem are added before the pawn,
// whose nested fields name them. A failed ASSERT_TRUE here returns only from add_schema, so
// callers carry on with a partial schema and their own checks fail.
void add_schema(forge::ReplayWriter& w) {
  FieldDesc origin = with_encoder(field("Vector", "m_vecOrigin"), "coord");
  FieldDesc rotation = field("QAngle", "m_angRotation");
  // The bit count on this QAngle, next to the qangle_precise encoder on m_angEyes, puts a second
  // QAngle encoding into the same replay.
  rotation.bit_count = 12;
  ASSERT_TRUE(w.schema().add({"CGameSceneNode", {origin, rotation}}));
  ASSERT_TRUE(
      w.schema().add({"CItem", {field("int32", "m_nCount"), field("CUtlString", "m_szName")}}));

  FieldDesc body = nested(field("CBodyComponent", "m_CBodyComponent"), "CGameSceneNode");
  FieldDesc items = nested(field("CUtlVector< CItem >", "m_vecItems"), "CItem");
  // The generators reach past the ranges passed here. m_flMana draws from -150 to 150, or 0 a
  // quarter of the time, against -100 to 100. m_flStamina draws from -0.05 to 0.2 against 0 to
  // 0.1.
  FieldDesc mana = quantized("m_flMana", 12, -100, 100, 4);
  FieldDesc stamina = quantized("m_flStamina", 2, 0, 0.1f, 2);
  FieldDesc normal = with_encoder(field("Vector", "m_vecNormal"), "normal");
  FieldDesc eyes = with_encoder(field("QAngle", "m_angEyes"), "qangle_precise");
  FieldDesc steam = with_encoder(field("uint64", "m_steamID"), "fixed64");
  FieldDesc level = with_encoder(field("int8", "m_nLevel"), "fixed8");
  ASSERT_TRUE(w.schema().add(
      {"CCitadelPlayerPawn",
       {field("int32", "m_iHealth"), field("float32", "m_flSimulationTime"), body, items,
        field("uint8[4]", "m_arrLevels"), field("CUtlString", "m_szName"), mana, stamina,
        field("CHandle< CBaseEntity >", "m_hOwner"), steam, normal, eyes, level,
        field("bool", "m_bAlive"), field("CUtlVector< int32 >", "m_vecInts"),
        field("CUtlBinaryBlock", "m_blob"), field("Quaternion", "m_qRotation")}}));
  ASSERT_TRUE(w.schema().add({"CCitadelGameRulesProxy",
                              {field("int32", "m_eGameMode"), field("float32", "m_flTime"),
                               field("uint64", "m_unMatchID")}}));
}

using Generator = std::function<Value(forge::SplitMix64&)>;

// Scales r.unit() across the span. With unit 0.25, pick(r, -90, 90) gives -90 + 180 * 0.25 = -45.
float pick(forge::SplitMix64& r, float low, float high) {
  return low + (high - low) * r.unit();
}

// Field names with a generator of values each can carry.
const std::vector<std::pair<std::string, Generator>>& pawn_fields() {
  // Built once on first call. A dotted name addresses a nested member
  // ("m_CBodyComponent.m_vecOrigin") or a vector element ("m_vecItems.0.m_nCount"). set_random and
  // create_pawn draw entries uniformly by index.
  static const std::vector<std::pair<std::string, Generator>> fields = {
      {"m_iHealth", [](auto& r) { return Value::i64(r.between(-1000, 5000)); }},
      {"m_flSimulationTime", [](auto& r) { return Value::u64(r.below(100000)); }},
      {"m_CBodyComponent", [](auto& r) { return Value::boolean(r.chance(3, 4)); }},
      {"m_CBodyComponent.m_vecOrigin",
       [](auto& r) {
         return Value::list(ValueKind::Vector3,
                            {pick(r, -16000, 16000), pick(r, -16000, 16000), pick(r, -100, 2000)});
       }},
      {"m_CBodyComponent.m_angRotation",
       [](auto& r) {
         return Value::list(ValueKind::QAngle, {pick(r, -90, 90), pick(r, 0, 360), 0});
       }},
      {"m_vecItems", [](auto& r) { return Value::u64(r.below(4)); }},
      {"m_vecItems.0.m_nCount", [](auto& r) { return Value::i64(r.between(-5, 50)); }},
      {"m_vecItems.2.m_szName",
       [](auto& r) { return Value::string("item" + std::to_string(r.below(100))); }},
      {"m_arrLevels.1", [](auto& r) { return Value::u64(r.below(256)); }},
      {"m_arrLevels.3", [](auto& r) { return Value::u64(r.below(1u << 20)); }},
      {"m_szName", [](auto& r) { return Value::string(std::string(r.below(40), 'n')); }},
      {"m_flMana", [](auto& r) { return Value::f32(r.chance(1, 4) ? 0.0f : pick(r, -150, 150)); }},
      {"m_flStamina", [](auto& r) { return Value::f32(pick(r, -0.05f, 0.2f)); }},
      {"m_hOwner", [](auto& r) { return Value::u64(r.below(1u << 24)); }},
      {"m_steamID", [](auto& r) { return Value::u64(r.next()); }},
      {"m_vecNormal",
       [](auto& r) {
         return Value::list(ValueKind::Vector3, {pick(r, -0.7f, 0.7f), pick(r, -0.7f, 0.7f),
                                                 r.chance(1, 2) ? 0.5f : -0.5f});
       }},
      {"m_angEyes",
       [](auto& r) {
         return Value::list(ValueKind::QAngle, {pick(r, -89, 89), pick(r, -180, 180), 0});
       }},
      {"m_nLevel", [](auto& r) { return Value::i64(r.between(-128, 127)); }},
      {"m_bAlive", [](auto& r) { return Value::boolean(r.chance(1, 2)); }},
      {"m_vecInts", [](auto& r) { return Value::u64(r.below(3)); }},
      {"m_vecInts.1", [](auto& r) { return Value::i64(r.between(-100000, 100000)); }},
      {"m_blob",
       [](auto& r) {
         // The size is set first and each byte is then drawn from all 256 values, '\0' included,
         // so the string's length does not depend on its contents.
         std::string b(r.below(20), '\0');
         for (char& c : b) c = static_cast<char>(r.below(256));
         return Value::string(b);
       }},
      {"m_qRotation",
       [](auto& r) {
         return Value::list(ValueKind::FloatList, {pick(r, -1, 1), pick(r, -1, 1), 0, 1});
       }},
  };
  return fields;
}

const std::vector<std::pair<std::string, Generator>>& rules_fields() {
  static const std::vector<std::pair<std::string, Generator>> fields = {
      {"m_eGameMode", [](auto& r) { return Value::i64(r.between(0, 5)); }},
      {"m_flTime", [](auto& r) { return Value::f32(pick(r, 0, 3000)); }},
      {"m_unMatchID", [](auto& r) { return Value::u64(r.next()); }},
  };
  return fields;
}

// Must name exactly the vector fields of pawn_fields. An element of a vector missing here would be
// set without its length being grown first.
bool is_vector(const std::string& name) {
  return name == "m_vecItems" || name == "m_vecInts";
}

// The vector and the element index of a vector element's name ("m_vecItems.2.m_szName").
std::optional<std::pair<std::string, uint64_t>> element_of(const std::string& name) {
  // Traced: "m_vecItems.2.m_szName" has its dot at 10 and a vector prefix.
  // std::stoull("2.m_szName") stops at the first non-digit and yields 2.
  // "m_CBodyComponent.m_vecOrigin" gives nullopt, because its prefix is not a vector.
  const size_t dot = name.find('.');
  if (dot == std::string::npos || !is_vector(name.substr(0, dot))) return std::nullopt;
  return std::pair{name.substr(0, dot), std::stoull(name.substr(dot + 1))};
}

struct Replay {
  std::vector<uint8_t> bytes;
  forge::Truth truth;
};

// 48 ticks with a keyframe every 8 give 48 / 8 = 6 keyframes, which the first test checks.
constexpr int32_t kTicks = 48;
constexpr int32_t kKeyframeInterval = 8;

// Slot 1 holds the rules; slots 2 to 13 hold pawns that come and go at random. Slot 2
// also follows a fixed course: out of view across the keyframe at tick 8, back at tick 11.
Replay write_replay() {
  forge::ReplayOptions options;
  options.keyframe_interval = kKeyframeInterval;
  options.visibility_bits = true;
  forge::ReplayWriter w(options);
  add_schema(w);
  EXPECT_TRUE(w.add_class("CCitadelPlayerPawn"));
  EXPECT_TRUE(w.add_class("CCitadelGameRulesProxy"));
  // Pawns start from these values before their create values are applied.
  std::vector<NamedValue> base = {{"m_iHealth", Value::i64(100)},
                                  {"m_szName", Value::string("nobody")},
                                  {"m_flMana", Value::f32(50)}};
  EXPECT_TRUE(w.set_baseline("CCitadelPlayerPawn", base));
  EXPECT_TRUE(w.begin());

  // A fixed seed makes every run write the same replay, so a failure repeats.
  forge::SplitMix64 r(0x5eed);
  // Pre-incremented in create_pawn, so the first pawn gets 101. Each create, a replacement in an
  // occupied slot included, gets a new serial. The rules proxy keeps serial 1.
  uint32_t serial = 100;
  // active is false once the writer has taken the entity out of view with leave, until a later set
  // brings it back.
  struct Slot {
    bool active = true;
  };
  // Slots that hold an entity. A missing key means the slot is empty.
  std::map<int32_t, Slot> live;
  // An element exists only below its vector's length, which grows first when needed; the
  // vectors' lengths are small, so they also shrink and grow again.
  auto set_random = [&](int32_t index, const std::vector<std::pair<std::string, Generator>>& pool) {
    // set_random is also called with rules_fields, whose names are never vector elements, so the
    // pawn lookup below runs only for pawns.
    const auto& [name, generate] = pool[r.below(pool.size())];
    if (auto element = element_of(name)) {
      const forge::SerializerNode* pawn = w.schema().find("CCitadelPlayerPawn");
      auto vector = w.schema().path_of(*pawn, element->first);
      EXPECT_TRUE(vector);
      // A vector never set reads as length 0. Example: m_vecItems of length 1 and the name
      // m_vecItems.2.m_szName give 1 <= 2, so the length is set to 3 before the element.
      if (vector && w.decoded(index, *vector).value_or(Value::u64(0)).as_u64() <= element->second) {
        EXPECT_TRUE(w.set(index, element->first, Value::u64(element->second + 1)));
      }
    }
    // Setting m_vecItems or m_vecInts itself draws a length below 4 or 3. This can shrink the
    // vector, and later elements then grow it again.
    auto res = w.set(index, name, generate(r));
    EXPECT_TRUE(res) << name << ": " << (res ? "" : res.error().message);
  };
  auto create_pawn = [&](int32_t index) {
    std::vector<NamedValue> values;
    // Lengths set within this create only. The baseline sets no vector, so 0 is the right start.
    // Example: drawing m_vecInts.1 first pushes m_vecInts = 2 ahead of it; a later m_vecInts of 0
    // records 0, so a later element regrows it.
    std::map<std::string, uint64_t> lengths;
    for (uint64_t k = r.below(6); k > 0; --k) {
      const auto& [name, generate] = pawn_fields()[r.below(pawn_fields().size())];
      Value value = generate(r);
      if (auto element = element_of(name); element && lengths[element->first] <= element->second) {
        lengths[element->first] = element->second + 1;
        values.push_back({element->first, Value::u64(element->second + 1)});
      } else if (is_vector(name)) {
        lengths[name] = value.as_u64();
      }
      values.push_back({name, std::move(value)});
    }
    auto res = w.create(index, "CCitadelPlayerPawn", ++serial, values);
    EXPECT_TRUE(res) << (res ? "" : res.error().message);
    // Resets active to true, also when an existing entity in the slot is replaced.
    live[index] = {};
  };

  for (int32_t tick = 0; tick < kTicks; ++tick) {
    EXPECT_TRUE(w.at_tick(tick));
    // Slot 1 gets the rules proxy with no values; slot 2 gets the pawn with the fixed course.
    if (tick == 0) {
      EXPECT_TRUE(w.create(1, "CCitadelGameRulesProxy", 1));
      create_pawn(2);
    }
    // The rules get one random value every tick, so every tick carries at least one update.
    set_random(1, rules_fields());
    // Slot 2 leaves at tick 5. It gets no random sets, since the loop below starts at 3, so it
    // stays dormant through the keyframe at tick 8 until this set at tick 11.
    if (tick == 5) {
      EXPECT_TRUE(w.leave(2));
      live[2].active = false;
    } else if (tick == 11) {
      EXPECT_TRUE(w.set(2, "m_iHealth", Value::i64(-tick)));  // back in view
      live[2].active = true;
    }
    // roll is uniform in [0, 20). An empty slot is filled when roll < 5. For an occupied slot: 0
    // replaces, 1 deletes, 2–3 leaves if active, 4 marks unchanged, 5–13 sets values, and 14–19
    // does nothing. A dormant entity rolling 2 or 3 falls through to the set branch and comes
    // back.
    for (int32_t index = 3; index <= 13; ++index) {
      auto it = live.find(index);
      const uint64_t roll = r.below(20);
      if (it == live.end()) {
        if (roll < 5) create_pawn(index);
      } else if (roll == 0) {
        create_pawn(index);  // replaces the entity in the slot
      } else if (roll == 1) {
        EXPECT_TRUE(w.remove(index));
        live.erase(it);
      } else if (roll < 4 && it->second.active) {
        EXPECT_TRUE(w.leave(index));
        it->second.active = false;
      } else if (roll == 4) {
        EXPECT_TRUE(w.unchanged(index));
      } else if (roll < 14) {
        // A dormant entity gets a value it surely lacks, so that it is sent and comes back.
        if (!it->second.active) {
          // Distinct per tick and slot because index stays below 100. Tick 7 in slot 3 gives -703.
          EXPECT_TRUE(w.set(index, "m_iHealth", Value::i64(-(tick * 100 + index))));
        }
        // One to four random sets.
        for (uint64_t k = r.below(4) + 1; k > 0; --k) set_random(index, pawn_fields());
        it->second.active = true;
      }
    }
  }
  auto file = w.finish();
  EXPECT_TRUE(file) << (file ? "" : file.error().message);
  // A failed finish yields empty bytes, which the first test catches with ASSERT_FALSE.
  return {file ? std::move(*file) : std::vector<uint8_t>{}, w.truth()};
}

const Replay& replay() {
  // Written once, on first use, and shared by all four tests, which read the same bytes and truth.
  static const Replay r = write_replay();
  return r;
}

// Guards the random course itself. Each of the five change kinds must occur at least 3 times, and
// at least 3 entities must be recorded as Left in keyframe changes, that is, dormant at a
// keyframe.
TEST(KeyframeRoundTrip, TheReplayExercisesEveryKindOfChange) {
  const forge::Truth& truth = replay().truth;
  ASSERT_FALSE(replay().bytes.empty());
  std::map<forge::ChangeKind, int> kinds;
  int dormant_at_keyframes = 0;
  for (const forge::TruthTick& t : truth.ticks) {
    for (const forge::TruthChange& c : t.changes) ++kinds[c.kind];
    for (const forge::TruthChange& c : t.keyframe_changes) {
      if (c.kind == forge::ChangeKind::Left) ++dormant_at_keyframes;
    }
  }
  for (auto kind :
       {forge::ChangeKind::Created, forge::ChangeKind::Updated, forge::ChangeKind::Entered,
        forge::ChangeKind::Left, forge::ChangeKind::Deleted})
    EXPECT_GE(kinds[kind], 3) << forge::change_kind_name(kind);
  EXPECT_GE(dormant_at_keyframes, 3);
  EXPECT_EQ(truth.keyframes.size(), static_cast<size_t>(kTicks / kKeyframeInterval));
  // Slot 2 is dormant at the keyframe of tick 8 and re-created there out of view.
  EXPECT_FALSE(truth.state_at(8).at(2).active);
  EXPECT_TRUE(truth.state_at(11).at(2).active);
}

TEST(KeyframeRoundTrip, WalkFromTheSignonMatchesEveryTick) {
  vesk::Parser parser(replay().bytes);
  // Starting at the end of the signon, the walk must visit every written tick from 0 on.
  EXPECT_EQ(roundtrip::walk_and_compare(parser, replay().truth, std::nullopt),
            roundtrip::ticks_from(replay().truth, 0));
}

TEST(KeyframeRoundTrip, WalkFromEveryKeyframeMatchesEveryTick) {
  vesk::Parser parser(replay().bytes);
  // Yields (offset, tick) pairs. Their ticks must equal the truth's keyframes in order before each
  // offset is used as a start.
  auto keyframes = parser.full_packet_offsets();
  ASSERT_TRUE(keyframes) << keyframes.error().to_string();
  std::vector<int32_t> ticks;
  for (const auto& [offset, tick] : *keyframes) ticks.push_back(tick);
  EXPECT_EQ(ticks, replay().truth.keyframes);
  for (const auto& [offset, tick] : *keyframes) {
    SCOPED_TRACE("from the keyframe at tick " + std::to_string(tick));
    EXPECT_EQ(roundtrip::walk_and_compare(parser, replay().truth, offset),
              roundtrip::ticks_from(replay().truth, tick));
  }
}

TEST(KeyframeRoundTrip, ParseToEveryTickMatchesTheTruth) {
  vesk::Parser parser(replay().bytes);
  for (int32_t tick = 0; tick < kTicks; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    // Each tick is sought on its own with the same parser, and the returned state must land on
    // exactly that tick.
    auto state = parser.parse_to_tick(tick);
    ASSERT_TRUE(state) << state.error().to_string();
    EXPECT_EQ(state->tick, tick);
    vesk_test::expect_entities(*state, replay().truth.state_at(tick));
  }
}

}  // namespace
