/*
 * Follows the Sinner's Sacrifice machines across visited ticks and writes their rows. Per tick,
 * flush_before runs first, then collect drops deleted machines and compares each touched machine's
 * health with the stored one. From that it writes spawned or reset rows or adds to a pending hit.
 * damage, called for the same tick's Damage messages, writes attributed hits and removes the
 * matching pending hit. flush turns whatever remains pending into hits from attacker 0.
 * machine_keys caches its answer per class id, so each class is looked up only once.
 */
#include "game/datasets/sinners_rows.hpp"

#include <algorithm>
#include <climits>
#include <string_view>

namespace vesk {

namespace {

// Both names count as machines; this order is also the fallback order for finding a serializer.
constexpr std::string_view kMachineClasses[] = {"CNPC_Neutral_SinnersSacrifice",
                                                "CNPC_Neutral_SinnersSacrifice_Hideout"};

bool is_machine_class(std::string_view name) {
  return std::ranges::find(kMachineClasses, name) != std::end(kMachineClasses);
}

}  // namespace

// Every class id asked about gets a cached entry, including an empty one for non-machine classes.
// The returned reference stays valid because inserting into an unordered_map does not invalidate
// references to its elements.
const std::optional<SinnersRows::MachineKeys>& SinnersRows::machine_keys(
    const tarvel::ParserState& state, int32_t class_id) {
  const auto found = classes_.find(class_id);
  if (found != classes_.end()) return found->second;
  std::optional<MachineKeys> keys;
  const tarvel::ClassEntry* entry = state.class_info.find_by_id(class_id);
  if (entry != nullptr && is_machine_class(*entry->network_name)) {
    tarvel::SharedSerializer s = state.serializers.find(*entry->network_name);
    // Used only when the class's own serializer is missing; the loop stops at the first machine
    // class that has one.
    for (const std::string_view name : kMachineClasses) {
      if (s) break;
      s = state.serializers.find(name);
    }
    const auto key = [&](std::string_view field) -> OptKey {
      // Without any serializer, the health, max health and team keys are empty.
      return s ? s->resolve_field_key(field) : std::nullopt;
    };
    keys = MachineKeys{key("m_iHealth"), key("m_iMaxHealth"), key("m_iTeamNum"),
                       resolve_position_keys(s.get())};
  }
  return classes_.emplace(class_id, std::move(keys)).first->second;
}

void SinnersRows::row(int32_t tick, const char* event, const Id& id, int64_t attacker,
                      int32_t damage, const SinnersSacrificeState& s) {
  tick_.push(tick);
  event_.push(event);
  entity_id_.push(id.index);
  entity_serial_.push(id.serial);
  attacker_hero_id_.push(attacker);
  damage_.push(damage);
  health_.push(s.health);
  max_health_.push(s.max_health);
  team_num_.push(s.team);
  x_.push(s.position[0]);
  y_.push(s.position[1]);
  z_.push(s.position[2]);
}

void SinnersRows::flush_before(int32_t tick) {
  if (pending_tick_ && *pending_tick_ != tick) flush();
}

void SinnersRows::flush() {
  if (!pending_tick_) return;
  const int32_t tick = *pending_tick_;
  pending_tick_.reset();
  // Copied out and cleared before writing, so pending_ is empty and pending_tick_ unset once the
  // rows are out.
  std::vector<std::pair<Id, std::pair<int32_t, SinnersSacrificeState>>> hits(pending_.begin(),
                                                                             pending_.end());
  pending_.clear();
  // Entity ids are unique, so the order is total.
  std::ranges::sort(hits, [](const auto& a, const auto& b) {
    return std::pair(a.first.index, a.first.serial) < std::pair(b.first.index, b.first.serial);
  });
  for (const auto& [id, hit] : hits) row(tick, "hit", id, 0, hit.first, hit.second);
}

void SinnersRows::collect(const tarvel::ParserState& state) {
  for (const tarvel::EntityChange& change : state.entities.changes) {
    if (change.kind != tarvel::EntityChangeKind::Deleted) continue;
    if (!machine_keys(state, change.class_id)) continue;
    const tarvel::Entity* now = state.entities.find(change.id.index);
    // An entity with this exact id still exists, so the machine is kept; a slot reused by another
    // serial still erases the old machine.
    if (now != nullptr && now->id == change.id) continue;
    machines_.erase(change.id);
    pending_.erase(change.id);
  }
  for (const int32_t index : state.entities.touched) {
    const tarvel::Entity* entity = state.entities.find(index);
    if (entity == nullptr) continue;
    const std::optional<MachineKeys>& keys = machine_keys(state, entity->class_id);
    if (!keys) continue;
    SinnersSacrificeState now{
        entity->get_i64(keys->health), entity->get_i64(keys->max_health), 0, {}};
    // A read with health or max health below 1 writes nothing and leaves the stored state as it
    // was. A machine is therefore spawned only once both values are at least 1.
    if (now.health < 1 || now.max_health < 1) continue;
    now.team = entity->get_i64(keys->team);
    now.position = world_position(*entity, keys->position);
    // The first valid read stores the state and writes spawned; an id already followed is compared
    // with its stored health below.
    const auto [it, inserted] = machines_.try_emplace(entity->id, now);
    if (inserted) {
      row(state.tick, "spawned", entity->id, 0, 0, now);
      continue;
    }
    const int64_t before = it->second.health;
    it->second = now;
    // For example, stored health 500 and now 350 gives a pending drop of 150 for this tick. If the
    // same id is added again before a flush, the drops sum, capped at INT32_MAX, and the latest
    // state is kept.
    if (now.health > before) {
      row(state.tick, "reset", entity->id, 0, 0, now);
    } else if (now.health < before) {
      // Both are at least 1, so the drop fits; the row column is 32 bits.
      const auto drop = static_cast<int32_t>(std::min<int64_t>(before - now.health, INT32_MAX));
      // The pending drop stays until a Damage message of this tick claims it or flush_before sees
      // another tick.
      pending_tick_ = state.tick;
      const auto [hit, fresh] = pending_.try_emplace(entity->id, drop, now);
      if (!fresh) {
        hit->second.first =
            static_cast<int32_t>(std::min<int64_t>(int64_t{hit->second.first} + drop, INT32_MAX));
        hit->second.second = now;
      }
    }
  }
}

void SinnersRows::damage(const tarvel::ParserState& state,
                         const proto::CCitadelUserMessageDamage& message, int32_t tick,
                         const PawnHeroMap& pawn_heroes) {
  const int32_t victim = message.entindex_victim.value_or(-1);
  std::optional<Id> id;
  const tarvel::Entity* entity = state.entities.find(victim);
  if (entity != nullptr && machine_keys(state, entity->class_id)) {
    id = entity->id;
  } else {
    // A victim slot that no longer holds the machine: the known machine of that index, the
    // lowest serial when several are known.
    for (const auto& [known, _] : machines_) {
      if (known.index == victim && (!id || known.serial < id->serial)) id = known;
    }
  }
  // A victim that is not a machine, or a machine no longer followed, writes nothing.
  if (!id) return;
  const auto machine = machines_.find(*id);
  if (machine == machines_.end()) return;
  // An attacker index missing from pawn_heroes gives attacker 0.
  int64_t attacker = 0;
  if (const auto hero = pawn_heroes.find(message.entindex_attacker.value_or(-1));
      hero != pawn_heroes.end()) {
    attacker = hero->second;
  }
  // The row carries the machine's last stored state, not a state read at the message.
  row(tick, "hit", *id, attacker, message.damage.value_or(0), machine->second);
  // The pending drop is removed only when it was recorded in this same tick, so a hit that already
  // has its attributed row is not written again unattributed.
  if (pending_tick_ == tick) pending_.erase(*id);
}

std::vector<support::Column> SinnersRows::finish() && {
  std::vector<support::Column> columns;
  // 12 matches the builders below, in output order.
  columns.reserve(12);
  columns.push_back(std::move(tick_).finish("tick"));
  columns.push_back(std::move(event_).finish("event"));
  columns.push_back(std::move(entity_id_).finish("entity_id"));
  columns.push_back(std::move(entity_serial_).finish("entity_serial"));
  columns.push_back(std::move(attacker_hero_id_).finish("attacker_hero_id"));
  columns.push_back(std::move(damage_).finish("damage"));
  columns.push_back(std::move(health_).finish("health"));
  columns.push_back(std::move(max_health_).finish("max_health"));
  columns.push_back(std::move(team_num_).finish("team_num"));
  columns.push_back(std::move(x_).finish("x"));
  columns.push_back(std::move(y_).finish("y"));
  columns.push_back(std::move(z_).finish("z"));
  return columns;
}

}  // namespace vesk
