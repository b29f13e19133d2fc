#include "game/modifiers/modifier_clock.hpp"

#include <algorithm>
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
// the last name seen to be the class's and the last seen not to be settle most entities without
// comparing text. For one look at the slots only, while the names seen stay alive.
class ClassTest {
 public:
  explicit ClassTest(std::string_view name) : name_(name) {}

  bool operator()(const tarvel::Entity& entity) {
    const std::string* name = entity.class_name.get();
    if (name == nullptr) return false;
    if (name == match_) return true;
    if (name == other_) return false;
    if (*name == name_) {
      match_ = name;
      return true;
    }
    other_ = name;
    return false;
  }

 private:
  std::string_view name_;
  const std::string* match_ = nullptr;
  const std::string* other_ = nullptr;
};

// Raises `tick` to the controller's tick base when the controller has a live pawn.
void count_tick_base(const ModifierClock& clock, const tarvel::EntityContainer& entities,
                     const tarvel::Entity& controller, ClassTest& is_pawn,
                     std::optional<std::uint64_t>& tick) {
  const auto names_pawn = [&](std::optional<std::uint32_t> handle) {
    if (!handle) return false;
    const tarvel::Entity* target = entities.find(*handle & kHandleIndexMask);
    return target != nullptr && is_pawn(*target);
  };
  // The tick base first: controllers mostly share it, so the pawn is looked at only for one that
  // would raise the tick.
  const std::optional<std::uint64_t> base = controller.get_u64(clock.tick_base);
  if (!base || *base > kMaxCount || (tick && *base <= *tick)) return;
  if (names_pawn(controller.get_handle(clock.hero_pawn)) ||
      names_pawn(controller.get_handle(clock.pawn))) {
    tick = base;
  }
}

// Whether the creates and deletes since `slots` was taken leave its controllers and rules proxy as
// they were: none of them touches a remembered slot or leaves a controller or rules proxy behind.
bool slots_still_hold(const tarvel::EntityContainer& entities, const ClockSlots& slots) {
  if (!slots.known || entities.changes_since != slots.occupancy) return false;
  ClassTest is_controller(kController);
  ClassTest is_rules(kRulesProxy);
  for (const tarvel::EntityChange& change : entities.changes) {
    if (change.kind != tarvel::EntityChangeKind::Created &&
        change.kind != tarvel::EntityChangeKind::Deleted) {
      continue;
    }
    const std::int32_t index = change.id.index;
    if (index == slots.rules || std::ranges::binary_search(slots.controllers, index)) return false;
    const tarvel::Entity* now = entities.find(index);
    if (now != nullptr && (is_controller(*now) || is_rules(*now))) return false;
  }
  return true;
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
  ClassTest is_controller(kController);
  ClassTest is_pawn(kPawn);
  entities.for_each([&](std::int32_t, const tarvel::Entity& entity) {
    if (rules == nullptr && is_class(entity, kRulesProxy)) rules = &entity;
    if (is_controller(entity)) count_tick_base(*this, entities, entity, is_pawn, tick);
  });
  return time_of(*this, tick, rules, tick_interval);
}

std::optional<float> ModifierClock::game_time(const tarvel::EntityContainer& entities,
                                              float tick_interval, ClockSlots& slots) const {
  if (entities.slots.empty()) return std::nullopt;
  // Entities come and go at most ticks of a walk; the slots are scanned again only when the
  // creates and deletes since the last look may have changed the controllers or the rules proxy.
  if (!slots.known || slots.occupancy != entities.occupancy) {
    if (!slots_still_hold(entities, slots)) {
      slots.controllers.clear();
      slots.rules = -1;
      ClassTest is_controller(kController);
      entities.for_each([&](std::int32_t index, const tarvel::Entity& entity) {
        if (slots.rules < 0 && is_class(entity, kRulesProxy)) slots.rules = index;
        if (is_controller(entity)) slots.controllers.push_back(index);
      });
      slots.known = true;
    }
    slots.occupancy = entities.occupancy;
  }
  std::optional<std::uint64_t> tick;
  ClassTest is_pawn(kPawn);
  for (const std::int32_t index : slots.controllers) {
    if (const tarvel::Entity* controller = entities.find(index)) {
      count_tick_base(*this, entities, *controller, is_pawn, tick);
    }
  }
  return time_of(*this, tick, slots.rules >= 0 ? entities.find(slots.rules) : nullptr,
                 tick_interval);
}

}  // namespace vesk
