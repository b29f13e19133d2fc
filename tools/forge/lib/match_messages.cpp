/*
 * Encodes the synthetic match's user-message payloads and its post-match metadata as protobuf
 * bytes with ProtoWriter. Each public function builds one message from a record or from its
 * arguments and returns the bytes as a std::string through text_of. The builders in the anonymous
 * namespace return ProtoWriter objects for nested messages, and the parent embeds them with
 * message(field, writer). The metadata nests players, deaths, items, stats samples, gold sources
 * and the damage matrix this way. Fields are written in the order of the calls, which is not
 * always ascending field-number order, and optional members are written only when set.
 */
#include "match_messages.hpp"

#include "proto_writer.hpp"

namespace forge {
namespace {

// Copies the writer's bytes into a string. Encoded bytes may include zeros, which std::string
// keeps.
std::string text_of(const ProtoWriter& w) {
  return {w.data().begin(), w.data().end()};
}

// A three-float vector as fields 1, 2 and 3. Death positions, damage origins and boss positions
// all share this shape.
ProtoWriter vector_message(const std::array<float, 3>& v) {
  ProtoWriter w;
  w.float32(1, v[0]).float32(2, v[1]).float32(3, v[2]);
  return w;
}

// Field numbers have gaps. Each gold source becomes its own nested message under repeated field
// 40, and level (43) is written after them.
ProtoWriter stats_sample(const StatsSampleRecord& s) {
  ProtoWriter w;
  w.uint(1, s.time_stamp_s).uint(2, s.net_worth).uint(3, s.gold_player);
  w.uint(7, s.gold_boss).uint(12, s.gold_lane_creep).uint(13, s.gold_neutral_creep);
  w.uint(14, s.kills).uint(15, s.deaths).uint(16, s.assists).uint(17, s.creep_kills);
  w.uint(18, s.neutral_kills).uint(20, s.creep_damage).uint(21, s.player_damage);
  w.uint(22, s.neutral_damage).uint(23, s.boss_damage).uint(24, s.denies);
  w.uint(25, s.player_healing).uint(27, s.self_healing).uint(28, s.player_damage_taken);
  for (const auto& g : s.gold_sources) {
    ProtoWriter source;
    source.uint(1, g.source)
        .uint(2, g.kills)
        .uint(3, g.damage)
        .uint(4, g.gold)
        .uint(5, g.gold_orbs);
    w.message(40, source);
  }
  w.uint(43, s.level);
  return w;
}

ProtoWriter player(const PlayerRecord& p) {
  ProtoWriter w;
  w.uint(1, p.account_id).uint(2, p.player_slot);
  // Each death is nested under field 3, with its position as a nested vector message in field 10.
  for (const auto& d : p.deaths_detail) {
    ProtoWriter death;
    death.uint(1, d.game_time_s)
        .uint(9, d.killer_player_slot)
        .message(10, vector_message(d.death_pos));
    w.message(3, death);
  }
  for (const auto& item : p.items) {
    ProtoWriter i;
    i.uint(1, item.game_time_s).uint(2, item.item_id);
    w.message(4, i);
  }
  // Each stats sample is a separate repeated field 5, written after all deaths and items.
  for (const auto& s : p.stats) w.message(5, stats_sample(s));
  w.uint(6, p.team).uint(8, p.kills).uint(9, p.deaths).uint(10, p.assists);
  w.uint(11, p.net_worth).uint(12, p.hero_id).uint(13, p.last_hits).uint(14, p.denies);
  w.uint(17, p.assigned_lane).uint(18, p.level);
  return w;
}

// Nesting: each dealer is a message in field 1 holding its slot and source messages, and each
// source holds target messages (slot plus packed damage) followed by its index. The sample times
// and the source details follow the dealers.
ProtoWriter damage_matrix(const MatchInfoRecord::DamageMatrix& d) {
  ProtoWriter w;
  for (const auto& dealer : d.dealers) {
    ProtoWriter dw;
    dw.uint(1, dealer.slot);
    for (const auto& source : dealer.sources) {
      ProtoWriter sw;
      for (const auto& target : source.targets) {
        ProtoWriter tw;
        tw.uint(1, target.slot);
        // packed takes uint64_t values, so the uint32_t damage list is widened into a temporary.
        std::vector<uint64_t> values(target.damage.begin(), target.damage.end());
        tw.packed(2, values);
        sw.message(2, tw);
      }
      sw.uint(4, source.index);
      dw.message(2, sw);
    }
    w.message(1, dw);
  }
  std::vector<uint64_t> times(d.sample_time_s.begin(), d.sample_time_s.end());
  w.packed(2, times);
  ProtoWriter details;
  // All stat_type values are written as repeated field 1, then all names as repeated field 2, so
  // entries pair up only by position. An empty sources list still embeds an empty details message
  // as field 3.
  for (const auto& source : d.sources) details.int32(1, source.stat_type);
  for (const auto& source : d.sources) details.string(2, source.name);
  w.message(3, details);
  return w;
}

}  // namespace

std::string damage_payload(const DamageRecord& r) {
  ProtoWriter w;
  w.uint(1, r.damage).uint(3, r.type).uint(4, r.citadel_type).message(5, vector_message(r.origin));
  w.int32(6, r.victim).int32(7, r.inflictor).int32(8, r.attacker).int32(9, r.ability);
  w.uint(11, r.victim_health_max).int32(12, r.victim_health_new).uint(13, r.flags);
  w.uint(14, r.ability_id).uint(15, r.attacker_class).uint(16, r.victim_class);
  w.uint(19, r.hits).uint(20, r.health_lost);
  w.float32(25, r.effectiveness).float32(26, r.crit_damage).float32(27, r.pre_damage);
  // The cast makes a negative tick wrap, for example -1 is written as 4294967295.
  w.uint(29, static_cast<uint32_t>(r.server_tick));
  // The optional fields come after field 29, so this payload's field numbers are not in ascending
  // order.
  if (r.victim_shield_max) w.int32(17, *r.victim_shield_max);
  if (r.victim_shield_new) w.int32(18, *r.victim_shield_new);
  if (r.hitgroup_id) w.int32(21, *r.hitgroup_id);
  if (r.damage_absorbed) w.float32(28, *r.damage_absorbed);
  return text_of(w);
}

std::string hero_killed_payload(const HeroKilledRecord& r) {
  ProtoWriter w;
  w.int32(1, r.victim).int32(2, r.inflictor).int32(3, r.attacker);
  std::vector<uint64_t> assisters;
  // Each assister passes through uint32_t before widening, so -1 is written as 4294967295 rather
  // than a 64-bit all-ones value.
  for (int32_t a : r.assisters) assisters.push_back(static_cast<uint32_t>(a));
  // With no assisters, field 4 is left out entirely instead of being written as an empty packed
  // list.
  if (!assisters.empty()) w.packed(4, assisters);
  w.int32(5, r.scorer).uint(6, r.respawn_reason).uint(7, r.victim_team);
  w.uint(8, r.killfeed_gold).uint(9, r.killer_ability_id);
  return text_of(w);
}

std::string boss_killed_payload(const BossKilledRecord& r) {
  ProtoWriter w;
  w.uint(1, r.objective_team).uint(2, r.objective_mask_change).int32(3, r.entity_killed);
  w.uint(4, r.entity_killed_class).int32(5, r.entity_killer).float32(6, r.gametime);
  w.uint(7, r.bosses_remaining).message(8, vector_message(r.position));
  return text_of(w);
}

std::string chat_payload(const ChatRecord& r) {
  ProtoWriter w;
  w.int32(1, r.player_slot).string(2, r.text).boolean(3, r.all_chat).uint(4, r.lane_color);
  return text_of(w);
}

std::string abilities_changed_payload(int32_t player_slot, uint32_t ability_id, uint32_t change) {
  ProtoWriter w;
  w.int32(1, player_slot).uint(2, ability_id).uint(3, change);
  return text_of(w);
}

std::string important_ability_payload(int32_t player, int32_t caster, const std::string& name) {
  ProtoWriter w;
  w.int32(1, player).int32(2, caster).string(3, name);
  return text_of(w);
}

std::string flex_slot_payload(uint32_t team, uint32_t flexslot) {
  ProtoWriter w;
  w.uint(1, team).uint(2, flexslot);
  return text_of(w);
}

std::string rejuv_payload(uint32_t killing_team, int32_t player_pawn, uint32_t user_team,
                          uint32_t event_type) {
  ProtoWriter w;
  w.uint(1, killing_team).int32(2, player_pawn).uint(3, user_team).uint(4, event_type);
  return text_of(w);
}

std::string game_over_payload(uint32_t winning_team) {
  ProtoWriter w;
  w.uint(1, winning_team);
  return text_of(w);
}

std::string banned_heroes_payload(const std::vector<uint32_t>& hero_ids) {
  ProtoWriter w;
  std::vector<uint64_t> ids(hero_ids.begin(), hero_ids.end());
  w.packed(1, ids);
  return text_of(w);
}

// The spawn message carries no fields, so its payload is zero bytes long.
std::string mid_boss_spawned_payload() {
  return {};
}

std::string street_brawl_scoring_payload(uint32_t scoring_team, uint32_t sapphire_score,
                                         uint32_t amber_score) {
  ProtoWriter w;
  // Field 2 is never written. The sapphire score goes in field 3 and the amber score in field 4,
  // the reverse of the argument order.
  w.uint(1, scoring_team).uint(3, sapphire_score).uint(4, amber_score);
  return text_of(w);
}

// The match info is built in m and then wrapped as field 2 of an outer contents message; only the
// outer bytes are returned.
std::string match_metadata_bytes(const MatchInfoRecord& info) {
  ProtoWriter m;
  m.uint(1, info.duration_s).uint(2, info.match_outcome).uint(3, info.winning_team);
  for (const PlayerRecord& p : info.players) m.message(4, player(p));
  m.uint(5, info.start_time)
      .uint(6, info.match_id)
      .uint(9, info.game_mode)
      .uint(10, info.match_mode);
  for (const auto& p : info.pauses) {
    ProtoWriter pause;
    pause.uint(1, p.game_time_s).uint(2, p.pause_duration_s).uint(3, p.player_slot);
    m.message(14, pause);
  }
  for (const auto& b : info.mid_boss) {
    ProtoWriter boss;
    boss.uint(1, b.team_killed).uint(2, b.team_claimed).uint(3, b.destroyed_time_s);
    m.message(19, boss);
  }
  for (const auto& o : info.objectives) {
    ProtoWriter objective;
    // An objective without a destroyed or first-damage time omits field 2 or field 8. The other
    // fields are always written, even when zero.
    if (o.destroyed_time_s) objective.uint(2, *o.destroyed_time_s);
    objective.uint(6, o.player_damage);
    if (o.first_damage_time_s) objective.uint(8, *o.first_damage_time_s);
    objective.uint(9, o.team_objective_id).uint(10, o.team).uint(11, o.player_spirit_damage);
    m.message(11, objective);
  }
  // The damage matrix is always embedded, even when it has no dealers, sample times or sources.
  m.message(13, damage_matrix(info.damage_matrix));
  ProtoWriter contents;
  contents.message(2, m);
  return text_of(contents);
}

std::string post_match_details_payload(const MatchInfoRecord& info) {
  // The encoded metadata travels as the length-delimited bytes of field 1, so a reader decodes
  // those bytes as a second, inner message.
  const std::string metadata = match_metadata_bytes(info);
  ProtoWriter w;
  w.string(1, metadata);
  return text_of(w);
}

}  // namespace forge
