// Feeds arbitrary modifier-table entries through the live and effective modifier sets, tick by
// tick. Input: records of [length byte][entry bytes]; a length of 255 ends a tick and is followed
// by four bytes of game time. Checks the rules that must hold whatever the entries say.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "game/modifiers/modifier_state.hpp"

namespace {

using vesk::CModifierTableEntry;

bool same_bits(std::optional<float> a, std::optional<float> b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b);
}

// A merged entry holds every field the delta carried, exactly (a sample of the field kinds).
void check_overlay(const CModifierTableEntry& delta, const CModifierTableEntry& stored) {
  if (delta.stack_count() && delta.stack_count() != stored.stack_count()) std::abort();
  if (delta.float1() && !same_bits(delta.float1(), stored.float1())) std::abort();
  if (delta.string1() && delta.string1() != stored.string1()) std::abort();
  if (auto v = delta.vec1()) {
    auto s = stored.vec1();
    if (!s || !same_bits(v->x, s->x) || !same_bits(v->y, s->y) || !same_bits(v->z, s->z) ||
        !same_bits(v->w, s->w)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  vesk::EffectiveModifierState state;
  std::vector<CModifierTableEntry> tick;
  std::optional<float> time;
  bool rebuilt = false;

  const auto end_tick = [&] {
    if (!rebuilt && !tick.empty() && tick.size() % 3 == 0) {
      state.rebuild_entries(tick, time);
      rebuilt = true;
    } else {
      (void)state.update_entries(tick, time);
    }
    tick.clear();
    for (const auto& [serial, entry] : state.effective()) {
      const auto live = state.live().entries().find(serial);
      if (live == state.live().entries().end()) std::abort();
      if (!vesk::in_effect_at(entry, time)) std::abort();
    }
  };

  vesk::ModifierState probe;
  while (!in.empty()) {
    const std::size_t length = in[0];
    in = in.subspan(1);
    if (length == 255) {
      if (in.size() < 4) break;
      float t;
      std::memcpy(&t, in.data(), 4);
      in = in.subspan(4);
      end_tick();
      time = std::isnan(t) ? std::nullopt : std::optional<float>(t);
      continue;
    }
    const std::size_t n = length < in.size() ? length : in.size();
    auto entry = CModifierTableEntry::decode(in.first(n));
    in = in.subspan(n);
    if (!entry) continue;
    if (auto change = probe.apply_delta(*entry)) {
      if (change->kind == vesk::ModifierChangeKind::Updated) {
        check_overlay(*entry, probe.entries().at(change->serial));
      }
    }
    tick.push_back(std::move(*entry));
  }
  end_tick();
  return 0;
}
