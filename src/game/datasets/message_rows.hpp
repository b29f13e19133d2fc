// The rows of the message datasets chat, flex_slots, item_purchases, mid_boss and
// street_brawl_rounds: one row per user message of their kind, appended while the pass walks.
//
// A message that does not decode makes no row and no error. Missing fields take their
// defaults (0, the empty text, "team", "unknown"). Player slots name the controller at entity
// index slot + 1; chat and item_purchases take the hero from it (hero_id_for_player_slot) and
// item_purchases the steam id too, which is null unless the controller holds a non-zero
// "m_steamID" as an unsigned 64-bit value. A dormant controller is read like an active one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/demo/game_event.hpp"
#include "support/frame/column.hpp"
#include "support/frame/column_builder.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_key.hpp"

namespace vesk {

// The controller keys the slot lookups read.
struct ControllerKeys {
  std::optional<tarvel::FieldKey> hero_id;   // "m_PlayerDataGlobal.m_nHeroID"
  std::optional<tarvel::FieldKey> steam_id;  // "m_steamID"
};

struct ChatColumns {
  void append(const GameEvent& event, const tarvel::EntityContainer& entities,
              const ControllerKeys& keys);
  std::vector<support::Column> finish() &&;

  support::Int32Builder tick;
  support::Int64Builder hero_id;
  support::StringBuilder text, chat_type;
};

struct FlexSlotColumns {
  void append(const GameEvent& event);
  std::vector<support::Column> finish() &&;

  support::Int32Builder tick, team_num;
};

struct ItemPurchaseColumns {
  void append(const GameEvent& event, const tarvel::EntityContainer& entities,
              const ControllerKeys& keys, const std::optional<std::string>& game_directory);
  std::vector<support::Column> finish() &&;

  support::Int32Builder tick;
  support::UInt64Builder steam_id;
  support::Int64Builder hero_id;
  support::UInt32Builder ability_id;
  support::StringBuilder change;
};

// Spawned (never decoded), killed (only a kill of entity class 8) and rejuvenator statuses.
struct MidBossColumns {
  void append(const GameEvent& event);
  std::vector<support::Column> finish() &&;

  support::Int32Builder tick, team_num;
  support::StringBuilder event;
};

// Rounds are numbered by the decoded scoring messages, from 1.
struct RoundColumns {
  void append(const GameEvent& event);
  std::vector<support::Column> finish() &&;

  int32_t rounds = 0;
  support::Int32Builder round, tick, winning_team, amber_score, sapphire_score;
};

// The name of an AbilitiesChanged change code. Code 4 depends on the server build found in the
// game directory: the last path component (slash or backslash separated) of the form
// "citadel_v" + an unsigned 32-bit decimal number (an optional "+" and digits) gives it;
// "leveled_up" from build 6711 on, "failure" before, "unknown" without such a component.
std::string_view item_change_name(std::optional<int32_t> change,
                                  const std::optional<std::string>& game_directory);

// The steam id of the controller of a player slot, when it holds a non-zero unsigned 64-bit one.
std::optional<uint64_t> steam_id_for_player_slot(const tarvel::EntityContainer& entities,
                                                 std::optional<int32_t> player_slot,
                                                 std::optional<tarvel::FieldKey> steam_key);

}  // namespace vesk
