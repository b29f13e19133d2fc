/*
 * Turns decoded user-message events into column rows for the chat, flex-slot, item-purchase,
 * mid-boss and street-brawl-round datasets. Each *Columns struct takes one event at a time through
 * append, which decodes the payload and, only on success, pushes one value into each of its
 * builders, so the columns keep one length. finish then consumes the struct and names the columns.
 * Rows that name a player resolve the slot through the live entity container. Item purchases also
 * map change codes to names, where code 4 needs the server build parsed from the game directory
 * path.
 */
#include "game/datasets/message_rows.hpp"

#include <limits>
#include <utility>

#include "game/datasets/needs.hpp"
#include "game/players/heroes.hpp"
#include "proto/user_messages.hpp"

namespace vesk {

namespace {

constexpr std::string_view kBuildPrefix = "citadel_v";
constexpr uint32_t kFirstLevelUpBuild = 6711;
constexpr int32_t kMidBossClass = 8;

// The unsigned 32-bit number of `text`: an optional "+" and one or more digits, nothing else.
std::optional<uint32_t> build_number(std::string_view text) {
  // A lone "+" is stripped to nothing and then refused by the empty check. Leading zeros are
  // accepted, so "+006711" gives 6711.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Accumulating in 64 bits lets the limit test run before any wrap, because the largest step,
  // (2^32 − 1) × 10 + 9, still fits. Example: "4294967296" passes every digit until the last, then
  // exceeds the limit and gives nullopt.
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The build of the last qualifying component of the path.
std::optional<uint32_t> server_build(std::string_view path) {
  // Walks components from the last to the first, cutting at either separator. Example:
  // "C:\games\citadel_v6711\game" tries "game", then "citadel_v6711", and returns 6711. A
  // component with the prefix but a bad number, such as "citadel_vbeta", is passed over and the
  // walk goes on to earlier components. A trailing separator yields an empty component, which is
  // passed over too.
  while (true) {
    const std::size_t cut = path.find_last_of("/\\");
    const std::string_view component = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (component.starts_with(kBuildPrefix)) {
      if (const auto build = build_number(component.substr(kBuildPrefix.size()))) return build;
    }
    // With no separator left, only the first component remained; once it has been tried, the
    // search ends empty.
    if (cut == std::string_view::npos) return std::nullopt;
    path = path.substr(0, cut);
  }
}

template <class... Columns>
std::vector<support::Column> columns_of(Columns&&... columns) {
  std::vector<support::Column> out;
  out.reserve(sizeof...(columns));
  (out.push_back(std::forward<Columns>(columns)), ...);
  return out;
}

std::string_view rejuv_event_name(std::optional<int32_t> event_type) {
  // A missing event type maps to -1, which no case takes, so it reads "unknown".
  switch (event_type.value_or(-1)) {
    case 6:
      return "picked_up";
    case 7:
      return "used";
    case 8:
      return "expired";
    default:
      return "unknown";
  }
}

}  // namespace

std::string_view item_change_name(std::optional<int32_t> change,
                                  const std::optional<std::string>& game_directory) {
  if (!change) return "unknown";
  switch (*change) {
    case 0:
      return "purchased";
    case 1:
      return "upgraded";
    case 2:
      return "sold";
    case 3:
      return "swapped";
    // Code 4 is the only code whose name depends on the build. With no directory, or no component
    // holding a build, it is "unknown". Example: build 6711 gives "leveled_up" and 6710 gives
    // "failure".
    case 4: {
      const std::optional<uint32_t> build =
          game_directory ? server_build(*game_directory) : std::nullopt;
      if (!build) return "unknown";
      return *build >= kFirstLevelUpBuild ? "leveled_up" : "failure";
    }
    case 5:
      return "failure";
    default:
      return "unknown";
  }
}

std::optional<uint64_t> steam_id_for_player_slot(const tarvel::EntityContainer& entities,
                                                 std::optional<int32_t> player_slot,
                                                 std::optional<tarvel::FieldKey> steam_key) {
  // Negative and missing slots name no controller.
  if (!player_slot || *player_slot < 0) return std::nullopt;
  // Adding in 64 bits keeps slot + 1 from overflowing at the int32 maximum.
  const tarvel::Entity* controller = entities.find(int64_t{*player_slot} + 1);
  // An entity at that index that has no class name, or is not a player controller, yields no id.
  if (controller == nullptr || controller->class_name == nullptr ||
      *controller->class_name != "CCitadelPlayerController") {
    return std::nullopt;
  }
  const tarvel::FieldValue* value = controller->field_value(steam_key);
  // The kind test means only a field stored as an unsigned 64-bit value counts; a field of any
  // other kind, or an absent one, gives null.
  if (value == nullptr || value->kind() != tarvel::FieldValueKind::U64) return std::nullopt;
  const std::optional<uint64_t> steam_id = controller->get_u64(steam_key);
  // Zero is treated as no id.
  if (!steam_id || *steam_id == 0) return std::nullopt;
  return steam_id;
}

void ChatColumns::append(const GameEvent& event, const tarvel::EntityContainer& entities,
                         const ControllerKeys& keys) {
  const auto message = proto::CCitadelUserMsgChatMsg::decode(event.payload);
  // An undecodable payload leaves every builder untouched, which keeps the columns aligned.
  if (!message) return;
  tick.push(event.tick);
  hero_id.push(hero_id_for_player_slot(entities, message->player_slot, keys.hero_id));
  // Missing text becomes the empty string, and a missing all_chat flag makes the row "team".
  text.push(std::string_view(message->text ? *message->text : std::string_view()));
  chat_type.push(message->all_chat.value_or(false) ? "all" : "team");
}

// Rvalue-qualified: finishing moves out every builder, so it is called on a moved struct, once,
// after the last append.
std::vector<support::Column> ChatColumns::finish() && {
  return columns_of(std::move(tick).finish("tick"), std::move(hero_id).finish("hero_id"),
                    std::move(text).finish("text"), std::move(chat_type).finish("chat_type"));
}

void FlexSlotColumns::append(const GameEvent& event) {
  const auto message = proto::CCitadelUserMsgFlexSlotUnlocked::decode(event.payload);
  if (!message) return;
  tick.push(event.tick);
  // A missing team number is written as 0.
  team_num.push(message->team_number.value_or(0));
}

std::vector<support::Column> FlexSlotColumns::finish() && {
  return columns_of(std::move(tick).finish("tick"), std::move(team_num).finish("team_num"));
}

void ItemPurchaseColumns::append(const GameEvent& event, const tarvel::EntityContainer& entities,
                                 const ControllerKeys& keys,
                                 const std::optional<std::string>& game_directory) {
  const auto message = proto::CCitadelUserMsgAbilitiesChanged::decode(event.payload);
  if (!message) return;
  // The same purchaser slot feeds both the steam id lookup and the hero lookup, so both columns of
  // a row come from one controller.
  const std::optional<int32_t> slot = message->purchaser_player_slot;
  tick.push(event.tick);
  steam_id.push(steam_id_for_player_slot(entities, slot, keys.steam_id));
  hero_id.push(hero_id_for_player_slot(entities, slot, keys.hero_id));
  ability_id.push(message->ability_id.value_or(0));
  change.push(item_change_name(message->change, game_directory));
}

std::vector<support::Column> ItemPurchaseColumns::finish() && {
  return columns_of(std::move(tick).finish("tick"), std::move(steam_id).finish("steam_id"),
                    std::move(hero_id).finish("hero_id"),
                    std::move(ability_id).finish("ability_id"), std::move(change).finish("change"));
}

void MidBossColumns::append(const GameEvent& event) {
  int32_t team = 0;
  std::string_view name;
  // Only the three mid-boss ids make a row; any other message id returns before a push. A spawn
  // decodes nothing, so its team stays 0.
  switch (event.message_id) {
    case user_message::kMidBossSpawned:
      name = "spawned";
      break;
    case user_message::kBossKilled: {
      const auto message = proto::CCitadelUserMsgBossKilled::decode(event.payload);
      // Undecodable boss kills are dropped, and so are kills of any class other than
      // kMidBossClass.
      if (!message || message->entity_killed_class != kMidBossClass) return;
      team = message->objective_team.value_or(0);
      name = "killed";
      break;
    }
    case user_message::kRejuvStatus: {
      const auto message = proto::CCitadelUserMsgRejuvStatus::decode(event.payload);
      if (!message) return;
      team = message->user_team.value_or(0);
      name = rejuv_event_name(message->event_type);
      break;
    }
    default:
      return;
  }
  tick.push(event.tick);
  team_num.push(team);
  // this-> is needed because the event parameter shadows the member builder.
  this->event.push(name);
}

std::vector<support::Column> MidBossColumns::finish() && {
  return columns_of(std::move(tick).finish("tick"), std::move(team_num).finish("team_num"),
                    std::move(event).finish("event"));
}

void RoundColumns::append(const GameEvent& event) {
  const auto message = proto::CCitadelUserMsgStreetBrawlScoring::decode(event.payload);
  if (!message) return;
  // The counter advances only for decoded messages, so the first row is round 1 and undecodable
  // payloads take no number.
  ++rounds;
  round.push(rounds);
  tick.push(event.tick);
  winning_team.push(message->scoring_team.value_or(0));
  amber_score.push(message->amber_score.value_or(0));
  sapphire_score.push(message->sapphire_score.value_or(0));
}

std::vector<support::Column> RoundColumns::finish() && {
  return columns_of(std::move(round).finish("round"), std::move(tick).finish("tick"),
                    std::move(winning_team).finish("winning_team"),
                    std::move(amber_score).finish("amber_score"),
                    std::move(sapphire_score).finish("sapphire_score"));
}

}  // namespace vesk
