/*
 * Turns each watched modifier's catalog "m_nEnabledStateMask" into state bits and checks them
 * every tick against the state words of the pawn the modifier sits on. create resolves the pawn's
 * evidence keys and watches the starting entries; update must run after the effective state's own
 * tick update, because it re-tracks changed serials from that state before judging. Watches are
 * keyed by serial and point into the cached bit lists. The per-tick evidence cache is reset at the
 * start of each update and filled lazily per parent handle. confirmed_ holds the application
 * during which a watch's bits were last seen on.
 */
#include "game/hero_stats/lifetimes.hpp"

#include <bit>

#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/resolver.hpp"
#include "game/hero_stats/stat.hpp"

namespace vesk {

namespace {

// Up to this many distinct parents in one tick are found by linear search; the 17th new parent
// triggers building the evidence_at_ index.
constexpr std::size_t kSearchedEvidence = 16;

// Both absent counts as equal, and one absent as different. Present values are compared by bit
// pattern, so two identical NaNs match while 0.0 and -0.0 do not.
bool same_time(std::optional<float> a, std::optional<float> b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b);
}

bool same_application(const ModifierApplication& a, const CModifierTableEntry& entry) {
  return same_time(a.creation_time, entry.creation_time()) &&
         same_time(a.last_applied_time, entry.last_applied_time());
}

}  // namespace

// A catalog state index n becomes word n / 32 and mask 1 << (n % 32); for example, index 37 gives
// word 1 and mask 32. Blank pieces, such as the gap in "a||b", are skipped.
std::optional<std::vector<StateBit>> state_mask_bits(const StatCatalog& catalog,
                                                     std::string_view text) {
  std::vector<StateBit> bits;
  const bool unknown = any_piece(text, [&](std::string_view piece) {
    if (piece.empty()) return false;
    const auto it = catalog.modifier_states.find(std::string(piece));
    if (it == catalog.modifier_states.end()) return true;
    bits.push_back(StateBit{it->second / 32, std::uint32_t{1} << (it->second % 32)});
    return false;
  });
  // An unknown name makes the callback report true, and the text then yields no bits at all rather
  // than a partial list.
  if (unknown) return std::nullopt;
  return bits;
}

std::optional<std::string_view> enabled_state_mask(const Record& record) {
  return catalog_value::text(record.definition, "m_nEnabledStateMask");
}

ModifierLifetimes ModifierLifetimes::create(const tarvel::ParserState& state,
                                            const StatCatalog& catalog,
                                            const EffectiveModifierState::Entries& effective) {
  ModifierLifetimes lifetimes;
  const auto& by_name = state.serializers.by_name();
  // Without a CCitadelPlayerPawn serializer, evidence_keys_ stays empty, and update then returns
  // at once on every tick.
  if (const auto it = by_name.find("CCitadelPlayerPawn"); it != by_name.end() && it->second) {
    lifetimes.evidence_keys_ = StateEvidenceKeys::resolve(*it->second);
  }
  for (const auto& [serial, entry] : effective) lifetimes.track(catalog, entry);
  return lifetimes;
}

// Results are cached per (modifier id, ability id), including failures, which are stored as an
// empty list. std::map nodes never move, so Watch::bits stays valid as more keys are added.
const std::vector<StateBit>& ModifierLifetimes::bits(const StatCatalog& catalog, const Key& key) {
  if (const auto it = state_bits_.find(key); it != state_bits_.end()) return it->second;
  std::vector<StateBit> bits;
  if (auto record = catalog.modifier(key.first, key.second)) {
    if (const auto mask = enabled_state_mask(**record)) {
      bits = state_mask_bits(catalog, *mask).value_or(std::vector<StateBit>{});
    }
  }
  return state_bits_.emplace(key, std::move(bits)).first->second;
}

void ModifierLifetimes::track(const StatCatalog& catalog, const CModifierTableEntry& entry) {
  // An entry needs a serial, a parent and a modifier subclass to be watched; otherwise it is left
  // exactly as it was, neither added nor forgotten.
  if (!entry.serial_number() || !entry.parent() || !entry.modifier_subclass()) return;
  const std::uint32_t serial = *entry.serial_number();
  const Key key{*as_id(entry.modifier_subclass()), as_id(entry.ability_subclass())};
  const std::vector<StateBit>& watched = bits(catalog, key);
  // Unknown record, no mask, unknown state name or empty mask all end here, which also drops any
  // earlier confirmation.
  if (watched.empty()) {
    forget(serial);
    return;
  }
  // A re-track replaces the parent and bits but keeps confirmed_, so a refresh is judged later in
  // update by comparing times.
  tracked_.insert_or_assign(serial, Watch{static_cast<std::uint32_t>(*entry.parent()), &watched});
}

