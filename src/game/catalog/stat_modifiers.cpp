/*
 * Turns the modifier_value_types map of abilities.json into a table from type id to a decoded stat
 * kind and sign. from_directory reads the file and passes the bytes to from_json_bytes. That
 * function decodes the one required member, lets repeated ids collapse, refuses an empty map, and
 * keeps only the ids whose names decode_stat_modifier_name recognises. lookup then answers each id
 * from that table.
 */
#include "game/catalog/stat_modifiers.hpp"

#include <array>

#include "game/io/read_file.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_view.hpp"

namespace vesk {

// A linear scan over the ten entries, matched by exact string equality, so a name that differs in
// case or whitespace decodes to nothing.
std::optional<DecodedStatModifierValue> decode_stat_modifier_name(std::string_view name) {
  struct Entry {
    std::string_view name;
    StatModifierKind kind;
    float sign;
  };
  // Each resist kind is reached by two names with opposite signs, so a reduction name gives the
  // same kind with sign -1.
  static constexpr Entry kEntries[] = {
      {"MODIFIER_VALUE_HEALTH_MAX", StatModifierKind::health_max, 1.0f},
      {"MODIFIER_VALUE_TECH_POWER", StatModifierKind::tech_power, 1.0f},
      {"MODIFIER_VALUE_FIRE_RATE", StatModifierKind::fire_rate, 1.0f},
      {"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE", StatModifierKind::weapon_damage_increase, 1.0f},
      {"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE", StatModifierKind::cooldown_reduction, 1.0f},
      {"MODIFIER_VALUE_AMMO_CLIP_SIZE", StatModifierKind::ammo_clip_size, 1.0f},
      {"MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST", StatModifierKind::bullet_resist, 1.0f},
      {"MODIFIER_VALUE_BULLET_AND_MELEE_RESIST_REDUCTION", StatModifierKind::bullet_resist, -1.0f},
      {"MODIFIER_VALUE_TECH_RESIST", StatModifierKind::tech_resist, 1.0f},
      {"MODIFIER_VALUE_TECH_RESIST_REDUCTION", StatModifierKind::tech_resist, -1.0f},
  };
  for (const Entry& e : kEntries) {
    if (e.name == name) return DecodedStatModifierValue{e.kind, e.sign};
  }
  return std::nullopt;
}

std::expected<StatModifierTypes, DataError> StatModifierTypes::from_directory(
    const std::filesystem::path& directory) {
  // A failed read becomes an Io error carrying the operating system's code, and no parsing is
  // attempted.
  auto bytes = catalog::read_whole_file(directory / "abilities.json");
  if (!bytes) return std::unexpected(DataError::io(bytes.error()));
  return from_json_bytes(*bytes);
}

std::expected<StatModifierTypes, DataError> StatModifierTypes::from_json_bytes(
    std::string_view bytes) {
  // Every JSON decode failure is wrapped into one Message error; the Json variant of DataError is
  // not produced here.
  auto fail = [](const support::JsonError& e) {
    return std::unexpected(DataError::message("abilities.json lacks modifier enum definitions: " +
                                              e.to_string() + "; use `vesk get VERSION --force`"));
  };
  using Entries = std::vector<std::pair<std::uint32_t, std::string>>;
  auto read = support::decode_document(
      bytes,
      [](const support::JsonSource& src,
         support::JsonValue& root) -> std::expected<Entries, support::JsonError> {
        static constexpr support::JsonField fields[] = {
            {"modifier_value_types", support::JsonPresence::required}};
        std::array<const support::JsonValue*, 1> f{};
        std::vector<std::pair<std::uint32_t, std::string>> entries;
        // Runs for the single declared field; the field index is ignored, and an error from
        // read_u32_string_map ends the decode.
        auto check = [&](std::size_t,
                         const support::JsonValue& v) -> std::expected<void, support::JsonError> {
          auto m = support::read_u32_string_map(src, v);
          if (!m) return std::unexpected(m.error());
          entries = std::move(*m);
          return {};
        };
        if (auto r = support::decode_struct(src, root, "ModifierEnumCatalog", fields, f, check);
            !r) {
          return std::unexpected(r.error());
        }
        return entries;
      });
  if (!read) return fail(read.error());
  Entries& entries = *read;
  std::unordered_map<std::uint32_t, std::string_view> names;
  // A later pair with the same id replaces the earlier name: entries (3,"A"),(3,"B") leave 3 ->
  // "B". The views point into entries, which outlives this map.
  for (const auto& [id, name] : entries) names.insert_or_assign(id, name);
  // Emptiness is checked before filtering, so a map whose names all fail to decode still succeeds,
  // with size() zero.
  if (names.empty()) {
    return std::unexpected(DataError::message(
        "abilities.json has no modifier enum definitions; use `vesk get VERSION --force`"));
  }
  StatModifierTypes types;
  for (const auto& [id, name] : names) {
    // Names outside the ten are dropped without an error.
    if (auto decoded = decode_stat_modifier_name(name)) types.types_.emplace(id, *decoded);
  }
  return types;
}

std::optional<DecodedStatModifierValue> StatModifierTypes::lookup(std::uint32_t id) const {
  auto it = types_.find(id);
  // An id that was never listed, or whose name did not decode, gives nullopt.
  if (it == types_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vesk
