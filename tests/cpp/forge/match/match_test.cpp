// The synthetic match as written: determinism, size, the identity of its players and
// rules entity, and the field encodings its serializers lead a reader to.
#include "match.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "forge/demo_reading.hpp"
#include "forge/string_reading.hpp"
#include "match_schema.hpp"
#include "schema.hpp"

namespace {

using forge::Match;
using forge::MatchSize;

// Seed 11 written twice gives identical demo bytes and identical truth JSON, seed 12 gives
// different bytes, and both Tiny demos stay under 100,000 bytes.
TEST(Match, SameSeedSameBytesAndTinyStaysSmall) {
  auto a = Match::write(forge::match_options(MatchSize::Tiny, 11));
  auto b = Match::write(forge::match_options(MatchSize::Tiny, 11));
  auto c = Match::write(forge::match_options(MatchSize::Tiny, 12));
  ASSERT_TRUE(a && b && c) << (a ? "" : a.error().message);
  EXPECT_EQ(a->demo, b->demo);
  EXPECT_EQ(a->truth.to_json(), b->truth.to_json());
  EXPECT_NE(a->demo, c->demo);
  for (const auto* m : {&*a, &*c}) EXPECT_LT(m->demo.size(), 100u * 1000u);
}

TEST(Match, ControllersPawnsAndRulesCarryTheFacts) {
  auto m = Match::write(forge::match_options(MatchSize::Tiny, 3));
  ASSERT_TRUE(m) << m.error().message;
  const auto state = m->truth.state_at(0);
  // Looks up a field by name in the truth state at tick 0 by a linear scan; returns null when the
  // entity or the field is absent.
  auto field = [&](int32_t index, const std::string& name) -> const forge::Value* {
    auto e = state.find(index);
    if (e == state.end()) return nullptr;
    for (const auto& [path, f] : e->second.fields)
      if (f.name == name) return &f.value;
    return nullptr;
  };
  // Twelve players; each one's controller sits at entity index slot + 1.
  ASSERT_EQ(m->facts.players.size(), 12u);
  for (const forge::MatchPlayer& p : m->facts.players) {
    SCOPED_TRACE(p.slot);
    EXPECT_EQ(p.controller, p.slot + 1);
    ASSERT_TRUE(state.contains(p.controller));
    EXPECT_EQ(state.at(p.controller).class_name, "CCitadelPlayerController");
    EXPECT_EQ(state.at(p.pawn).class_name, "CCitadelPlayerPawn");
    const forge::Value* steam = field(p.controller, "m_steamID");
    ASSERT_TRUE(steam);
    EXPECT_EQ(steam->kind, forge::ValueKind::U64);
    EXPECT_EQ(steam->as_u64(), p.steam_id);
    const forge::Value* hero = field(p.controller, "m_PlayerDataGlobal.m_nHeroID");
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->as_u64(), p.hero_id);
    const forge::Value* pawn = field(p.controller, "m_hHeroPawn");
    ASSERT_TRUE(pawn);
    // The hero pawn handle packs the entity index in its low 14 bits and the serial above them:
    // serial 3 with index 20 is 3 << 14 | 20 = 49172.
    EXPECT_EQ(pawn->as_u64() & 0x3FFF, static_cast<uint64_t>(p.pawn));
    EXPECT_EQ(pawn->as_u64() >> 14, p.pawn_serial);
    // The fourth word (index 3) of the disabled state mask is present on the pawn.
    EXPECT_TRUE(field(p.pawn, "m_pModifierProp.m_bvDisabledStateMask.3"));
  }
  int32_t rules = -1;
  // Takes the last rules proxy entity in the state if there are several.
  for (const auto& [index, e] : state)
    if (e.class_name == "CCitadelGameRulesProxy") rules = index;
  ASSERT_GE(rules, 0);
  const forge::Value* id = field(rules, "m_pGameRules.m_unMatchID");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->kind, forge::ValueKind::U64);
  EXPECT_EQ(id->as_u64(), m->facts.match_id);
  // The match script must include at least one pause and a game start before game over.
  EXPECT_FALSE(m->facts.pauses.empty());
  EXPECT_LT(m->facts.game_start_tick, m->facts.game_over_tick);
}

