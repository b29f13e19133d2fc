// ParserState: the whole decoded state of one run over a demo.
//
// Serializers, the class table, the string tables (with instance baselines) and the entities
// (with this tick's change lists), plus the tick interval, the current tick (-1 until a walk sets
// it) and the flags the signon sets. create() gives the initial value every preparation starts
// from: empty containers with fresh identity tokens, tick interval 1/30, tick -1.
//
// Copies are independent: serializers, fields, class names and identity tokens are immutable and
// shared (atomic reference counts), string-table entry data is immutable and shared, and the
// rest (entities and their values, slots, bindings, change lists) is copied; the field-path
// programs are not (a copy makes its own). So a session's copy of the prepared state costs no
// serializer work and never affects its source.
//
// clear_tick_changes() empties the per-tick lists (every table's changed entries, the touched
// entities, the entity changes), keeping their capacity; nothing else changes.
#pragma once

#include <cstdint>
#include <string_view>

#include "tarvel/entity/class_info.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/serializers.hpp"
#include "tarvel/entity/string_tables.hpp"

namespace tarvel {

struct ParserState {
  SerializerContainer serializers;
  ClassInfo class_info;
  StringTableContainer string_tables;
  EntityContainer entities;
  float tick_interval = 1.0f / 30.0f;
  int32_t tick = -1;
  bool serializers_installed = false;
  bool class_info_installed = false;

  static ParserState create() { return ParserState{}; }

  // The network name of a class id, "" when the class table has none; change records carry the
  // id only.
  std::string_view class_name(int64_t class_id) const {
    const ClassEntry* entry = class_info.find_by_id(class_id);
    return entry != nullptr ? std::string_view(*entry->network_name) : std::string_view();
  }
  ParserState clone() const { return *this; }

  void clear_tick_changes() {
    string_tables.clear_changes();
    entities.clear_tick_changes();
  }
};

}  // namespace tarvel
