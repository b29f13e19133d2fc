/*
 * Tracks the entries of the "ActiveModifiers" string table by serial number and reports what each
 * batch of deltas changed. ModifierState applies each delta: an entry without a serial is ignored,
 * entry_type 2 removes, a new serial adds, and a known serial gets the incoming fields overlaid on
 * the stored ones. It also reports Updated only when the overlay counts as a change.
 * EffectiveModifierState keeps that live state plus a second map of the entries in effect at a
 * given game time, in aura range and not expired. Its update methods pass the live changes through
 * reconcile, which turns them into Added, Updated and Removed reports against the effective map.
 * rebuild and rebuild_entries clear both maps and refill them without reporting anything.
 */
#include "game/modifier_state.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <tuple>
#include <utility>

namespace vesk {

namespace {

using proto::CMsgVector;
using Entry = CModifierTableEntry;

// Every field of an entry: its tag and accessor. The entry exposes its fields only through
// accessors and decoding, so a merge is written out as wire bytes and decoded again.
template <std::uint32_t Tag, auto Get>
struct EntryField {
  // The protobuf field number that WireWriter writes for this field; get is the accessor, whose
  // optional result tells whether the entry carries it.
  static constexpr std::uint32_t tag = Tag;
  static constexpr auto get = Get;
};

using EntryFields = std::tuple<
    EntryField<1, &Entry::entry_type>, EntryField<2, &Entry::parent>,
    EntryField<3, &Entry::serial_number>, EntryField<4, &Entry::modifier_subclass>,
    EntryField<5, &Entry::stack_count>, EntryField<6, &Entry::max_stack_count>,
    EntryField<7, &Entry::last_applied_time>, EntryField<8, &Entry::duration>,
    EntryField<9, &Entry::caster>, EntryField<10, &Entry::ability>,
    EntryField<11, &Entry::aura_provider_serial_number>,
    EntryField<12, &Entry::aura_provider_ehandle>, EntryField<13, &Entry::ability_subclass>,
    EntryField<14, &Entry::in_aura_range>, EntryField<15, &Entry::creation_time>,
    EntryField<16, &Entry::attributes>, EntryField<20, &Entry::bool1>,
    EntryField<21, &Entry::bool2>, EntryField<22, &Entry::bool3>, EntryField<23, &Entry::bool4>,
    EntryField<25, &Entry::int1>, EntryField<26, &Entry::int2>, EntryField<27, &Entry::int3>,
    EntryField<28, &Entry::int4>, EntryField<30, &Entry::float1>, EntryField<31, &Entry::float2>,
    EntryField<32, &Entry::float3>, EntryField<33, &Entry::float4>, EntryField<35, &Entry::uint1>,
    EntryField<36, &Entry::uint2>, EntryField<37, &Entry::uint3>, EntryField<38, &Entry::uint4>,
    EntryField<40, &Entry::vec1>, EntryField<41, &Entry::vec2>, EntryField<42, &Entry::vec3>,
    EntryField<43, &Entry::vec4>, EntryField<45, &Entry::string1>, EntryField<46, &Entry::string2>,
    EntryField<47, &Entry::string3>, EntryField<48, &Entry::string4>,
    EntryField<49, &Entry::float5>, EntryField<50, &Entry::float6>, EntryField<51, &Entry::float7>,
    EntryField<52, &Entry::float8>, EntryField<53, &Entry::float9>, EntryField<54, &Entry::float10>,
    EntryField<55, &Entry::float11>, EntryField<56, &Entry::float12>,
    EntryField<57, &Entry::float13>, EntryField<58, &Entry::float14>,
    EntryField<59, &Entry::float15>, EntryField<60, &Entry::float16>>;

// Calls f once for each EntryFields element, in tuple order, with a default-constructed
// EntryField, so the callee reads tag and get as static members of its argument type.
template <class F>
void for_each_field(F&& f) {
  // The null tuple pointer only carries the type pack to the lambda and is never dereferenced.
  [&]<class... Fields>(std::tuple<Fields...>*) {
    (f(Fields{}), ...);
  }(static_cast<EntryFields*>(nullptr));
}

// Bit-for-bit sameness: a carried value that is equal but not identical (-0.0 over 0.0) must
// still be stored.
template <class V>
bool same_bits(const V& a, const V& b) {
  return a == b;
}
bool same_bits(float a, float b) {
  // Compares the raw bit patterns, so -0.0 and 0.0 differ, while a NaN matches a NaN with the same
  // bits.
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool same_bits(const std::optional<float>& a, const std::optional<float>& b) {
  // Two absent values count as the same; one absent and one present never do.
  return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}
bool same_bits(const CMsgVector& a, const CMsgVector& b) {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z) && same_bits(a.w, b.w);
}

// Appends protobuf wire encoding to a caller-owned vector, which must outlive the writer.
class WireWriter {
 public:
  explicit WireWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Negative values are widened through uint32_t, so -1 becomes 0xFFFFFFFF and takes five varint
  // bytes.
  void put(std::uint32_t tag, std::int32_t v) { put(tag, static_cast<std::uint32_t>(v)); }
  void put(std::uint32_t tag, std::uint32_t v) { put(tag, std::uint64_t{v}); }
  void put(std::uint32_t tag, std::uint64_t v) {
    key(tag, 0);
    varint(v);
  }
  void put(std::uint32_t tag, bool v) { put(tag, std::uint64_t{v ? 1u : 0u}); }
  // Wire type 5, written as four bytes with the lowest first whatever the host order: 1.0f, whose
  // bits are 0x3F800000, gives 00 00 80 3F.
  void put(std::uint32_t tag, float v) {
    key(tag, 5);
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  // Wire type 2: the length as a varint, then the raw bytes.
  void put(std::uint32_t tag, std::string_view v) {
    key(tag, 2);
    varint(v.size());
    out_.insert(out_.end(), v.begin(), v.end());
  }
  // The nested length is known before writing, because each present component takes exactly five
  // bytes: a one-byte key (tags 1 to 4 with wire type 5 stay below 0x80) plus four bytes. With x
  // and z present, the length is 10. Absent components are left out.
  void put(std::uint32_t tag, const CMsgVector& v) {
    const std::optional<float> parts[] = {v.x, v.y, v.z, v.w};
    std::uint64_t length = 0;
    for (const auto& p : parts) length += p ? 5 : 0;
    key(tag, 2);
    varint(length);
    for (std::uint32_t i = 0; i < 4; ++i) {
      if (parts[i]) put(i + 1, *parts[i]);
    }
  }

 private:
  // For example, tag 12 with wire type 0 gives the key 96.
  void key(std::uint32_t tag, std::uint32_t wire) { varint(std::uint64_t{tag} << 3 | wire); }
  // Seven bits per byte, low group first, with the high bit marking that more bytes follow: 300 is
  // written as AC 02.
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<std::uint8_t>(v));
  }

