/*
 * Runs the filtered dataset pass and routes each visited tick into PassAccumulators. prepare_pass
 * builds the enabled message ids and the class filter. run_filtered_pass walks the demo through
 * decode_segment, calling collect_entities on every visit and, when a message dataset is needed,
 * handle_event on each of the tick's events. The accumulators hold the shared state: field keys
 * resolved on the first visit, the pawn hero map that the ability and Sinner's Sacrifice branches
 * read, and the column builders. Entity collection must come before the tick's events, because the
 * Damage branch claims the pending Sinner's Sacrifice hits that collect records in that tick.
 */
#include "game/datasets/pass.hpp"

#include <climits>

#include "game/datasets/damage_message.hpp"

namespace vesk {

namespace {

constexpr std::string_view kPawnClass = "CCitadelPlayerPawn";
constexpr std::string_view kControllerClass = "CCitadelPlayerController";
constexpr int32_t kNoHandle = 0xFFFFFF;
constexpr uint32_t kHandleIndexMask = 0x3FFF;
constexpr int32_t kMeleeCitadelType = 3;
// Bits of the Damage flags that DamageColumns::append reads to split melee rows into heavy, light
// or other.
constexpr uint64_t kHeavyMeleeBit = uint64_t{1} << 33;
constexpr uint64_t kLightMeleeBit = uint64_t{1} << 34;

// A null class_name counts as no match instead of being dereferenced.
bool is_class(const tarvel::Entity& entity, std::string_view name) {
  return entity.class_name != nullptr && *entity.class_name == name;
}

// Empty when the demo has no serializer for the class, or when its serializer cannot resolve the
// field.
std::optional<tarvel::FieldKey> resolve(const tarvel::ParserState& state, std::string_view cls,
                                        std::string_view field) {
  const tarvel::SharedSerializer serializer = state.serializers.find(cls);
  return serializer ? serializer->resolve_field_key(field) : std::nullopt;
}

// Fills only the slots of the needed datasets and sets resolved even when every lookup came back
// empty. A class whose serializer is missing on the first visit therefore keeps its empty key for
// the rest of the pass.
void resolve_keys(PassKeys& keys, const DatasetNeeds& needs, const tarvel::ParserState& state) {
  if (keeps_pawn_heroes(needs)) {
    keys.pawn_hero = resolve(state, kPawnClass, "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID");
    // The one-key set lets update_pawn_heroes skip touched entities whose update cannot have
    // written the hero field; with no key the set stays empty.
    if (keys.pawn_hero) keys.pawn_hero_set = tarvel::FieldKeySet({*keys.pawn_hero});
  }
  if (needs[Dataset::chat] || needs[Dataset::item_purchases]) {
    keys.controller.hero_id = resolve(state, kControllerClass, "m_PlayerDataGlobal.m_nHeroID");
  }
  if (needs[Dataset::item_purchases]) {
    keys.controller.steam_id = resolve(state, kControllerClass, "m_steamID");
  }
  if (needs[Dataset::stat_modifier_events]) {
    // The same field as controller.hero_id, resolved again into the stat rows' own key struct.
    keys.stat_rows.hero_id = resolve(state, kControllerClass, "m_PlayerDataGlobal.m_nHeroID");
    keys.stat_rows.count =
        resolve(state, kControllerClass, "m_PlayerDataGlobal.m_vecStatViewerModifierValues");
    keys.stat_rows.elements =
        resolve_stat_viewer_keys(state.serializers.find(kControllerClass).get());
  }
  if (needs[Dataset::urn]) keys.urn = resolve_urn_keys(state.serializers);
  keys.resolved = true;
}

// The pawn's hero when it holds its hero field as an integer; nothing otherwise.
std::optional<int64_t> pawn_hero_field(const tarvel::Entity& entity,
                                       std::optional<tarvel::FieldKey> key) {
  if (!is_class(entity, kPawnClass)) return std::nullopt;
  const tarvel::FieldValue* value = entity.field_value(key);
  if (value == nullptr) return std::nullopt;
  // Only the integer kinds are read; a value of any other kind yields nothing.
  switch (value->kind()) {
    case tarvel::FieldValueKind::I32:
    case tarvel::FieldValueKind::I64:
    case tarvel::FieldValueKind::U32:
    case tarvel::FieldValueKind::U64:
      return entity.get_i64(key);
    default:
      return std::nullopt;
  }
}

void note_pawn(PassAccumulators& acc, int32_t index, const tarvel::Entity& entity) {
  const std::optional<int64_t> hero = pawn_hero_field(entity, acc.keys.pawn_hero);
  // Zero counts as no hero, so a pawn reset to 0 keeps its earlier entry. For example, index 5
  // read as 12 and later as 0 stays mapped to 12.
  if (hero && *hero != 0) acc.pawn_heroes[index] = *hero;
}

void update_pawn_heroes(PassAccumulators& acc, const tarvel::ParserState& state) {
  // Later visits only look at touched indices. Without this full scan, a pawn already present
  // whose hero field is never written again would never enter the map.
  if (!acc.pawn_heroes_scanned) {
    state.entities.for_each(
        [&](int32_t index, const tarvel::Entity& entity) { note_pawn(acc, index, entity); });
    acc.pawn_heroes_scanned = true;
    return;
  }
  // A pawn whose update did not write its hero keeps the hero noted.
  const std::vector<int32_t>& touched = state.entities.touched;
  for (size_t n = 0; n < touched.size(); ++n) {
    // may_have_written takes the position n within touched, not the entity index.
    if (!state.entities.may_have_written(n, acc.keys.pawn_hero_set)) continue;
    // When the touched slot no longer holds an entity, that index keeps its noted hero.
    if (const tarvel::Entity* entity = state.entities.find(touched[n])) {
      note_pawn(acc, touched[n], *entity);
    }
  }
}

void collect_entities(PassAccumulators& acc, const DatasetNeeds& needs,
                      const tarvel::ParserState& state) {
  // Runs before anything else of the tick, so an earlier tick's pending hits are written at their
  // own tick and cannot be claimed by this tick's Damage messages.
  if (needs[Dataset::sinners_sacrifice]) acc.sinners_sacrifice.flush_before(state.tick);
  // Resolution happens on the first visited state, before any collector reads a key.
  if (!acc.keys.resolved) resolve_keys(acc.keys, needs, state);
  if (keeps_pawn_heroes(needs)) update_pawn_heroes(acc, state);
  // The entity rows see the pawn hero map already updated with this tick.
  collect_entity_rows(acc.entity_rows, needs, state, acc.pawn_heroes);
  if (needs[Dataset::sinners_sacrifice]) acc.sinners_sacrifice.collect(state);
  // The request reads the types before every pass that needs these rows.
  if (needs[Dataset::stat_modifier_events] && acc.inputs.stat_modifier_types) {
    // Without the types, no stat rows are collected and nothing reports it here.
    acc.stat_modifier_events.collect(state, acc.keys.stat_rows, *acc.inputs.stat_modifier_types);
  }
  // Both read the tick's changed modifier entries, decoded once for the two.
  if (needs[Dataset::active_modifiers] || needs[Dataset::urn]) {
    acc.changed_modifiers.read(state.string_tables);
  }
  if (needs[Dataset::active_modifiers]) {
    acc.active_modifiers.collect(state, acc.changed_modifiers, acc.pawn_heroes);
  }
  if (needs[Dataset::urn]) {
    acc.urn.collect(state, acc.keys.urn, acc.changed_modifiers, acc.pawn_heroes);
  }
}

// Returns 0 for no index, an empty slot, or a slot that is not a pawn with an integer hero field.
// It reads the slot's current state, so a deleted pawn gives 0 even when pawn_heroes still maps
// its index.
int64_t hero_of_pawn_at(const tarvel::ParserState& state, std::optional<int32_t> index,
                        std::optional<tarvel::FieldKey> key) {
  if (!index) return 0;
  const tarvel::Entity* entity = state.entities.find(*index);
  if (entity == nullptr) return 0;
  return pawn_hero_field(*entity, key).value_or(0);
}

// 0 when the index was never mapped.
int64_t mapped_hero(const std::unordered_map<int32_t, int64_t>& heroes, int32_t index) {
  const auto it = heroes.find(index);
  return it == heroes.end() ? 0 : it->second;
}

void capture_kill(PassAccumulators& acc, const GameEvent& event) {
  auto message = proto::CCitadelUserMsgHeroKilled::decode(event.payload);
  if (!message) {
    // Only the first decode error is kept. The failed message adds no kill, and later messages
    // still decode.
    if (!acc.kill_error) acc.kill_error = message.error().to_string();
    return;
  }
  // An absent victim or attacker becomes -1; the assisters are moved out of the decoded message.
  acc.kills.push_back({event.tick, message->entindex_victim.value_or(-1),
                       message->entindex_attacker.value_or(-1),
                       std::move(message->entindex_assisters)});
}

void capture_damage(PassAccumulators& acc, const DatasetNeeds& needs,
                    const tarvel::ParserState& state, const GameEvent& event) {
  const auto message = decode_damage(event.payload);
  // Each needed dataset keeps its own first error, so either one can fail the request with it.
  if (!message) {
    if (needs[Dataset::sinners_sacrifice] && !acc.sinners_damage_error) {
      acc.sinners_damage_error = message.error().to_string();
    }
    if (needs[Dataset::damage] && !acc.damage_error) {
      acc.damage_error = message.error().to_string();
    }
    return;
  }
  if (needs[Dataset::damage]) {
    // The heroes come from the pawns in those slots at this message, not from pawn_heroes.
    acc.damage.append(*message, event.tick,
                      hero_of_pawn_at(state, message->entindex_victim, acc.keys.pawn_hero),
                      hero_of_pawn_at(state, message->entindex_attacker, acc.keys.pawn_hero));
  }
  if (needs[Dataset::sinners_sacrifice]) {
    acc.sinners_sacrifice.damage(state, *message, event.tick, acc.pawn_heroes);
  }
}

void ability_row(PassAccumulators& acc, const GameEvent& event) {
  const auto message = proto::CCitadelUserMessageImportantAbilityUsed::decode(event.payload);
  // A message that does not decode is dropped and keeps no error, unlike kills and damage.
  if (!message) return;
  int64_t hero = 0;
  // An absent player, or one equal to kNoHandle, leaves hero 0.
  if (message->player && *message->player != kNoHandle) {
    // The masked bits give the entity index, e.g. 0x8005 & 0x3FFF = 5; an index that is not in
    // pawn_heroes gives 0.
    const auto index =
        static_cast<int32_t>(static_cast<uint32_t>(*message->player) & kHandleIndexMask);
    hero = mapped_hero(acc.pawn_heroes, index);
  }
  // All three columns grow together for every decoded message; an absent ability name becomes an
  // empty string.
  acc.abilities.tick.push(event.tick);
  acc.abilities.hero_id.push(hero);
  acc.abilities.ability.push(std::string_view(message->ability_name.value_or(std::string())));
}

void handle_event(PassAccumulators& acc, const DatasetNeeds& needs,
                  const tarvel::ParserState& state, const GameEvent& event) {
  using namespace user_message;
  // Each id goes to exactly one branch, which runs only when its dataset is needed. GameOver and
  // BannedHeroes are taken whatever the needs, and ids that are not listed are ignored.
  switch (event.message_id) {
    case kHeroKilled:
      if (needs[Dataset::kills]) capture_kill(acc, event);
      break;
    case kDamage:
      if (needs[Dataset::damage] || needs[Dataset::sinners_sacrifice]) {
        capture_damage(acc, needs, state, event);
      }
      break;
    case kGameOver:
    case kBannedHeroes:
      acc.always_events.take(event.message_id, event.payload, event.tick);
      break;
    case kImportantAbilityUsed:
      if (needs[Dataset::abilities]) ability_row(acc, event);
      break;
    case kChatMsg:
      if (needs[Dataset::chat]) acc.chat.append(event, state.entities, acc.keys.controller);
      break;
    case kFlexSlotUnlocked:
      if (needs[Dataset::flex_slots]) acc.flex_slots.append(event);
      break;
    case kAbilitiesChanged:
      if (needs[Dataset::item_purchases]) {
        acc.item_purchases.append(event, state.entities, acc.keys.controller,
                                  acc.inputs.game_directory);
      }
      break;
    case kMidBossSpawned:
    case kBossKilled:
    case kRejuvStatus:
      if (needs[Dataset::mid_boss]) acc.mid_boss.append(event);
      break;
    case kStreetBrawlScoring:
      if (needs[Dataset::street_brawl_rounds]) acc.street_brawl_rounds.append(event);
      break;
    default:
      break;
  }
}

}  // namespace

void DamageColumns::append(const proto::CCitadelUserMessageDamage& m, int32_t tick,
                           int64_t victim_hero_id, int64_t attacker_hero_id) {
  // Absent fields become 0, and the victim entity id becomes -1. The last four fields are pushed
  // without a default.
  const int32_t citadel_type = m.citadel_type.value_or(0);
  const uint64_t flags = m.flags.value_or(0);
  tick_.push(tick);
  damage_.push(m.damage.value_or(0));
  pre_damage_.push(m.pre_damage.value_or(0.0f));
  victim_hero_id_.push(victim_hero_id);
  attacker_hero_id_.push(attacker_hero_id);
  victim_health_new_.push(m.victim_health_new.value_or(0));
  hitgroup_id_.push(m.hitgroup_id.value_or(0));
  crit_damage_.push(m.crit_damage.value_or(0.0f));
  attacker_class_.push(m.attacker_class.value_or(0));
  victim_class_.push(m.victim_class.value_or(0));
  victim_entity_id_.push(m.entindex_victim.value_or(-1));
  ability_id_.push(m.ability_id.value_or(0));
  damage_type_.push(m.type.value_or(0));
  citadel_type_.push(citadel_type);
  damage_flags_.push(flags);
  is_melee_.push(citadel_type == kMeleeCitadelType);
  // Only rows with citadel_type equal to kMeleeCitadelType get a melee type; every other row gets
  // null.
  if (citadel_type != kMeleeCitadelType) {
    melee_type_.push_null();
  } else {
    const bool heavy = (flags & kHeavyMeleeBit) != 0;
    const bool light = (flags & kLightMeleeBit) != 0;
    // Only bit 33 set gives "heavy", only bit 34 gives "light", and both or neither give "other".
    // For example, flags = 1 << 33 is heavy.
    melee_type_.push(heavy && !light ? "heavy" : light && !heavy ? "light" : "other");
  }
  damage_absorbed_.push(m.damage_absorbed);
  victim_shield_new_.push(m.victim_shield_new);
  victim_shield_max_.push(m.victim_shield_max);
  server_tick_.push(m.server_tick);
}

std::vector<support::Column> DamageColumns::finish() && {
  std::vector<support::Column> columns;
  // 21 matches the builders below; the push order is the column order of the output.
  columns.reserve(21);
  columns.push_back(std::move(tick_).finish("tick"));
  columns.push_back(std::move(damage_).finish("damage"));
  columns.push_back(std::move(pre_damage_).finish("pre_damage"));
  columns.push_back(std::move(victim_hero_id_).finish("victim_hero_id"));
  columns.push_back(std::move(attacker_hero_id_).finish("attacker_hero_id"));
  columns.push_back(std::move(victim_health_new_).finish("victim_health_new"));
  columns.push_back(std::move(hitgroup_id_).finish("hitgroup_id"));
  columns.push_back(std::move(crit_damage_).finish("crit_damage"));
  columns.push_back(std::move(attacker_class_).finish("attacker_class"));
  columns.push_back(std::move(victim_class_).finish("victim_class"));
  columns.push_back(std::move(victim_entity_id_).finish("victim_entity_id"));
  columns.push_back(std::move(ability_id_).finish("ability_id"));
  columns.push_back(std::move(damage_type_).finish("damage_type"));
  columns.push_back(std::move(citadel_type_).finish("citadel_type"));
  columns.push_back(std::move(damage_flags_).finish("damage_flags"));
  columns.push_back(std::move(is_melee_).finish("is_melee"));
  columns.push_back(std::move(melee_type_).finish("melee_type"));
  columns.push_back(std::move(damage_absorbed_).finish("damage_absorbed"));
  columns.push_back(std::move(victim_shield_new_).finish("victim_shield_new"));
  columns.push_back(std::move(victim_shield_max_).finish("victim_shield_max"));
  columns.push_back(std::move(server_tick_).finish("server_tick"));
  return columns;
}

Result<PassSetup> prepare_pass(const Parser& parser, const DatasetNeeds& needs,
                               bool game_over_scanned, PassInputs& inputs) {
  // The header is read only for item_purchases; an unreadable header fails the setup before any
  // other field is set.
  if (needs[Dataset::item_purchases]) {
    auto header = parser.file_header();
    VESK_TRY(header);
    inputs.game_directory = std::move(header->game_directory);
  }
  PassSetup setup;
  setup.needs = needs;
  setup.enabled_messages = enabled_message_ids(needs, game_over_scanned);
  std::vector<std::string> ability_classes;
  if (needs[Dataset::ability_ticks]) {
    // A failed preparation leaves the list empty; the pass prepares again and reports it.
    if (auto prepared = parser.prepared()) {
      ability_classes = ability_class_names((*prepared)->state().serializers);
    }
  }
  // The ability class names reach the filter only when ability_ticks is needed; otherwise the list
  // is empty.
  setup.class_filter = class_filter(needs, ability_classes);
  // When true, run_filtered_pass decodes with events on and uses the message visitor.
  setup.message_visitor = needs.any_message_dataset();
  return setup;
}

void collect_tick_events(PassAccumulators& acc, const DatasetNeeds& needs,
                         const tarvel::ParserState& state, std::span<const GameEvent> events) {
  collect_entities(acc, needs, state);
  for (const GameEvent& event : events) handle_event(acc, needs, state, event);
}

void collect_tick_entities(PassAccumulators& acc, const DatasetNeeds& needs,
                           const tarvel::ParserState& state) {
  collect_entities(acc, needs, state);
}

Result<void> run_filtered_pass(const Parser& parser, const PassSetup& setup,
                               PassAccumulators& acc) {
  if (setup.message_visitor) {
    // Both walks start from the default start (nullopt) and use INT32_MAX as the end tick.
    return parser.decode_segment(
        std::nullopt, INT32_MAX, &setup.class_filter,
        [&](const tarvel::ParserState& state, CitadelAdapter& adapter) {
          collect_tick_events(acc, setup.needs, state, adapter.events());
          // Clearing after each visit keeps a tick's events from being handled again on the next
          // visit.
          adapter.events().clear();
        },
        &setup.enabled_messages);
  }
  // No enabled-message set is passed here, and the visitor ignores the adapter.
  return parser.decode_segment(std::nullopt, INT32_MAX, &setup.class_filter,
                               [&](const tarvel::ParserState& state, CitadelAdapter&) {
                                 collect_tick_entities(acc, setup.needs, state);
                               });
}

}  // namespace vesk