// The street-brawl variant: game mode 4 in the rules, one scoring message per scripted round at
// its tick, and the rules' street-brawl round and scores following them.
TEST(Match, StreetBrawlScoresItsRounds) {
  forge::MatchOptions options = forge::match_options(MatchSize::Tiny, 5);
  options.game_mode = forge::kGameModeStreetBrawl;
  auto m = Match::write(options);
  ASSERT_TRUE(m) << m.error().message;
  const auto& rounds = m->facts.rounds;
  // Five scripted rounds; the scoring messages must come at the same ticks, in the same order, one
  // for each round.
  ASSERT_EQ(rounds.size(), 5u);
  std::vector<int32_t> scoring_ticks;
  for (const forge::TruthMessage& message : m->truth.user_messages)
    if (message.id == forge::user_msg::kStreetBrawlScoring) scoring_ticks.push_back(message.tick);
  std::vector<int32_t> round_ticks;
  for (const forge::RoundResult& r : rounds) round_ticks.push_back(r.tick);
  EXPECT_EQ(scoring_ticks, round_ticks);
  // Reads the rules at the last tick of playback, keyed by field name, taking each value's integer
  // member.
  const auto state = m->truth.state_at(m->truth.playback_ticks - 1);
  std::map<std::string, int64_t> rules;
  for (const auto& [index, e] : state)
    if (e.class_name == "CCitadelGameRulesProxy")
      for (const auto& [path, f] : e.fields) rules[f.name] = f.value.integer;
  EXPECT_EQ(rules["m_pGameRules.m_eGameMode"], 4);
  // After five scored rounds the round counter reads 6, and the final scores must equal the last
  // round's scores and add up to the five rounds.
  EXPECT_EQ(rules["m_pGameRules.m_tStreetBrawl.m_iRound"], 6);
  EXPECT_EQ(rules["m_pGameRules.m_tStreetBrawl.m_iTeamAmberScore"], rounds.back().amber_score);
  EXPECT_EQ(rules["m_pGameRules.m_tStreetBrawl.m_iTeamSapphireScore"],
            rounds.back().sapphire_score);
  EXPECT_EQ(rounds.back().amber_score + rounds.back().sapphire_score, 5);
}

// "ActiveModifiers" updates as long matches send them: entries skipped after the first one
// of an update (explicit indexes), keys sharing three or more leading bytes with earlier
// ones, and updates of more than 32 keys, whose history wraps around.
TEST(Match, ModifierTableUpdatesUseExplicitIndexesAndTheKeyHistory) {
  // A Short match with seed 4 has enough modifier traffic to reach all three cases.
  auto m = Match::write(forge::match_options(MatchSize::Short, 4));
  ASSERT_TRUE(m) << m.error().message;
  forge::StringTableSpec modifiers;
  // The table spec the reader needs to decode ActiveModifiers entries: flags 1 and varint bit
  // counts.
  modifiers.flags = 1;
  modifiers.using_varint_bitcounts = true;
  size_t skips = 0, prefixes = 0, wrapped = 0;
  for (const forge_test::Frame& frame : forge_test::read_frames(m->demo)) {
    // Only frames of kind 7 are scanned; field 3 of each packet holds the net messages.
    if (frame.kind != 7) continue;
    const auto packet = forge_test::read_proto(frame.body);
    for (const forge_test::NetMessage& msg :
         forge_test::read_messages(forge_test::field(packet, 3)->bytes)) {
      if (msg.id != 45) continue;
      const auto update = forge_test::read_proto(msg.payload);
      if (forge_test::field(update, 1)->varint != 1) continue;  // table 1: ActiveModifiers
      // Field 3 of the update holds the entry bytes and field 2 the number of entries passed to
      // the entry reader.
      const auto entries = forge_test::read_entry_details(
          forge_test::field(update, 3)->bytes,
          static_cast<int>(forge_test::field(update, 2)->varint), modifiers);
      for (size_t i = 0; i < entries.size(); ++i) {
        // An explicit index counts only after an update's first entry; the booleans add 0 or 1.
        skips += i > 0 && entries[i].explicit_index;
        prefixes += entries[i].history_length >= 3;
        // A key taken from the history counts as wrapped when 32 or more keys came before it in
        // the update.
        wrapped += entries[i].keys_before >= 32 && entries[i].from_history;
      }
    }
  }
  EXPECT_GT(skips, 0u);
  EXPECT_GT(prefixes, 0u);
  EXPECT_GT(wrapped, 0u);
}

