// The controllers' dynamic ability values of a two-minute match, read back through the
// stat readers at every tick the script changed one, equal the list the script's facts
// describe; the script covers additions, a change, removals, imbued values and an overlap.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/demo/parser.hpp"
#include "game/hero_stats/readers.hpp"
#include "match.hpp"

namespace {

// One dynamic-value entry as the test compares it; the defaulted equality compares all four
// members, so the imbued abilities must match in order as well as in content.
struct Element {
  uint32_t source = 0;
  uint32_t type = 0;
  double value = 0;
  std::vector<uint32_t> imbued;
  bool operator==(const Element&) const = default;
};

// Renders a list for a failure message: each entry as "[source type value {a,b,}]" followed by a
// space, with the value in std::to_string's six-decimal form (1.5 prints as 1.500000).
std::string shown(const std::vector<Element>& list) {
  std::string out;
  for (const Element& e : list) {
    out += "[" + std::to_string(e.source) + " " + std::to_string(e.type) + " " +
           std::to_string(e.value) + " {";
    for (uint32_t a : e.imbued) out += std::to_string(a) + ",";
    out += "}] ";
  }
  return out;
}

// Replays the scripted facts in tick order into an expected list per hero, then reads every
// controller's list back at each tick a fact touched and at the last tick, and requires the two to
// be equal.
TEST(MatchDynamicValues, ReadBackAsScripted) {
  auto m = forge::Match::write(forge::match_options(forge::MatchSize::Short, 5));
  ASSERT_TRUE(m) << m.error().message;
  const auto& facts = m->facts.dynamic_values;

  // The facts must use exactly the three event kinds, and at least one fact must carry two imbued
  // abilities, which is the overlap case.
  std::set<std::string> events;
  bool overlapping = false;
  for (const forge::DynamicValueFact& f : facts) {
    events.insert(f.event);
    if (f.imbued_abilities.size() == 2) overlapping = true;
  }
  EXPECT_EQ(events, (std::set<std::string>{"added", "changed", "removed"}));
  EXPECT_TRUE(overlapping);

  // Distinct fact ticks; a visit is checked only at these ticks or at the final playback tick.
  std::set<int32_t> ticks;
  for (const forge::DynamicValueFact& f : facts) ticks.insert(f.tick);
  ASSERT_FALSE(ticks.empty());

  // The script's lists by hero, replayed up to the tick being read.
  std::map<int64_t, std::vector<Element>> scripted;
  // Position of the first fact not yet replayed; the loop at 66 consumes facts strictly in their
  // stored order, so the facts must be sorted by tick.
  size_t next = 0;
  vesk::Parser parser(m->demo);
  vesk::FieldKeyCache keys;
  const std::string list = "m_PlayerDataGlobal.m_vecDynamicAbilityValues";
  std::vector<std::string> problems;
  int32_t checked = 0;
  auto r = parser.decode_segment(
      std::nullopt, INT32_MAX, nullptr,
      [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) {
        // Applies every fact up to and including the current tick, so facts at a tick the walk
        // never visits still land before the next check. ASSERT_* here returns only from this
        // callback, and decoding goes on.
        for (; next < facts.size() && facts[next].tick <= state.tick; ++next) {
          const forge::DynamicValueFact& f = facts[next];
          auto& held = scripted[f.hero_id];
          if (f.event == "added") {
            // An addition appends, so its index must equal the current length: a hero holding two
            // entries can only add at index 2.
            ASSERT_EQ(f.index, held.size());
            held.push_back({f.source_ability_id, f.value_type, f.value, f.imbued_abilities});
          } else if (f.event == "changed") {
            ASSERT_LT(f.index, held.size());
            held[f.index].value = f.value;
          } else {
            ASSERT_LT(f.index, held.size());
            held.erase(held.begin() + f.index);
          }
        }
        // The final tick is checked as well, which is why 115 expects one more check than there
        // are fact ticks; this holds only while no fact lands on that final tick.
        if (!ticks.contains(state.tick) && state.tick != m->truth.playback_ticks) return;
        ++checked;
        for (const forge::MatchPlayer& p : m->facts.players) {
          const tarvel::Entity* controller = state.entities.find(p.controller);
          ASSERT_NE(controller, nullptr);
          std::vector<Element> read;
          // The vector's own name reads as its element count; each element is then addressed by
          // appending ".i" to the name.
          auto n = vesk::vector_length(state, keys, *controller, list);
          ASSERT_TRUE(n) << n.error().to_string();
          for (uint64_t i = 0; i < *n; ++i) {
            const std::string element = list + "." + std::to_string(i);
            Element e;
            auto source = vesk::id(state, keys, *controller, element + ".m_SourceAbilityID");
            auto type = vesk::id(state, keys, *controller, element + ".m_eValType");
            auto value = vesk::required(state, keys, *controller, element + ".m_flValue");
            auto count =
                vesk::vector_length(state, keys, *controller, element + ".m_vecImbuedAbilities");
            // All four reads of an element must succeed; a missing field fails this visit rather
            // than giving a default.
            ASSERT_TRUE(source && type && value && count) << element;
            e = {*source, *type, *value, {}};
            for (uint64_t j = 0; j < *count; ++j) {
              auto a = vesk::id(state, keys, *controller,
                                element + ".m_vecImbuedAbilities." + std::to_string(j));
              ASSERT_TRUE(a);
              e.imbued.push_back(*a);
            }
            read.push_back(std::move(e));
          }
          // operator[] inserts an empty list for a hero without facts, so that controller must
          // read back zero entries.
          const std::vector<Element>& want = scripted[p.hero_id];
          if (read != want) {
            problems.push_back("tick " + std::to_string(state.tick) + " hero " +
                               std::to_string(p.hero_id) + ": read " + shown(read) + "scripted " +
                               shown(want));
          }
        }
      });
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(checked, static_cast<int32_t>(ticks.size()) + 1);
  // The streamed message is evaluated only when the expectation fails, so front() is called only
  // on a non-empty list, and it reports only the first mismatch.
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
