// ClassInfo: the table of network classes (id, network name, table name) of one demo.
//
// Built whole by the game adapter from the class-info command and replaced whole by the next
// one; each ClassInfo gets a new identity token (copies share it), so serializer bindings know
// when to rebuild. Lookups: entry by class id (by_id, directly indexed) and class id by network
// name (by_name). class_id_bits is the width of a class id in a packet-entity create: the bit
// length of the largest id, 1 when the largest id is 0 or there are no classes.
//
// from_entries expects what the adapter checks before calling it: ids not negative, within the
// network-class-id decode limit, unique, and unique names. (A negative id is left out of by_id,
// and on a repeated id or name the later entry wins, rather than failing.)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarvel/entity/identity_token.hpp"

namespace tarvel {

struct ClassEntry {
  int32_t class_id = 0;
  std::shared_ptr<const std::string> network_name;  // never null
  std::string table_name;
};

class ClassInfo {
 public:
  ClassInfo();  // no classes
  static ClassInfo from_entries(std::vector<ClassEntry> entries);

  const std::vector<ClassEntry>& entries() const { return entries_; }
  const std::vector<std::optional<uint32_t>>& by_id() const { return by_id_; }
  const std::unordered_map<std::string_view, int32_t>& by_name() const { return by_name_; }
  const IdentityToken& token() const { return token_; }
  uint32_t class_id_bits() const { return class_id_bits_; }

  // The entry of a class id, or nullptr.
  const ClassEntry* find_by_id(int64_t class_id) const;
  std::optional<int32_t> find_by_name(std::string_view network_name) const;

 private:
  std::vector<ClassEntry> entries_;
  std::vector<std::optional<uint32_t>> by_id_;
  std::unordered_map<std::string_view, int32_t> by_name_;  // views the entries' shared names
  IdentityToken token_;
  uint32_t class_id_bits_ = 1;
};

}  // namespace tarvel
