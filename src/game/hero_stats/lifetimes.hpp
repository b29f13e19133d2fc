// ModifierLifetimes: ends modifiers whose declared states were seen on their
// pawn and are later all clear.
//
// The table keeps an entry until the server sends its removal, which can lag
// the modifier's real end (a stun that was cleansed, say). The catalog names,
// in a modifier's "m_nEnabledStateMask", the state bits it turns on; the hero
// pawn's state masks are in the replay every tick. A watched modifier whose
// bits were seen on and then all off, with the same creation and last-applied
// times in between, has ended: it is taken out of the effective state (which
// remembers the application that ended). A refreshed modifier must be seen on
// again first. Nothing here fails: lookup errors and unknown state names leave
// a modifier unwatched, unreadable masks leave it unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/catalog/stat_catalog.hpp"
#include "game/modifiers/modifier_state.hpp"
#include "game/players/player_states.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

// One state bit: tested in evidence word `word` with `mask`.
struct StateBit {
  std::size_t word;
  std::uint32_t mask;
};

// The bits of a "|"-separated state-mask text through the catalog's state
// names, in order (blank pieces skipped); none when a name is unknown.
std::optional<std::vector<StateBit>> state_mask_bits(const StatCatalog& catalog,
                                                     std::string_view mask_text);

// The "m_nEnabledStateMask" text of a modifier record's definition.
std::optional<std::string_view> enabled_state_mask(const Record& record);

class ModifierLifetimes {
 public:
  ModifierLifetimes() = default;
  // Watches point into the state-bit table, so a copy would point into its source.
  ModifierLifetimes(const ModifierLifetimes&) = delete;
  ModifierLifetimes& operator=(const ModifierLifetimes&) = delete;
  ModifierLifetimes(ModifierLifetimes&&) = default;
  ModifierLifetimes& operator=(ModifierLifetimes&&) = default;

  // Watches every entry of `effective` that declares state bits.
  static ModifierLifetimes create(const tarvel::ParserState& state, const StatCatalog& catalog,
                                  const EffectiveModifierState::Entries& effective);

  // One decoded tick, right after the effective state's own update.
  void update(const tarvel::EntityContainer& entities, const StatCatalog& catalog,
              EffectiveModifierState& modifiers, const std::vector<ModifierChange>& changes);

  // Starts, refreshes or stops the watch of one entry.
  void track(const StatCatalog& catalog, const CModifierTableEntry& entry);

  bool watching(std::uint32_t serial) const { return tracked_.contains(serial); }

 private:
  using Key = std::pair<std::uint32_t, std::optional<std::uint32_t>>;
  struct Watch {
    std::uint32_t parent;
    const std::vector<StateBit>* bits;  // in state_bits_, whose entries stay put
  };

  const std::vector<StateBit>& bits(const StatCatalog& catalog, const Key& key);
  // The state words of the pawn a parent handle names at this tick; null when it names no pawn
  // or its masks cannot be read. Valid until the next call.
  const std::vector<std::uint32_t>* evidence(const tarvel::EntityContainer& entities,
                                             std::uint32_t parent);
  void forget(std::uint32_t serial) {
    tracked_.erase(serial);
    confirmed_.erase(serial);
  }

  std::optional<StateEvidenceKeys> evidence_keys_;
  std::map<Key, std::vector<StateBit>> state_bits_;
  std::unordered_map<std::uint32_t, Watch> tracked_;
  std::unordered_map<std::uint32_t, ModifierApplication> confirmed_;
  // This tick's evidence by parent handle, in the first `evidence_count_` entries; the entries
  // and their words are reused from tick to tick.
  struct Evidence {
    std::uint32_t parent = 0;
    bool readable = false;
    std::vector<std::uint32_t> words;
  };
  std::vector<Evidence> evidence_;
  std::size_t evidence_count_ = 0;
  // Past a handful of parents, where each parent's entry is.
  std::unordered_map<std::uint32_t, std::size_t> evidence_at_;
};

}  // namespace vesk
