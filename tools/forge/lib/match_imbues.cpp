// Imbuements: players bind items they bought to their abilities, as the controller's
// "m_PlayerDataGlobal.m_vecImbuements" records it (one element per imbuement: the source item
// and the abilities it went into).

#include "match_sim.hpp"

namespace forge::match_sim {

namespace {

// Every 30 s of the match a player with a bought item imbues one, up to this many elements.
constexpr int32_t kImbuePeriod = 30 * kRate;
constexpr uint32_t kMaxImbuements = 8;
// The id a later game build would give a ninth ability of the hero: no catalog of this match
// lists it, as happens when a replay is newer than the game data read with it.
constexpr uint32_t kUnlistedAbility = 9;

}  // namespace

Result<void> Sim::write_imbuement(int32_t t, Player& p, uint32_t item_id,
                                  const std::vector<uint32_t>& abilities) {
  std::vector<NamedValue> members = {{".m_SourceItemID", Value::u64(item_id)},
                                     {".m_vecImbuedAbilities", Value::u64(abilities.size())}};
  for (size_t j = 0; j < abilities.size(); ++j)
    members.push_back({".m_vecImbuedAbilities." + std::to_string(j), Value::u64(abilities[j])});
  VESK_TRY(push_element(p, "m_vecImbuements", p.imbuements, members));
  facts_.imbuements.push_back({t, p.info.slot, p.info.hero_id, item_id, abilities});
  return {};
}

// The scripted imbuements take turns through four shapes, so that a short match shows each: an
// item into one ability, an item into two, a pair the player already has (or, for a first
// imbuement, one ability listed twice), and an item into an ability no catalog lists.
Result<void> Sim::step_imbuements(int32_t t, bool fighting) {
  if (!fighting) return {};
  for (Player& p : players_) {
    if ((t + p.info.slot * 8) % kImbuePeriod != 0 || p.bought.empty() ||
        p.imbuements >= kMaxImbuements)
      continue;
    const uint32_t item_id = p.bought.back().item_id;
    const uint32_t shape = imbue_turn_++ % 4;
    const int32_t k = static_cast<int32_t>((imbue_turn_ / 4) % kAbilitiesPerHero);
    const uint32_t first = ability_id(p, k);
    if (shape == 0) {
      VESK_TRY(write_imbuement(t, p, item_id, {first}));
    } else if (shape == 1) {
      VESK_TRY(write_imbuement(t, p, item_id, {first, ability_id(p, (k + 1) % kAbilitiesPerHero)}));
    } else if (shape == 2) {
      const ImbuementFact* last = nullptr;
      for (const ImbuementFact& f : facts_.imbuements)
        if (f.slot == p.info.slot && !f.ability_ids.empty()) last = &f;
      if (last != nullptr) {
        const ImbuementFact again = *last;
        VESK_TRY(write_imbuement(t, p, again.item_id, {again.ability_ids.front()}));
      } else {
        VESK_TRY(write_imbuement(t, p, item_id, {first, first}));
      }
    } else {
      VESK_TRY(write_imbuement(t, p, item_id, {p.info.hero_id * 1000 + kUnlistedAbility}));
    }
  }
  return {};
}

}  // namespace forge::match_sim