// As real files: the signon carries an instance baseline for every class the match creates, and
// its game-event list declares every event the match sends, with the keys the event carries.
TEST(Match, DeclaresEveryEventAndABaselineForEveryClass) {
  // A minute of play creates every class and sends every event.
  auto m = Match::write(forge::match_options_minutes(1.0, 7));
  ASSERT_TRUE(m) << m.error().message;
  // Class ids that have an instance baseline, parsed from the decimal string keys of the baseline
  // table.
  std::set<int32_t> baselines;
  std::map<int32_t, size_t> declared;  // event id: number of keys
  for (const forge_test::Frame& frame : forge_test::read_frames(m->demo)) {
    if (frame.kind != 8) continue;  // the signon packets
    const auto packet = forge_test::read_proto(frame.body);
    for (const forge_test::NetMessage& msg :
         forge_test::read_messages(forge_test::field(packet, 3)->bytes)) {
      const auto body = forge_test::read_proto(msg.payload);
      // In a message with id 205, each field is an event descriptor: its field 1 gives the event
      // id and each field with tag 3 is one key.
      if (msg.id == 205) {
        for (const forge_test::ProtoField& d : body) {
          const auto descriptor = forge_test::read_proto(d.bytes);
          size_t keys = 0;
          for (const forge_test::ProtoField& f : descriptor) keys += f.tag == 3;
          declared[static_cast<int32_t>(forge_test::field(descriptor, 1)->varint)] = keys;
        }
      } else if (msg.id == 44 && forge_test::field(body, 1)->text() == "instancebaseline") {
        for (const forge::StringEntry& e : forge_test::read_entries(
                 forge_test::field(body, 7)->bytes,
                 static_cast<int>(forge_test::field(body, 2)->varint), forge::StringTableSpec{})) {
          ASSERT_TRUE(e.key && e.value);
          baselines.insert(std::stoi(*e.key));
        }
      }
    }
  }
  std::set<int32_t> created;
  for (const forge::TruthTick& t : m->truth.ticks)
    for (const forge::TruthChange& c : t.changes)
      if (c.kind == forge::ChangeKind::Created) created.insert(c.class_id);
  // Every class in match_classes must be created within the minute, and every created class needs
  // a baseline.
  EXPECT_EQ(created.size(), forge::match_classes().size());
  for (int32_t class_id : created) EXPECT_TRUE(baselines.contains(class_id)) << class_id;
  std::set<int32_t> sent;
  for (const forge::TruthEvent& e : m->truth.events) {
    sent.insert(e.event_id);
    ASSERT_TRUE(declared.contains(e.event_id)) << e.event_id;
    // Each sent event must be declared, with as many fields as its descriptor declares keys.
    EXPECT_EQ(e.fields.size(), declared.at(e.event_id)) << e.name;
  }
  // At least five distinct event ids are sent.
  EXPECT_GE(sent.size(), 5u);
}

