#include "tarvel/entity/field_program.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarvel {

namespace {

uint64_t next_generation() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::vector<SkipStep> skip_steps(const std::vector<FieldStep>& steps) {
  std::vector<SkipStep> out;
  uint64_t run = 0;
  for (const FieldStep& step : steps) {
    if (const std::optional<uint64_t> bits = step.decoder->fixed_bits()) {
      // Saturates: a run beyond any data fails the skip as its parts would.
      run = *bits > UINT64_MAX - run ? UINT64_MAX : run + *bits;
      continue;
    }
    out.push_back({run, step.decoder});
    run = 0;
  }
  if (run != 0) out.push_back({run, nullptr});
  return out;
}

}  // namespace

ClassPrograms::ClassPrograms(SharedSerializer serializer)
    : serializer_(std::move(serializer)), generation_(next_generation()) {}

void ClassPrograms::reset(SharedSerializer serializer) {
  serializer_ = std::move(serializer);
  generation_ = next_generation();
  programs_.clear();
  for (auto& bucket : buckets_) bucket.clear();
  short_.clear();
}

const FieldProgram* ClassPrograms::find(uint64_t window, uint64_t available) const {
  for (const FieldProgram* p : short_) {
    if (p->matches(window, available)) return p;
  }
  if (available < kBucketBits) return nullptr;
  for (const FieldProgram* p : buckets_[window & ((1u << kBucketBits) - 1)]) {
    if (p->matches(window, available)) return p;
  }
  return nullptr;
}

const FieldProgram* ClassPrograms::add(FieldProgram program) {
  if (programs_.size() >= kMaxPrograms || program.length == 0 ||
      program.length > FieldProgram::kMaxBits)
    return nullptr;
  program.skips = skip_steps(program.steps);
  const FieldProgram* p =
      programs_.emplace_back(std::make_unique<const FieldProgram>(std::move(program))).get();
  if (p->length < kBucketBits) {
    short_.push_back(p);
  } else {
    buckets_[p->bits & ((1u << kBucketBits) - 1)].push_back(p);
  }
  return p;
}

}  // namespace tarvel
