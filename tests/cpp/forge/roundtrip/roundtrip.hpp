// Reading forge replays back through the parser and comparing them with the forge's truth,
// bit for bit: every tick's entities (dormant ones included, compared by
// vesk_test::expect_entities) and its change records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/forge_compare.hpp"
#include "game/demo/parser.hpp"
#include "truth.hpp"

namespace roundtrip {

inline std::string change_text(int kind, int32_t index, uint32_t serial, int32_t class_id,
                               const std::string& class_name) {
  static const char* const kNames[] = {"Created", "Updated", "Entered", "Left", "Deleted"};
  return std::string(kind >= 0 && kind < 5 ? kNames[kind] : "?") + " #" + std::to_string(index) +
         " serial " + std::to_string(serial) + " class " + std::to_string(class_id) + " " +
         class_name;
}

inline std::vector<std::string> read_changes(const tarvel::ParserState& state) {
  std::vector<std::string> out;
  for (const tarvel::EntityChange& c : state.entities.changes)
    out.push_back(change_text(static_cast<int>(c.kind), c.id.index, c.id.serial, c.class_id,
                              std::string(state.class_name(c.class_id))));
  return out;
}

// The changes a reader records in a tick: the packet's, then the full packet's. A reader
// that starts at the full packet had no entities before it, so nothing is deleted there.
inline std::vector<std::string> truth_changes(const forge::TruthTick& tick, bool started_here) {
  std::vector<std::string> out;
  auto add = [&](const forge::TruthChange& c) {
    out.push_back(
        change_text(static_cast<int>(c.kind), c.index, c.serial, c.class_id, c.class_name));
  };
  if (!started_here)
    for (const forge::TruthChange& c : tick.changes) add(c);
  for (const forge::TruthChange& c : tick.keyframe_changes)
    if (!started_here || c.kind != forge::ChangeKind::Deleted) add(c);
  return out;
}

// Walks the replay with the parser from `start` (a keyframe's offset, or none for the end
// of the signon) and compares every visited tick with the truth. Returns the visited ticks.
inline std::vector<int32_t> walk_and_compare(const vesk::Parser& parser, const forge::Truth& truth,
                                             std::optional<uint64_t> start) {
  std::map<int32_t, const forge::TruthTick*> by_tick;
  for (const forge::TruthTick& t : truth.ticks) by_tick[t.tick] = &t;
  forge::TruthCursor cursor(truth);
  std::vector<int32_t> visited;
  auto walked = parser.decode_segment(
      start, INT32_MAX, nullptr, [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) {
        SCOPED_TRACE("tick " + std::to_string(state.tick));
        const bool first = visited.empty();
        visited.push_back(state.tick);
        auto it = by_tick.find(state.tick);
        ASSERT_NE(it, by_tick.end());
        cursor.advance_to(state.tick);
        vesk_test::expect_entities(state, cursor.entities());
        EXPECT_EQ(read_changes(state), truth_changes(*it->second, first && start.has_value()));
      });
  EXPECT_TRUE(walked) << (walked ? "" : walked.error().to_string());
  return visited;
}

// The written ticks from `from` on.
inline std::vector<int32_t> ticks_from(const forge::Truth& truth, int32_t from) {
  std::vector<int32_t> out;
  for (const forge::TruthTick& t : truth.ticks)
    if (t.tick >= from) out.push_back(t.tick);
  return out;
}

}  // namespace roundtrip
