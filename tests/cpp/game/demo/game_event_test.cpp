/*
 * Checks the names given to message ids, the text of a legacy game-event key value, and the
 * records built from game events against stored descriptors. Descriptors go in through
 * store_descriptors, which a later list updates id by id, and game_event_record pairs each
 * descriptor with an event's keys.
 */
#include "game/demo/game_event.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

using Key = proto::c_msg_source1_legacy_game_event::KeyT;

TEST(GameEventNames, UserMessagesAndRawIds) {
  EXPECT_EQ(user_message_name(319), "k_EUserMsg_HeroKilled");
  // The wrapped name never looks at the GE table or the engine's enumeration.
  for (int32_t id : {106, 301, 450, -1}) {
    // Ids that message_name does name, such as 106 and 450, still get the generic "UserMessage_"
    // form here.
    EXPECT_EQ(user_message_name(id), "UserMessage_" + std::to_string(id));
  }

  // Ids with no name give nullopt: the gaps between named ids (452 to 457, and 460), 301 just past
  // a named game id, and 207, the game-event message id itself.
  const struct {
    int32_t id;
    std::optional<std::string_view> name;
  } raw[] = {
      {300, "k_EUserMsg_Damage"}, {373, "k_EUserMsg_HeroReleaseVote"},
      {450, "GE_FireBullets"},    {451, "GE_PlayerAnimEvent"},
      {458, "GE_ParticleSystemManager"}, {459, "GE_ScreenTextPretty"},
      {461, "GE_BulletImpact"},   {466, "GE_RemoveBullet"},
      {106, "UM_Fade"},           {200, "UM_MAX_BASE"},
      {452, std::nullopt},        {457, std::nullopt},
      {460, std::nullopt},        {301, std::nullopt},
      {171, std::nullopt},        {1000, std::nullopt},
      {207, std::nullopt},
  };
  for (const auto& c : raw) EXPECT_EQ(message_name(c.id), c.name) << c.id;
}

TEST(GameEventNames, KeyValueTextTakesTheFirstPresentField) {
  const auto key = [](auto fill) {
    Key k;
    fill(k);
    return k;
  };
  // Each pair of set fields fixes one step of precedence: float over long, long over short, short
  // over byte, byte over bool, bool over uint64, and a string over long even when the string is
  // empty. Floats print the shortest digits that read back as the same float, in plain decimal, so
  // 1e20f gives 1 and twenty zeros. A key with only a type set gives "".
  const struct {
    Key key;
    std::string text;
  } cases[] = {
      {key([](Key& k) { k.val_float = 1.0f, k.val_long = 7; }), "1"},
      {key([](Key& k) { k.val_string = "", k.val_long = 7; }), ""},
      {key([](Key& k) { k.val_float = 0.5f; }), "0.5"},
      {key([](Key& k) { k.val_float = 0.1f; }), "0.1"},
      {key([](Key& k) { k.val_float = 1e20f; }), "100000000000000000000"},
      {key([](Key& k) { k.val_float = -1.5e-7f; }), "-0.00000015"},
      {key([](Key& k) { k.val_float = std::numeric_limits<float>::quiet_NaN(); }), "NaN"},
      {key([](Key& k) { k.val_float = -std::numeric_limits<float>::infinity(); }), "-inf"},
      {key([](Key& k) { k.val_long = -3, k.val_short = 4; }), "-3"},
      {key([](Key& k) { k.val_short = -4, k.val_byte = 5; }), "-4"},
      {key([](Key& k) { k.val_byte = 5, k.val_bool = true; }), "5"},
      {key([](Key& k) { k.val_bool = false, k.val_uint64 = 1; }), "false"},
      {key([](Key& k) { k.val_uint64 = UINT64_MAX; }), "18446744073709551615"},
      {key([](Key& k) { k.type = 3; }), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(key_value_text(c.key), c.text);
}

TEST(GameEventRecords, NamesAndFieldsFollowTheDescriptors) {
  proto::CMsgSource1LegacyGameEventList list;
  auto& death = list.descriptors.emplace_back();
  death.eventid = 5;
  death.name = "player_death";
  for (const char* name : {"userid", "weapon", "headshot"}) death.keys.emplace_back().name = name;
  auto& start = list.descriptors.emplace_back();
  start.eventid = 6;
  start.name = "round_start";
  DescriptorMap descriptors;
  store_descriptors(list, descriptors);

  // Event keys hold only val_long, set to 10 plus their position, so the fields read "10", "11"
  // and so on.
  const auto event = [](int32_t id, std::optional<std::string> name, int keys) {
    proto::CMsgSource1LegacyGameEvent e;
    e.eventid = id;
    e.event_name = std::move(name);
    for (int i = 0; i < keys; ++i) e.keys.emplace_back().val_long = 10 + i;
    return e;
  };
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Fields pair descriptor key names with event keys by position and stop at the shorter list. An
  // id with no descriptor takes the event's own name, or "event_<id>" when it has none, and yields
  // no fields.
  const struct {
    proto::CMsgSource1LegacyGameEvent event;
    std::string name;
    Fields fields;
  } cases[] = {
      // Three descriptor keys, two event keys: two fields; the descriptor's name wins.
      {event(5, "ignored", 2), "player_death", {{"userid", "10"}, {"weapon", "11"}}},
      {event(5, std::nullopt, 4), "player_death",
       {{"userid", "10"}, {"weapon", "11"}, {"headshot", "12"}}},
      {event(6, std::nullopt, 2), "round_start", {}},
      {event(9, "x", 1), "x", {}},
      {event(9, std::nullopt, 1), "event_9", {}},
  };
  const std::vector<uint8_t> payload = {1, 2};
  for (const auto& c : cases) {
    const GameEvent record = game_event_record(c.event, descriptors, payload, -1);
    // The record keeps the payload and tick as passed and carries message id 207 in every case.
    EXPECT_EQ(record, (GameEvent{c.name, c.fields, payload, -1, 207})) << c.name;
  }

  // A later list replaces descriptors id by id and leaves the others.
  proto::CMsgSource1LegacyGameEventList later;
  auto& replaced = later.descriptors.emplace_back();
  replaced.eventid = 5;
  replaced.keys.emplace_back();
  store_descriptors(later, descriptors);
  // The nameless replacement with one unnamed key is stored whole; it is not merged with the
  // earlier id 5 entry.
  EXPECT_EQ(descriptors.at(5), (EventDescriptor{"", {""}}));
  EXPECT_EQ(descriptors.at(6).name, "round_start");
  EXPECT_EQ(game_event_record(event(5, "y", 1), descriptors, payload, 0).fields,
            (Fields{{"", "10"}}));
}

}  // namespace
}  // namespace vesk
