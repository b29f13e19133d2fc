#include "tarvel/entity/field_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tarvel {
namespace {

// Keys placed on chosen home slots of a map of 8 slots, so cases can build runs that wrap past
// the last slot. A map reserved for up to 6 fields has 8 slots.
class Placement {
 public:
  Placement() {
    probe_.reserve(6);
    EXPECT_EQ(probe_.capacity(), 8u);
  }
  // The n-th key (from 0) whose probe starts at `home`.
  FieldKey key(size_t home, size_t n) const {
    for (FieldKey k = 0;; ++k) {
      if (probe_.home_slot(k) == home && n-- == 0) return k;
    }
  }

 private:
  FieldMap probe_;
};

struct Placed {
  size_t home;
  size_t n;  // tells keys of one home apart
};

FieldValue value_of(FieldKey key) {
  // An owning value, so a field that moves must take its buffer along.
  return FieldValue::bytes(std::vector<uint8_t>(3, static_cast<uint8_t>(key)));
}

// Every key of `held` found with its own value, every key of `gone` not found, and the size.
void expect_holds(const FieldMap& m, const std::vector<FieldKey>& held,
                  const std::vector<FieldKey>& gone, const std::string& name) {
  EXPECT_EQ(m.size(), held.size()) << name;
  for (FieldKey k : held) {
    const FieldValue* v = m.find(k);
    ASSERT_NE(v, nullptr) << name << ": key " << k;
    EXPECT_EQ(*v, value_of(k)) << name << ": key " << k;
  }
  for (FieldKey k : gone) EXPECT_EQ(m.find(k), nullptr) << name << ": key " << k;
}

TEST(FieldMapErase, RunsKeepEveryOtherKeyReachable) {
  struct Case {
    const char* name;
    std::vector<Placed> inserted;  // in order; a run fills the slots from its first home on
    std::vector<size_t> erased;    // positions in `inserted`, in order
  };
  const std::vector<Case> cases = {
      {"the only key", {{3, 0}}, {0}},
      {"the head of a run of one home", {{3, 0}, {3, 1}, {3, 2}}, {0}},
      {"the middle of a run of one home", {{3, 0}, {3, 1}, {3, 2}}, {1}},
      {"a key at its own home stays put", {{3, 0}, {4, 0}}, {0}},
      {"a later key homed at the hole moves into it", {{3, 0}, {3, 1}, {4, 0}}, {1}},
      {"a run of two homes, head then tail", {{3, 0}, {4, 0}, {3, 1}, {5, 0}, {4, 1}}, {0, 4}},
      {"a run wrapping past the last slot, erased at its head",
       {{7, 0}, {7, 1}, {0, 0}, {7, 2}},
       {0}},
      {"a run wrapping past the last slot, erased in the wrapped part",
       {{7, 0}, {7, 1}, {0, 0}, {7, 2}},
       {1}},
      {"a wrapped run emptied key by key",
       {{6, 0}, {7, 0}, {6, 1}, {0, 0}, {7, 1}},
       {2, 0, 4, 1, 3}},
      {"a full map: six keys, one run round the end",
       {{5, 0}, {5, 1}, {6, 0}, {7, 0}, {5, 2}, {1, 0}},
       {0, 3, 1}},
  };
  const Placement placement;
  for (const Case& c : cases) {
    FieldMap m;
    m.reserve(6);
    std::vector<FieldKey> held;
    for (const Placed& p : c.inserted) {
      held.push_back(placement.key(p.home, p.n));
      m.insert_or_assign(held.back(), value_of(held.back()));
    }
    ASSERT_EQ(m.capacity(), 8u) << c.name;
    std::vector<FieldKey> keys = held;
    std::vector<FieldKey> gone;
    for (size_t position : c.erased) {
      const FieldKey k = keys[position];
      EXPECT_TRUE(m.erase(k)) << c.name << ": key " << k;
      EXPECT_FALSE(m.erase(k)) << c.name << ": a second erase of key " << k;
      std::erase(held, k);
      gone.push_back(k);
      expect_holds(m, held, gone, c.name);
    }
    // The map still takes new keys, at homes inside the old runs.
    const FieldKey fresh = placement.key(7, 5);
    m.insert_or_assign(fresh, value_of(fresh));
    held.push_back(fresh);
    expect_holds(m, held, gone, c.name);
  }
}

TEST(FieldMapErase, MissingKeyChangesNothing) {
  const Placement placement;
  FieldMap m;
  EXPECT_FALSE(m.erase(5)) << "an empty map";
  m.reserve(6);
  const std::vector<FieldKey> held = {placement.key(7, 0), placement.key(7, 1)};
  for (FieldKey k : held) m.insert_or_assign(k, value_of(k));
  // A key homed in the run, probing past both into the empty slot after it.
  EXPECT_FALSE(m.erase(placement.key(7, 2)));
  expect_holds(m, held, {placement.key(7, 2)}, "missing key");
}

// Every subset of a run that wraps past the last slot, removed key by key.
TEST(FieldMapErase, AnySubsetOfAWrappedRun) {
  const Placement placement;
  const std::vector<FieldKey> keys = {placement.key(6, 0), placement.key(6, 1),
                                      placement.key(7, 0), placement.key(6, 2),
                                      placement.key(0, 0), placement.key(2, 0)};
  for (uint32_t subset = 0; subset < (1u << keys.size()); ++subset) {
    FieldMap m;
    m.reserve(6);
    for (FieldKey k : keys) m.insert_or_assign(k, value_of(k));
    std::vector<FieldKey> held;
    std::vector<FieldKey> gone;
    for (size_t i = 0; i < keys.size(); ++i) {
      if ((subset >> i) & 1) {
        EXPECT_TRUE(m.erase(keys[i])) << "subset " << subset;
        gone.push_back(keys[i]);
      } else {
        held.push_back(keys[i]);
      }
    }
    expect_holds(m, held, gone, "subset " + std::to_string(subset));
  }
}

// Random inserts and erases against std::map, in maps small enough to wrap and grow.
TEST(FieldMapErase, AgreesWithAnOrderedMap) {
  std::mt19937_64 rng(38);
  for (int round = 0; round < 200; ++round) {
    FieldMap m;
    std::map<FieldKey, FieldValue> want;
    const FieldKey space = 4 + rng() % 60;
    for (int op = 0; op < 300; ++op) {
      const FieldKey k = rng() % space;
      if (rng() % 8 < 3) {
        EXPECT_EQ(m.erase(k), want.erase(k) == 1);
      } else {
        m.insert_or_assign(k, value_of(k + static_cast<FieldKey>(op)));
        want.insert_or_assign(k, value_of(k + static_cast<FieldKey>(op)));
      }
      ASSERT_EQ(m.size(), want.size()) << "round " << round << " op " << op;
    }
    for (FieldKey k = 0; k < space; ++k) {
      const auto it = want.find(k);
      const FieldValue* v = m.find(k);
      if (it == want.end()) {
        EXPECT_EQ(v, nullptr) << "round " << round << " key " << k;
      } else {
        ASSERT_NE(v, nullptr) << "round " << round << " key " << k;
        EXPECT_EQ(*v, it->second) << "round " << round << " key " << k;
      }
    }
  }
}

}  // namespace
}  // namespace tarvel
