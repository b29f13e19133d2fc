// A small StatCatalog built from record texts, for tests of the hero-stat
// terms. Each record is a JSON object text; "definition_path" defaults to
// "{file}/{record_key}", "definition" to {} and "stat_changes" to [].
//
//   StatCatalog c = CatalogBuilder()
//       .hero(R"({"record_key":"hero_a","hero_id":1,"definition":{...}})")
//       .ability(R"({"record_key":"ability_x","ability_id":10})")
//       .generic_data(R"({"m_nItemPricePerTier":[0,500]})")
//       .build();
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/catalog/stat_catalog.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_writer.hpp"

namespace vesk_test {

// A JSON text parsed; a malformed text fails the test and gives null.
inline vesk::support::JsonValue json(std::string_view text) {
  auto parsed = vesk::support::parse_json(text);
  // A malformed text records a non-fatal failure showing the text, and the caller gets a default
  // JsonValue instead of a parsed one.
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? std::move(*parsed) : vesk::support::JsonValue();
}

// Builder calls only collect record texts and raw JSON fragments; nothing is parsed into a catalog
// until try_build or build, which may be called more than once.
class CatalogBuilder {
 public:
  CatalogBuilder& hero(std::string_view record) { return add(heroes_, "heroes", record); }
  CatalogBuilder& ability(std::string_view record) { return add(abilities_, "abilities", record); }
  CatalogBuilder& modifier(std::string_view record) { return add(modifiers_, "modifiers", record); }
  CatalogBuilder& misc(std::string_view record) { return add(misc_, "misc", record); }

  // The text is spliced verbatim into the misc catalog, so it must already be valid JSON; without
  // a call it stays null.
  CatalogBuilder& generic_data(std::string text) {
    generic_data_ = std::move(text);
    return *this;
  }
  CatalogBuilder& scaling_class_defaults(std::string text) {
    scaling_ = std::move(text);
    return *this;
  }
  // Pairs are kept in call order, and id_map later turns them into one JSON object.
  CatalogBuilder& value_type(std::uint32_t id, std::string name) {
    value_types_.emplace_back(id, std::move(name));
    return *this;
  }
  CatalogBuilder& state(std::uint32_t id, std::string name) {
    states_.emplace_back(id, std::move(name));
    return *this;
  }
  CatalogBuilder& engine_name(std::uint32_t id, std::string name) {
    engine_names_.emplace_back(id, std::move(name));
    return *this;
  }

  std::expected<vesk::StatCatalog, vesk::CalculationError> try_build() const {
    // Every one of the four catalogs starts with this same header before its records array.
    const std::string head = R"("client_version":"1","source_commit":"c","records":)";
    std::string abilities = R"({"catalog":"abilities",)" + head + list(abilities_) +
                            R"(,"scaling_class_defaults":)" + scaling_ +
                            R"(,"modifier_value_types":)" + id_map(value_types_) + "}";
    // The engine_modifier_names object is left open here, and the loop below fills its records
    // array.
    std::string modifiers = R"({"catalog":"modifiers",)" + head + list(modifiers_) +
                            R"(,"modifier_states":)" + id_map(states_) +
                            R"(,"engine_modifier_names":{"records":[)";
    for (std::size_t i = 0; i < engine_names_.size(); ++i) {
      // A comma goes before every entry except the first, so no entries give an empty array.
      if (i > 0) modifiers += ",";
      modifiers += R"({"modifier_id":)" + std::to_string(engine_names_[i].first) +
                   R"(,"modifier_name":)" + quoted(engine_names_[i].second) + "}";
    }
    // Closes the records array, the engine_modifier_names object and the modifiers catalog object.
    modifiers += "]}}";
    // Catalogs are passed in the order heroes, abilities, modifiers, misc; only abilities,
    // modifiers and misc carry the extra tables.
    return vesk::StatCatalog::from_json_bytes(
        R"({"catalog":"heroes",)" + head + list(heroes_) + "}", abilities, modifiers,
        R"({"catalog":"misc",)" + head + list(misc_) + R"(,"generic_data":)" + generic_data_ + "}");
  }

  vesk::StatCatalog build() const {
    auto catalog = try_build();
    EXPECT_TRUE(catalog.has_value()) << catalog.error().to_string();
    // On failure the test is marked failed with the catalog error text, and a default StatCatalog
    // is returned so the test can go on.
    return catalog ? std::move(*catalog) : vesk::StatCatalog{};
  }

 private:
  CatalogBuilder& add(std::vector<std::string>& file, std::string_view kind,
                      std::string_view record) {
    vesk::support::JsonValue value = json(record);
    const auto* key = value.find("record_key");
    EXPECT_TRUE(key != nullptr && key->is_string()) << record;
    // The default path needs a string record_key; for record_key "hero_a" added by hero() the path
    // becomes "heroes/hero_a".
    if (value.find("definition_path") == nullptr && key != nullptr && key->is_string()) {
      value.set("definition_path",
                vesk::support::JsonValue::string(std::string(kind) + "/" + key->as_string()));
    }
    if (value.find("definition") == nullptr) {
      value.set("definition", vesk::support::JsonValue::object({}));
    }
    if (value.find("stat_changes") == nullptr) {
      value.set("stat_changes", vesk::support::JsonValue::array({}));
    }
    // The record is stored as re-serialized text with its defaults filled in.
    file.push_back(vesk::support::to_json_text(value));
    return *this;
  }

  static std::string list(const std::vector<std::string>& records) {
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) out += (i > 0 ? "," : "") + records[i];
    return out + "]";
  }
  static std::string quoted(std::string_view s) {
    std::string out;
    vesk::support::append_json_string(out, s);
    return out;
  }
  static std::string id_map(const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
    // Ids become quoted object keys, so the pairs (3, "x") and (5, "y") give {"3":"x","5":"y"}.
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out += (i > 0 ? "," : "") + quoted(std::to_string(entries[i].first)) + ":" +
             quoted(entries[i].second);
    }
    return out + "}";
  }

  std::vector<std::string> heroes_;
  std::vector<std::string> abilities_;
  std::vector<std::string> modifiers_;
  std::vector<std::string> misc_;
  // Both fragments default to null, so a catalog built without them still has the keys.
  std::string generic_data_ = "null";
  std::string scaling_ = "null";
  std::vector<std::pair<std::uint32_t, std::string>> value_types_;
  std::vector<std::pair<std::uint32_t, std::string>> states_;
  std::vector<std::pair<std::uint32_t, std::string>> engine_names_;
};

}  // namespace vesk_test
