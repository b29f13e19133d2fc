#include "game/modifiers/modifier_clock.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace vesk {

namespace {

constexpr std::string_view kController = "CCitadelPlayerController";
constexpr std::string_view kPawn = "CCitadelPlayerPawn";
constexpr std::string_view kRulesProxy = "CCitadelGameRulesProxy";
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kHandleIndexMask = 0x3FFF;

bool is_class(const tarvel::Entity& entity, std::string_view name) {
  return entity.class_name && *entity.class_name == name;
}

bool names_pawn(const tarvel::EntityContainer& entities, std::optional<std::uint32_t> handle) {
  if (!handle) return false;
  const tarvel::Entity* target = entities.find(*handle & kHandleIndexMask);
  return target != nullptr && is_class(*target, kPawn);
}

}  // namespace

std::optional<float> game_time_from_ticks(std::uint32_t tick, std::uint32_t paused_ticks,
                                          float tick_interval) {
  if (!std::isfinite(tick_interval) || !(tick_interval > 0.0f)) return std::nullopt;
  const float elapsed = static_cast<float>(tick) * tick_interval;
  const float paused = tick_interval * static_cast<float>(paused_ticks);
  const float seconds = elapsed - paused;
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

ModifierClock ModifierClock::resolve(const tarvel::SerializerContainer& serializers) {
  ModifierClock clock;
  if (const auto controller = serializers.find(kController)) {
    clock.tick_base = controller->resolve_field_key("m_nTickBase");
    clock.hero_pawn = controller->resolve_field_key("m_hHeroPawn");
    clock.pawn = controller->resolve_field_key("m_hPawn");
  }
  if (const auto rules = serializers.find(kRulesProxy)) {
    clock.paused_ticks = rules->resolve_field_key("m_pGameRules.m_nTotalPausedTicks");
  }
  return clock;
}

namespace {

// Entities of one class share their name text, and neighbouring slots often hold the same class:
// the last name seen to be a controller's and the last seen not to be settle most slots without
// comparing text.
class ControllerTest {
 public:
  bool operator()(const tarvel::Entity& entity) {
    const std::string* name = entity.class_name.get();
    if (name == nullptr) return false;
    if (name == controller_name_) return true;
    if (name == other_name_) return false;
    if (*name == kController) {
      controller_name_ = name;
      return true;
    }
    other_name_ = name;
    return false;
  }

 private:
  const std::string* controller_name_ = nullptr;
  const std::string* other_name_ = nullptr;
};

// Raises `tick` to the controller's tick base when the controller has a live pawn.
void count_tick_base(const ModifierClock& clock, const tarvel::EntityContainer& entities,
                     const tarvel::Entity& controller, std::optional<std::uint64_t>& tick) {
  if (!names_pawn(entities, controller.get_handle(clock.hero_pawn)) &&
      !names_pawn(entities, controller.get_handle(clock.pawn))) {
    return;
  }
  const std::optional<std::uint64_t> base = controller.get_u64(clock.tick_base);
  if (base && *base <= kMaxCount && (!tick || *base > *tick)) tick = base;
}

std::optional<float> time_of(const ModifierClock& clock, std::optional<std::uint64_t> tick,
                             const tarvel::Entity* rules, float tick_interval) {
  if (!tick || rules == nullptr) return std::nullopt;
  const std::optional<std::uint64_t> paused = rules->get_u64(clock.paused_ticks);
  if (!paused || *paused > kMaxCount) return std::nullopt;
  return game_time_from_ticks(static_cast<std::uint32_t>(*tick),
                              static_cast<std::uint32_t>(*paused), tick_interval);
}

}  // namespace

std::optional<float> ModifierClock::game_time(const tarvel::EntityContainer& entities,
                                              float tick_interval) const {
  if (entities.slots.empty()) return std::nullopt;
  std::optional<std::uint64_t> tick;
  const tarvel::Entity* rules = nullptr;
  ControllerTest is_controller;
  entities.for_each([&](std::int32_t, const tarvel::Entity& entity) {
    if (rules == nullptr && is_class(entity, kRulesProxy)) rules = &entity;
    if (is_controller(entity)) count_tick_base(*this, entities, entity, tick);
  });
  return time_of(*this, tick, rules, tick_interval);
}

std::optional<float> ModifierClock::game_time(const tarvel::EntityContainer& entities,
                                              float tick_interval, ClockSlots& slots) const {
  if (entities.slots.empty()) return std::nullopt;
  if (!slots.known || slots.occupancy != entities.occupancy ||
      slots.slot_count != entities.slots.size()) {
    slots.controllers.clear();
    slots.rules = -1;
    ControllerTest is_controller;
    entities.for_each([&](std::int32_t index, const tarvel::Entity& entity) {
      if (slots.rules < 0 && is_class(entity, kRulesProxy)) slots.rules = index;
      if (is_controller(entity)) slots.controllers.push_back(index);
    });
    slots.occupancy = entities.occupancy;
    slots.slot_count = entities.slots.size();
    slots.known = true;
  }
  std::optional<std::uint64_t> tick;
  for (const std::int32_t index : slots.controllers) {
    if (const tarvel::Entity* controller = entities.find(index)) {
      count_tick_base(*this, entities, *controller, tick);
    }
  }
  return time_of(*this, tick, slots.rules >= 0 ? entities.find(slots.rules) : nullptr,
                 tick_interval);
}

}  // namespace vesk
