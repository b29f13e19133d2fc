// Builds flattened-serializer definitions for tests by name instead of by symbol index.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarvel/entity/serializers.hpp"

namespace entity_test {

// Describes one field with plain strings. The optional names become symbols only when set, and the
// numeric options are copied into the definition unchanged.
struct FieldSpec {
  std::string type = "";
  std::string name = "";
  std::optional<std::string> nested = std::nullopt;
  std::optional<std::string> send_node = std::nullopt;
  std::optional<std::string> encoder = std::nullopt;
  std::optional<int32_t> bit_count = std::nullopt;
  std::optional<float> low = std::nullopt;
  std::optional<float> high = std::nullopt;
  std::optional<int32_t> flags = std::nullopt;
  bool polymorphic = false;
};

class Flattened {
 public:
  // Interns text with a linear search. An equal symbol already stored returns its index; otherwise
  // the text is appended, so equal names always share one index.
  int32_t symbol(const std::string& text) {
    for (size_t i = 0; i < def_.symbols.size(); ++i)
      if (def_.symbols[i] == text) return static_cast<int32_t>(i);
    def_.symbols.push_back(text);
    return static_cast<int32_t>(def_.symbols.size() - 1);
  }

  // Appends a field definition and returns its index, which is what serializer() expects in its
  // field list.
  int32_t field(const FieldSpec& defn) {
    tarvel::FlattenedFieldDefinition f;
    f.var_type_sym = symbol(defn.type);
    f.var_name_sym = symbol(defn.name);
    if (defn.nested) f.field_serializer_name_sym = symbol(*defn.nested);
    if (defn.send_node) f.send_node_sym = symbol(*defn.send_node);
    if (defn.encoder) f.var_encoder_sym = symbol(*defn.encoder);
    f.bit_count = defn.bit_count;
    f.low_value = defn.low;
    f.high_value = defn.high;
    f.encode_flags = defn.flags;
    f.polymorphic = defn.polymorphic;
    def_.fields.push_back(f);
    return static_cast<int32_t>(def_.fields.size() - 1);
  }

  // Returns *this so that serializers can be chained.
  Flattened& serializer(const std::string& name, std::vector<int32_t> fields) {
    def_.serializers.push_back({symbol(name), std::move(fields)});
    return *this;
  }

  // Gives mutable access so a test can edit the definition before installing it.
  tarvel::FlattenedSerializer& def() { return def_; }
  tarvel::Result<tarvel::SerializerContainer> install(
      const tarvel::DecoderProfile& profile = {}, const tarvel::DecodeLimits& limits = {}) const {
    return tarvel::install_serializers(def_, profile, limits);
  }

 private:
  tarvel::FlattenedSerializer def_;
};

// The game's decoder profile.
inline tarvel::DecoderProfile game_profile() {
  // The constants give the lengths of arrays named in field types, for example
  // int32[MAX_ABILITY_DRAFT_ABILITIES] gets 48 elements.
  tarvel::DecoderProfile p;
  p.array_length_constants = {{"MAX_ABILITY_DRAFT_ABILITIES", 48},
                              {"DOTA_ABILITY_DRAFT_HEROES_PER_GAME", 10}};
  p.pointer_types = {"CBodyComponentDCGBaseAnimating"};
  p.variable_array_types = {"m_SpeechBubbles", "DOTA_CombatLogQueryProgress"};
  p.char_as_u64 = true;
  p.qangle_pitch_yaw = true;
  p.qangle_precise_raw = true;
  return p;
}

}  // namespace entity_test
