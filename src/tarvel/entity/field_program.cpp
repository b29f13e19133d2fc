/*
 * Caches a class's decoded field-path lists as programs and finds the one matching an update's
 * next bits. add derives each program's skip steps, value-bit bound, path count and key summary,
 * then files it in two parallel vectors kept sorted by the list's bits read first-bit-highest.
 * find searches those starts for the last one not above the window and lets the program confirm
 * the match. Construction and reset take a fresh process-wide generation, so program pointers
 * taken earlier stop being used.
 */
#include "tarvel/entity/field_program.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarvel {

namespace {

// Bit i of `bits` as bit 55 - i: the first of 56 stream bits highest.
uint64_t first_bit_highest(uint64_t bits) {
  // The shift puts bit i at i + 8; the three swap rounds reverse the bits inside each byte and
  // byteswap reverses the bytes, so the 64-bit reversal sends i + 8 to 55 - i, e.g. bit 0 to bit
  // 55.
  uint64_t x = bits << 8;
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
  return std::byteswap(x);
}

uint64_t next_generation() {
  static std::atomic<uint64_t> counter{0};
  // Adding 1 makes the first generation 1, so it never equals the 0 that RecentPrograms starts
  // with.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::vector<SkipStep> skip_steps(const std::vector<FieldStep>& steps) {
  std::vector<SkipStep> out;
  uint64_t run = 0;
  for (const FieldStep& step : steps) {
    // Fixed-width values pile up in the run; only a value of variable width ends it.
    if (const std::optional<uint64_t> bits = step.decoder->fixed_bits()) {
      // Saturates: a run beyond any data fails the skip as its parts would.
      run = *bits > UINT64_MAX - run ? UINT64_MAX : run + *bits;
      continue;
    }
    const DecoderKind kind = step.decoder->kind();
    const bool varint = kind == DecoderKind::I64 || kind == DecoderKind::U64 ||
                        kind == DecoderKind::Default || kind == DecoderKind::F32SimulationTime ||
                        kind == DecoderKind::Ammo;
    // The run read before this value goes with it in the same step, then a new run starts.
    out.push_back({run, step.decoder, varint});
    run = 0;
  }
  // A run after the last variable value becomes a step with no decoder; no steps give no skips.
  if (run != 0) out.push_back({run, nullptr});
  return out;
}

uint64_t max_bits(const std::vector<FieldStep>& steps) {
  uint64_t total = 0;
  for (const FieldStep& step : steps) {
    const std::optional<uint64_t> bits = step.decoder->max_bits();
    // One unbounded decoder or a sum that would reach UINT64_MAX makes the bound UINT64_MAX, so
    // UINT64_MAX never stands for a real total.
    if (!bits || *bits >= UINT64_MAX - total) return UINT64_MAX;
    total += *bits;
  }
  return total;
}

}  // namespace

ClassPrograms::ClassPrograms(SharedSerializer serializer)
    : serializer_(std::move(serializer)), generation_(next_generation()) {}

void ClassPrograms::reset(SharedSerializer serializer) {
  serializer_ = std::move(serializer);
  generation_ = next_generation();
  programs_.clear();
  starts_.clear();
  by_start_.clear();
}

const FieldProgram* ClassPrograms::find(uint64_t window, uint64_t available) const {
  if (starts_.empty()) return nullptr;
  const uint64_t key = first_bit_highest(window);
  // The last start not above the key, by halving.
  const uint64_t* first = starts_.data();
  size_t count = starts_.size();
  // A key below the smallest start lies in no interval.
  if (*first > key) return nullptr;
  // Without branches on the data: the steps' directions do not repeat from one list to the next.
  while (count > 1) {
    const size_t half = count / 2;
    // Starts {10, 20, 30} and key 25: half 1, 20 <= 25 moves first to 20, count 2; half 1, 30 > 25
    // leaves it, count 1, so 20 is chosen.
    first += first[half] <= key ? half : 0;
    count -= half;
  }
  const FieldProgram* p = by_start_[static_cast<size_t>(first - starts_.data())];
  // The key can lie past the end of the chosen interval, so the program's own match decides.
  return p->matches(window, available) ? p : nullptr;
}

const FieldProgram* ClassPrograms::add(FieldProgram program) {
  if (programs_.size() >= kMaxPrograms || program.length == 0 ||
      program.length > FieldProgram::kMaxBits)
    return nullptr;
  program.skips = skip_steps(program.steps);
  program.max_bits = max_bits(program.steps);
  // A vector length makes the number of paths depend on the data, so no count is known ahead.
  program.unchecked_paths = program.has_vector_length ? UINT64_MAX : program.steps.size();
  for (const FieldStep& step : program.steps) program.key_summary |= FieldKeySet::bit_of(step.key);
  const FieldProgram* p =
      programs_.emplace_back(std::make_unique<const FieldProgram>(std::move(program))).get();
  const uint64_t start = first_bit_highest(p->bits);
  const auto at = std::upper_bound(starts_.begin(), starts_.end(), start);
  // The index comes from `at` before starts_ changes; inserting into starts_ first would
  // invalidate `at`.
  by_start_.insert(by_start_.begin() + (at - starts_.begin()), p);
  starts_.insert(at, start);
  return p;
}

}  // namespace tarvel