  std::vector<std::uint8_t>& out_;
};

// Overlays the fields `incoming` carries on `stored`. Returns whether that counts as a change:
// some carried field was absent from `stored` or held a different value (IEEE comparison).
bool overlay(Entry& stored, const Entry& incoming) {
  bool changed = false;
  bool identical = true;
  for_each_field([&]<class F>(F) {
    const auto in = (incoming.*F::get)();
    if (!in) return;
    const auto old = (stored.*F::get)();
    // Changed uses ==, identical uses bits. Stored 0.0 with incoming -0.0 is not a change but not
    // identical either, so the entry is rewritten and overlay still returns false, and no Updated
    // change is reported.
    if (!old || !(*old == *in)) changed = true;
    if (!old || !same_bits(*old, *in)) identical = false;
  });
  // Bit-identical but unequal is a NaN: nothing to store, still a change.
  if (identical) return changed;

  // Stored fields the incoming entry does not carry, then every carried field: one decode of
  // these bytes is the merged entry, a carried vector replacing the stored one whole.
  std::vector<std::uint8_t> bytes;
  WireWriter writer(bytes);
  // Writes a stored field only where the incoming entry lacks it, so across both passes each tag
  // is written once.
  for_each_field([&]<class F>(F) {
    if ((incoming.*F::get)()) return;
    if (const auto v = (stored.*F::get)()) writer.put(F::tag, *v);
  });
  for_each_field([&]<class F>(F) {
    if (const auto v = (incoming.*F::get)()) writer.put(F::tag, *v);
  });
  auto merged = Entry::decode(bytes);
  if (!merged) return false;  // cannot happen: the bytes come from decoded entries
  stored = std::move(*merged);
  return changed;
}

// The string table whose slots hold the encoded modifier entries.
constexpr std::string_view kModifierTable = "ActiveModifiers";

// The decoded entry of a table slot; nothing for a missing, empty or undecodable one.
std::optional<Entry> decode_slot(const tarvel::StringTable& table, std::size_t index) {
  if (index >= table.entries.size()) return std::nullopt;
  const auto& value = table.entries[index].value();
  // An absent or zero-length slot value means no entry, not a decode error.
  if (!value || value->empty()) return std::nullopt;
  auto entry = Entry::decode(*value);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

}  // namespace

// An entry that does not carry in_aura_range counts as in range.
bool out_of_aura_range(const CModifierTableEntry& entry) {
  const auto in_range = entry.in_aura_range();
  return in_range.has_value() && !*in_range;
}

// Expiry needs a finite game time, a finite applied time and a positive finite duration; if any is
// missing, the entry stays in effect. Applied at 10 with duration 5, it is expired at time 15,
// because 15 <= 15.
bool expired_at(const CModifierTableEntry& entry, std::optional<float> game_time) {
  if (!game_time || !std::isfinite(*game_time)) return false;
  const auto applied = entry.last_applied_time();
  if (!applied || !std::isfinite(*applied)) return false;
  const auto duration = entry.duration();
  if (!duration || !std::isfinite(*duration) || !(*duration > 0.0f)) return false;
  const float end = *applied + *duration;
  return end <= *game_time;
}

bool in_effect_at(const CModifierTableEntry& entry, std::optional<float> game_time) {
  return !out_of_aura_range(entry) && !expired_at(entry, game_time);
}

// A removal of a serial that is not stored produces no change. A removal that is reported carries
// the entry as it was stored.
std::optional<ModifierChange> ModifierState::apply_delta(CModifierTableEntry entry) {
  const auto serial = entry.serial_number();
  if (!serial) return std::nullopt;
  if (entry.entry_type() == 2) {
    const auto it = entries_.find(*serial);
    if (it == entries_.end()) return std::nullopt;
    ModifierChange change{std::move(it->second), *serial, ModifierChangeKind::Removed};
    entries_.erase(it);
    return change;
  }
  // A new serial is stored and reported as Added with the incoming entry. A known serial is
  // overlaid, and the Updated report carries a clone of the merged entry, not the delta.
  const auto [it, inserted] = entries_.try_emplace(*serial, entry);
  if (inserted) return ModifierChange{std::move(entry), *serial, ModifierChangeKind::Added};
  if (!overlay(it->second, entry)) return std::nullopt;
  return ModifierChange{it->second.clone(), *serial, ModifierChangeKind::Updated};
}

std::vector<ModifierChange> ModifierState::update(const tarvel::StringTableContainer& tables) {
  std::vector<ModifierChange> changes;
  const tarvel::StringTable* table = tables.find(kModifierTable);
  if (table == nullptr) return changes;
  // Only the slots listed as changed are read, in that list's order. Missing or undecodable slots
  // are skipped without a report.
  for (const std::uint32_t index : table->changed) {
    auto entry = decode_slot(*table, index);
    if (!entry) continue;
    if (auto change = apply_delta(std::move(*entry))) changes.push_back(std::move(*change));
  }
  return changes;
}

std::vector<ModifierChange> ModifierState::update_entries(
    std::span<const CModifierTableEntry> entries) {
  std::vector<ModifierChange> changes;
  for (const auto& entry : entries) {
    if (auto change = apply_delta(entry.clone())) changes.push_back(std::move(*change));
  }
  return changes;
}

std::vector<ModifierChange> EffectiveModifierState::update(
    const tarvel::StringTableContainer& tables, std::optional<float> game_time) {
  const std::vector<ModifierChange> live_changes = live_.update(tables);
  return reconcile(live_changes, game_time);
}

void EffectiveModifierState::rebuild(const tarvel::StringTableContainer& tables,
                                     std::optional<float> game_time) {
  // Clearing first means serials absent from the table are dropped. Each slot is then applied in
  // index order, and no changes are returned.
  live_.clear();
  if (const tarvel::StringTable* table = tables.find(kModifierTable)) {
    for (std::size_t index = 0; index < table->entries.size(); ++index) {
      if (auto entry = decode_slot(*table, index)) {
        live_.apply_delta(std::move(*entry));
      }
    }
  }
  refill_effective(game_time);
}

std::vector<ModifierChange> EffectiveModifierState::update_entries(
    std::span<const CModifierTableEntry> entries, std::optional<float> game_time) {
  const std::vector<ModifierChange> live_changes = live_.update_entries(entries);
  return reconcile(live_changes, game_time);
}

void EffectiveModifierState::rebuild_entries(std::span<const CModifierTableEntry> entries,
                                             std::optional<float> game_time) {
  live_.clear();
  for (const auto& entry : entries) live_.apply_delta(entry.clone());
  refill_effective(game_time);
}

// The new map replaces effective_ in one assignment, so entries no longer in effect disappear
// without a Removed report.
void EffectiveModifierState::refill_effective(std::optional<float> game_time) {
  Entries effective;
  for (const auto& [serial, entry] : live_.entries()) {
    if (in_effect_at(entry, game_time)) effective.emplace(serial, entry.clone());
  }
  effective_ = std::move(effective);
}

std::vector<ModifierChange> EffectiveModifierState::reconcile(
    std::span<const ModifierChange> live_changes, std::optional<float> game_time) {
  std::vector<ModifierChange> reports;
  const auto remove = [&](std::uint32_t serial) {
    const auto it = effective_.find(serial);
    if (it == effective_.end()) return;
    reports.push_back({std::move(it->second), serial, ModifierChangeKind::Removed});
    effective_.erase(it);
  };

  // Changes are taken in the order live_ produced them, so a removal and a re-add of one serial
  // are seen in sequence.
  for (const ModifierChange& change : live_changes) {
    if (change.kind == ModifierChangeKind::Removed) {
      // Removed and added anew within the tick with the same content: still the same modifier.
      const auto again = live_.entries().find(change.serial);
      if (again != live_.entries().end() && again->second == change.entry &&
          !expired_at(change.entry, game_time)) {
        continue;
      }
      remove(change.serial);
      continue;
    }
    // An added or updated entry that is out of aura range or expired leaves the effective map,
    // reported as Removed only if it was there.
    if (!in_effect_at(change.entry, game_time)) {
      remove(change.serial);
      continue;
    }
    const auto [it, inserted] = effective_.try_emplace(change.serial, change.entry);
    if (!inserted) it->second = change.entry.clone();
    reports.push_back({change.entry.clone(), change.serial,
                       inserted ? ModifierChangeKind::Added : ModifierChangeKind::Updated});
  }

  // Entries whose time ran out with no delta of their own are swept here. Sorting makes their
  // Removed reports come in ascending serial order, whatever the map's iteration order.
  std::vector<std::uint32_t> lapsed;
  for (const auto& [serial, entry] : effective_) {
    if (!in_effect_at(entry, game_time)) lapsed.push_back(serial);
  }
  std::sort(lapsed.begin(), lapsed.end());
  for (const std::uint32_t serial : lapsed) remove(serial);
  return reports;
}

}  // namespace vesk