const std::vector<std::uint32_t>* ModifierLifetimes::evidence(
    const tarvel::EntityContainer& entities, std::uint32_t parent) {
  // A tick asks about a handful of pawns: their entries are searched in turn, and looked up by
  // parent only when a tick has many.
  Evidence* found = nullptr;
  if (evidence_count_ <= kSearchedEvidence) {
    for (std::size_t i = 0; i < evidence_count_ && found == nullptr; ++i) {
      if (evidence_[i].parent == parent) found = &evidence_[i];
    }
  } else if (const auto it = evidence_at_.find(parent); it != evidence_at_.end()) {
    found = &evidence_[it->second];
  }
  if (found == nullptr) {
    // Entries past evidence_count_ are reused from earlier ticks, so their word vectors keep their
    // capacity. Growing the vector can move earlier entries, which is why a returned pointer is
    // only good until the next call.
    if (evidence_count_ == evidence_.size()) evidence_.emplace_back();
    found = &evidence_[evidence_count_];
    found->parent = parent;
    const tarvel::Entity* pawn = entities.find(parent & 0x3FFF);
    // read_into is reached only through update, after evidence_keys_ was checked to hold a value.
    found->readable = pawn != nullptr && pawn->class_name &&
                      *pawn->class_name == "CCitadelPlayerPawn" &&
                      evidence_keys_->read_into(*pawn, found->words);
    if (evidence_count_ >= kSearchedEvidence) {
      // Trace: with 16 parents already listed, the next new parent indexes slots 0 to 15 and then
      // adds itself as 16; each later new parent only adds itself.
      if (evidence_count_ == kSearchedEvidence) {
        for (std::size_t i = 0; i < evidence_count_; ++i) {
          evidence_at_.emplace(evidence_[i].parent, i);
        }
      }
      evidence_at_.emplace(parent, evidence_count_);
    }
    ++evidence_count_;
  }
  return found->readable ? &found->words : nullptr;
}

void ModifierLifetimes::update(const tarvel::EntityContainer& entities, const StatCatalog& catalog,
                               EffectiveModifierState& modifiers,
                               const std::vector<ModifierChange>& changes) {
  if (!evidence_keys_) return;
  const auto& effective = modifiers.effective();
  for (const ModifierChange& change : changes) {
    if (const auto it = effective.find(change.serial); it != effective.end()) {
      track(catalog, it->second);
    } else {
      forget(change.serial);
    }
  }
  // Clears the previous tick's per-parent evidence, so each pawn's words are read at most once per
  // tick.
  evidence_count_ = 0;
  if (!evidence_at_.empty()) evidence_at_.clear();
  for (auto it = tracked_.begin(); it != tracked_.end();) {
    const std::uint32_t serial = it->first;
    const auto entry = effective.find(serial);
    if (entry == effective.end()) {
      confirmed_.erase(serial);
      it = tracked_.erase(it);
      continue;
    }
    const std::vector<std::uint32_t>* words = evidence(entities, it->second.parent);
    if (words == nullptr) {
      ++it;
      continue;
    }
    // off only when every bit's word exists and every bit is clear. Any set bit gives on, and a
    // word past the end of the read words gives undecided, which keeps the watch without ending
    // it.
    enum class Seen { on, off, undecided } seen = Seen::off;
    for (const StateBit& bit : *it->second.bits) {
      if (bit.word >= words->size()) {
        seen = Seen::undecided;
        break;
      }
      if (((*words)[bit.word] & bit.mask) != 0) {
        seen = Seen::on;
        break;
      }
    }
    // A change in creation or last-applied time means the modifier was refreshed, so the old
    // sighting no longer counts and it must be seen on again.
    if (const auto c = confirmed_.find(serial);
        c != confirmed_.end() && !same_application(c->second, entry->second)) {
      confirmed_.erase(c);
    }
    if (seen == Seen::on) {
      confirmed_.insert_or_assign(serial, ModifierApplication{entry->second.creation_time(),
                                                              entry->second.last_applied_time()});
    }
    // The modifier ends only when this tick is off and a confirmation existed; erasing that
    // confirmation is part of the test. Unconfirmed off ticks just keep watching.
    if (seen != Seen::off || confirmed_.erase(serial) == 0) {
      ++it;
      continue;
    }
    modifiers.end(serial);
    it = tracked_.erase(it);
  }
}

}  // namespace vesk