// The serializers lead a reader to the decoders real files use for such fields.
TEST(MatchSchema, FieldsGetTheGamesEncodings) {
  forge::Schema schema;
  for (forge::SerializerDesc& s : forge::match_serializers()) ASSERT_TRUE(schema.add(std::move(s)));
  struct Case {
    const char* serializer;
    const char* field;
    const char* encoding;
  };
  const Case cases[] = {
      {"CCitadelGameRulesProxy", "m_pGameRules", "Bool"},
      {"CCitadelGameRulesProxy", "m_pGameRules.m_unMatchID", "U64"},
      {"CCitadelGameRulesProxy", "m_pGameRules.m_nTotalPausedTicks", "I64"},
      {"CCitadelGameRulesProxy", "m_pGameRules.m_flMatchClockAtLastUpdate", "F32NoScale"},
      {"CCitadelPlayerController", "m_steamID", "U64Fixed64"},
      {"CCitadelPlayerController", "m_iszPlayerName", "String"},
      {"CCitadelPlayerController", "m_hPawn", "U64"},
      {"CCitadelPlayerPawn", "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX", "U64"},
      {"CCitadelPlayerPawn", "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX",
       "F32Quantized"},
      {"CCitadelPlayerPawn", "m_pModifierProp.m_bvEnabledStateMask.2", "U64"},
      {"CCitadelPlayerPawn", "m_CCitadelAbilityComponent.m_vecAbilities.5", "U64"},
      {"CCitadelPlayerController", "m_PlayerDataGlobal.m_vecStatViewerModifierValues.3.m_flValue",
       "F32NoScale"},
      {"CCitadelPlayerController",
       "m_PlayerDataGlobal.m_vecDynamicAbilityValues.1.m_vecImbuedAbilities.2", "U64"},
      {"CCitadelPlayerPawn", "m_vecVelocity", "Vector3"},
      {"CCitadelPlayerPawn", "m_angEyeAngles", "QAnglePitchYaw"},
      {"CCitadelPlayerPawn", "m_flSimulationTime", "F32SimulationTime"},
      {"CNPC_Trooper", "m_angRotation", "QAnglePreciseRaw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serializer) + "." + c.field);
    const forge::SerializerNode* node = schema.find(c.serializer);
    ASSERT_TRUE(node);
    auto path = schema.path_of(*node, c.field);
    ASSERT_TRUE(path) << path.error().message;
    auto target = schema.resolve(*node, *path);
    ASSERT_TRUE(target);
    // Resolves the dotted name to a path, then the path to the field's encoding, and compares the
    // encoding's name.
    EXPECT_STREQ(forge::encoding_kind_name(target->encoding->kind), c.encoding);
  }
  const forge::SerializerNode* pawn = schema.find("CCitadelPlayerPawn");
  const forge::SerializerNode* modifiers = schema.find("CModifierProperty");
  ASSERT_TRUE(pawn && modifiers);
  // These checks use field positions, so reordering the fields of CModifierProperty or of the
  // pawn's description changes what is checked.
  EXPECT_EQ(modifiers->fields[0].layout.shape, forge::Shape::FixedArray);
  EXPECT_EQ(pawn->fields[1].layout.shape, forge::Shape::Pointer);
}

// As in real send tables, a field that names a serializer is a pointer or a vector; the
// members of embedded structs are flattened into their parent with a send node.
TEST(MatchSchema, NestedSerializersOnlyBehindPointersAndVectors) {
  forge::Schema schema;
  for (forge::SerializerDesc& s : forge::match_serializers()) ASSERT_TRUE(schema.add(std::move(s)));
  size_t nested = 0, flattened = 0;
  for (const forge::SerializerDesc& s : schema.descriptions()) {
    for (const forge::FieldNode& f : schema.find(s.name)->fields) {
      SCOPED_TRACE(s.name + "." + f.desc.var_name);
      // Counts fields with a send node (flattened members) apart from fields naming a serializer
      // (nested); fields naming no serializer are skipped after the first count.
      if (f.desc.send_node) ++flattened;
      if (!f.desc.serializer_name) continue;
      ++nested;
      // A field naming a serializer must be a pointer or a variable serializer array, never an
      // embedded struct.
      EXPECT_TRUE(f.layout.shape == forge::Shape::Pointer ||
                  f.layout.shape == forge::Shape::VariableSerializerArray);
    }
  }
  // Both kinds must occur, so the loop cannot pass by finding none.
  EXPECT_GT(nested, 0u);
  EXPECT_GT(flattened, 0u);
}

}  // namespace
