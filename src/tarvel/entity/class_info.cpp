/*
 * Builds a class table's id and name lookups in one pass over its entries, and answers lookups
 * from them. The name map keys view the strings the entries' shared names own.
 */
#include "tarvel/entity/class_info.hpp"

#include <algorithm>
#include <bit>

namespace tarvel {

ClassInfo::ClassInfo() : token_(new_identity_token()) {}

ClassInfo ClassInfo::from_entries(std::vector<ClassEntry> entries) {
  ClassInfo info;
  info.entries_ = std::move(entries);
  int32_t largest = -1;
  for (const ClassEntry& e : info.entries_) largest = std::max(largest, e.class_id);
  // With no entries, or only negative ids, largest stays -1 and by_id_ stays empty, so every id
  // lookup misses.
  if (largest >= 0) info.by_id_.resize(static_cast<size_t>(largest) + 1);
  info.by_name_.reserve(info.entries_.size());
  for (size_t i = 0; i < info.entries_.size(); ++i) {
    ClassEntry& e = info.entries_[i];
    if (!e.network_name) e.network_name = std::make_shared<const std::string>();
    if (e.class_id >= 0) info.by_id_[static_cast<size_t>(e.class_id)] = static_cast<uint32_t>(i);
    info.by_name_[*e.network_name] = e.class_id;
  }
  // A largest id of 5 gives bit_width(5) = 3 bits, and 8 gives 4.
  info.class_id_bits_ =
      largest <= 0 ? 1 : static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(largest)));
  return info;
}

const ClassEntry* ClassInfo::find_by_id(int64_t class_id) const {
  // A negative id, one past the table, or a gap between ids yields nullptr.
  if (class_id < 0 || static_cast<uint64_t>(class_id) >= by_id_.size()) return nullptr;
  const std::optional<uint32_t>& slot = by_id_[static_cast<size_t>(class_id)];
  return slot ? &entries_[*slot] : nullptr;
}

std::optional<int32_t> ClassInfo::find_by_name(std::string_view network_name) const {
  const auto it = by_name_.find(network_name);
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tarvel
