// FieldProgram and ClassPrograms: field-path lists decoded and resolved once per class.
//
// A field-path list is a function of its bits alone, and an entity class sends few distinct
// lists, so each list seen is kept as a program: its bits, and per path the field key, the field
// it resolves to and that field's decoder. A program is immutable once added. Lists are
// self-delimiting (no list's bits are a proper prefix of another's), so at most one program of
// a class matches the next bits of an update.
//
// For reading past an entity without building values, a program also holds its skip steps: the
// values of fixed width (Decoder::fixed_bits) between two others are passed over as one run.
//
// ClassPrograms holds the programs of one class, resolved against one serializer, which it keeps
// alive. It belongs to one session (a session's entity container), so it needs no locking; the
// serializers it points into are shared read-only. Only lists of up to 56 bits become programs,
// and a class keeps at most kMaxPrograms, so a hostile file cannot grow it without limit; lists
// beyond either bound are decoded every time. Each ClassPrograms gets a generation number, unique
// in the process, when made or reset: a pointer to a program is used only while the generation
// it was taken under is current.
//
// Finding a program is a binary search. A class's lists share long beginnings (a controller's
// hundreds of lists agree on their first 16 bits in a few patterns), so no table by leading bits
// keeps its buckets short. Instead each list is read as a number with its first bit highest
// (56 bits): the lists that begin with a list's bits are the numbers of an interval, and since no
// list begins another, the intervals are disjoint. The window read the same way lies in at most
// one of them, the one with the greatest start not above it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/serializers.hpp"

namespace tarvel {

struct FieldStep {
  FieldKey key = 0;
  const Decoder* decoder = nullptr;
  const SerializerField* field = nullptr;
  bool vector_length = false;  // the field is the element count of a variable array
  // Bit c set: component c of the key is the element index of a variable array the field lies
  // in. 0 for a field outside every array element.
  uint8_t elements = 0;
};

// One step of skipping a program's values: `bits` bits (a run of fixed-width values), then the
// value of `decoder` when there is one; `varint` when that value is a varint, which the skip
// passes over itself.
struct SkipStep {
  uint64_t bits = 0;
  const Decoder* decoder = nullptr;
  bool varint = false;
};

// A sorted set of field keys with a 64-bit summary, one bit per key picked by its hash: a list
// whose keys' bits (FieldProgram::key_summary) miss the summary holds none of the keys.
class FieldKeySet {
 public:
  FieldKeySet() = default;
  explicit FieldKeySet(std::vector<FieldKey> keys) : keys_(std::move(keys)) {
    std::ranges::sort(keys_);
    for (const FieldKey key : keys_) summary_ |= bit_of(key);
  }

  static uint64_t bit_of(FieldKey key) {
    return uint64_t{1} << ((key * 0x9E3779B97F4A7C15ull) >> 58);
  }
  uint64_t summary() const { return summary_; }
  bool contains(FieldKey key) const { return std::ranges::binary_search(keys_, key); }

 private:
  std::vector<FieldKey> keys_;
  uint64_t summary_ = 0;
};

struct FieldProgram {
  static constexpr uint32_t kMaxBits = 56;

  uint64_t bits = 0;               // the list's bits, first bit lowest
  uint32_t length = 0;             // in bits, 1 to kMaxBits
  bool has_vector_length = false;  // some step is a vector_length
  std::vector<FieldStep> steps;
  // The steps' values as skipped on the unchecked reader; ClassPrograms::add makes them.
  std::vector<SkipStep> skips;
  // The most bits the steps' values take when every decoder has max_bits(), else UINT64_MAX;
  // ClassPrograms::add sets it.
  uint64_t max_bits = UINT64_MAX;
  // FieldKeySet::bit_of of every step's key; ClassPrograms::add sets it.
  uint64_t key_summary = 0;
  // The number of steps, or UINT64_MAX when has_vector_length: the fast update compares it with
  // the path limit alone. ClassPrograms::add sets it.
  uint64_t unchecked_paths = UINT64_MAX;

  // Whether the list starts `window`, which holds the next `available` bits (at most 56).
  bool matches(uint64_t window, uint64_t available) const {
    return length <= available && (window & ((uint64_t{1} << length) - 1)) == bits;
  }
};

class ClassPrograms {
 public:
  static constexpr size_t kMaxPrograms = 512;

  explicit ClassPrograms(SharedSerializer serializer);

  const Serializer* serializer() const { return serializer_.get(); }
  uint64_t generation() const { return generation_; }

  // Drops every program and takes the serializer and a new generation.
  void reset(SharedSerializer serializer);

  // The program whose list starts `window` (the next `available` bits, at most 56), or nullptr.
  const FieldProgram* find(uint64_t window, uint64_t available) const;

  // Adds a program for a list not held yet, making its skip steps; nullptr (and nothing added)
  // when the class is full or the list is too long.
  const FieldProgram* add(FieldProgram program);

 private:
  SharedSerializer serializer_;
  uint64_t generation_ = 0;
  std::vector<std::unique_ptr<const FieldProgram>> programs_;
  // The interval starts of the programs' lists in ascending order, and their programs.
  std::vector<uint64_t> starts_;
  std::vector<const FieldProgram*> by_start_;
};

// The last few programs an entity (or a read-past slot) was updated with, most recent first,
// under one generation of its class's programs: an entity tends to send the same few lists, and
// cycles through more than two often enough that the class's search (a few dependent misses)
// shows, so these are tried before it.
class RecentPrograms {
 public:
  static constexpr size_t kRemembered = 4;

  // The program whose list starts `window` (the next `available` bits): a remembered one, else
  // the class's, which is then remembered; nullptr when there is none.
  const FieldProgram* take(const ClassPrograms& programs, uint64_t window, uint64_t available) {
    if (generation_ == programs.generation()) [[likely]] {
      if (recent_[0] != nullptr && recent_[0]->matches(window, available)) [[likely]]
        return recent_[0];
      for (size_t i = 1; i < kRemembered && recent_[i] != nullptr; ++i) {
        if (recent_[i]->matches(window, available)) {
          const FieldProgram* hit = recent_[i];
          // To the front, the others keeping their order.
          for (size_t j = i; j > 0; --j) recent_[j] = recent_[j - 1];
          recent_[0] = hit;
          return hit;
        }
      }
    } else {
      forget(programs.generation());
    }
    const FieldProgram* found = programs.find(window, available);
    if (found != nullptr) push(found);
    return found;
  }

  // Remembers a program just added to `programs`.
  void remember(const FieldProgram* program, const ClassPrograms& programs) {
    if (generation_ != programs.generation()) forget(programs.generation());
    push(program);
  }

 private:
  void forget(uint64_t generation) {
    recent_.fill(nullptr);
    generation_ = generation;
  }
  void push(const FieldProgram* program) {
    for (size_t j = kRemembered - 1; j > 0; --j) recent_[j] = recent_[j - 1];
    recent_[0] = program;
  }

  std::array<const FieldProgram*, kRemembered> recent_{};
  uint64_t generation_ = 0;  // generations start at 1
};

}  // namespace tarvel
