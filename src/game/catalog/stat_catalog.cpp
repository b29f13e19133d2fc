/*
 * Builds the stat catalog from four catalog files and answers modifier lookups on it.
 * from_directory only reads the bytes and stops at the first unreadable file. from_json_bytes
 * checks each file and requires one shared snapshot. It then indexes records by id, modifier
 * records by position and conditional modifiers by owning ability, and adds inferred evasion
 * changes. The lookup methods read these indexes, and the stored positions point into the modifier
 * records vector kept in parse order.
 */
#include "game/catalog/stat_catalog.hpp"

#include <array>

#include "game/catalog/catalog_file.hpp"
#include "game/catalog/catalog_number.hpp"
#include "game/io/read_file.hpp"
#include "support/try.hpp"

namespace vesk {

using support::JsonValue;

namespace {

std::unexpected<CalculationError> invalid(std::string message) {
  return std::unexpected(CalculationError::invalid(std::move(message)));
}

// A parse failure carries the parser's message plus advice to reinstall; a well-formed file of the
// wrong kind fails separately.
std::expected<CatalogFile, CalculationError> parse_file(std::string_view bytes,
                                                        std::string_view kind) {
  auto file = CatalogFile::parse(bytes);
  if (!file) {
    return invalid(std::string(kind) +
                   ".json lacks usable stat definitions: " + file.error().to_string() +
                   "; check `vesk versions` and install a catalog with `vesk get VERSION --force`");
  }
  if (file->catalog != kind) return invalid("expected " + std::string(kind) + " catalog");
  return std::move(*file);
}

// Whether some "/"-separated segment of `path` is `segment`.
bool has_segment(std::string_view path, std::string_view segment) {
  // For example, "a/b/c" has the segment "b" but "a/bc" does not, and an empty path matches only
  // an empty segment.
  for (;;) {
    std::size_t slash = path.find('/');
    if (path.substr(0, slash) == segment) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// The part of `path` after `owner` and "/", when `path` lies under `owner`.
std::optional<std::string_view> below(std::string_view path, std::string_view owner) {
  // For example, "x/y/z" below "x/y" gives "z", while "x/yz" and "x/y" itself are not below it.
  if (path.size() <= owner.size() || !path.starts_with(owner) || path[owner.size()] != '/') {
    return std::nullopt;
  }
  return path.substr(owner.size() + 1);
}

bool declares_evasion(const Record& record) {
  for (const JsonValue& change : record.stat_changes) {
    const JsonValue* name = change.find("property_name");
    if (name != nullptr && name->is_string() && name->as_string() == "EvasionPercent") return true;
  }
  return false;
}

JsonValue copy_or_null(const JsonValue* v) {
  return v != nullptr ? *v : JsonValue::null();
}

// Handles each ability whose EvasionPercent property lacks m_eProvidedPropertyType and whose
// evasion is declared neither in its own stat changes nor in any modifier with the same
// ability_id. For each such ability it appends a synthesized ability_property change. Each
// modifier has one ability_id, so only its own ability can add to it, and the hash order of
// abilities does not change the result.
void bind_undeclared_evasion(std::unordered_map<std::uint32_t, Record>& abilities,
                             std::vector<Record>& modifiers) {
  for (auto& [id, ability] : abilities) {
    const JsonValue* properties = ability.definition.find("m_mapAbilityProperties");
    const JsonValue* property =
        properties != nullptr ? properties->find("EvasionPercent") : nullptr;
    if (property == nullptr) continue;
    if (property->find("m_eProvidedPropertyType") != nullptr) continue;
    if (declares_evasion(ability)) continue;
    bool declared_by_modifier = false;
    for (const Record& m : modifiers) {
      if (m.ability_id == id && declares_evasion(m)) {
        declared_by_modifier = true;
        break;
      }
    }
    if (declared_by_modifier) continue;

    const JsonValue* raw = property->find("m_strValue");
    // A missing or unparseable m_strValue gives a null value, while raw_value keeps whatever was
    // there.
    std::optional<double> value = raw != nullptr ? catalog::number(*raw) : std::nullopt;
    JsonValue change = JsonValue::object({});
    change.insert("stat", JsonValue::string("MODIFIER_VALUE_BULLET_EVASION"));
    change.insert("property_name", JsonValue::string("EvasionPercent"));
    change.insert("kind", JsonValue::string("ability_property"));
    change.insert("value", value ? JsonValue::floating(*value) : JsonValue::null());
    change.insert("raw_value", copy_or_null(raw));
    change.insert("scaling", copy_or_null(property->find("m_subclassScaleFunction")));
    change.insert("usage_flags", JsonValue::string("ConditionallyApplied"));
    change.insert("definition_path", JsonValue::string(ability.definition_path +
                                                       "/m_mapAbilityProperties/EvasionPercent"));
    change.insert("modifier_keys", JsonValue::array({}));

    Record* target = nullptr;
    std::size_t eligible = 0;
    // Eligible modifiers belong to this ability, lie under its path outside any
    // m_AutoIntrinsicModifiers segment below it, and have no m_AutoCastDelayModifier segment
    // anywhere; target ends as the last one seen.
    for (Record& m : modifiers) {
      if (m.ability_id != id) continue;
      auto rest = below(m.definition_path, ability.definition_path);
      if (!rest || has_segment(*rest, "m_AutoIntrinsicModifiers") ||
          has_segment(m.definition_path, "m_AutoCastDelayModifier")) {
        continue;
      }
      target = &m;
      ++eligible;
    }
    // Only a single eligible modifier gets a copy, marked inferred_property. The copy is taken
    // before modifier_keys is filled, so it keeps an empty array while the ability's change lists
    // the modifier's record_key. With zero or several eligible modifiers, the change stays
    // unlinked.
    if (eligible == 1) {
      JsonValue inferred = change;
      inferred.set("kind", JsonValue::string("inferred_property"));
      target->stat_changes.push_back(std::move(inferred));
      std::vector<JsonValue> keys;
      keys.push_back(JsonValue::string(target->record_key));
      change.set("modifier_keys", JsonValue::array(std::move(keys)));
    }
    ability.stat_changes.push_back(std::move(change));
  }
}

}  // namespace

std::expected<StatCatalog, CalculationError> StatCatalog::from_directory(
    const std::filesystem::path& directory) {
  static constexpr std::array<const char*, 4> kFiles = {"heroes.json", "abilities.json",
                                                        "modifiers.json", "misc.json"};
  std::array<std::string, 4> bytes;
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    auto read = catalog::read_whole_file(directory / kFiles[i]);
    if (!read) return std::unexpected(CalculationError::io(read.error()));
    bytes[i] = std::move(*read);
  }
  return from_json_bytes(bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::expected<StatCatalog, CalculationError> StatCatalog::from_json_bytes(
    std::string_view heroes_bytes, std::string_view abilities_bytes,
    std::string_view modifiers_bytes, std::string_view misc_bytes) {
  auto heroes = parse_file(heroes_bytes, "heroes");
  VESK_TRY(heroes);
  auto abilities = parse_file(abilities_bytes, "abilities");
  VESK_TRY(abilities);
  auto modifiers = parse_file(modifiers_bytes, "modifiers");
  VESK_TRY(modifiers);
  auto misc = parse_file(misc_bytes, "misc");
  VESK_TRY(misc);

  // heroes.json is the reference: a differing client_version or source_commit in any other file
  // fails the call.
  for (const CatalogFile* other : {&*abilities, &*modifiers, &*misc}) {
    if (other->client_version != heroes->client_version ||
        other->source_commit != heroes->source_commit) {
      return invalid("catalogs belong to different snapshots");
    }
  }

  StatCatalog catalog;
  std::vector<Record>& records = modifiers->records;

  // Maps each modifier_id and qualified_modifier_id to the positions of the records carrying it. A
  // record whose two ids are equal, say both 7, is listed once under 7.
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (const auto& id : {records[i].modifier_id, records[i].qualified_modifier_id}) {
      if (!id) continue;
      auto& list = catalog.modifier_records[*id];
      // Positions arrive in ascending order, so a repeat can only be the last.
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }

  // The first name for an id is kept; a later different name turns it into none for good, so
  // modifier() then reports that id as unresolved.
  for (EngineModifierName& entry : modifiers->engine_modifier_names) {
    auto [it, inserted] =
        catalog.engine_modifier_names.try_emplace(entry.modifier_id, entry.modifier_name);
    if (!inserted && it->second && *it->second != entry.modifier_name) it->second.reset();
  }

  // Ability names are gathered before the next loop moves the records out and leaves ability_name
  // moved-from; a later record with the same name replaces the id.
  for (const Record& a : abilities->records) {
    if (a.ability_name && a.ability_id)
      catalog.ability_ids.insert_or_assign(*a.ability_name, *a.ability_id);
  }

  for (Record& a : abilities->records) {
    if (!a.ability_id) continue;
    std::uint32_t id = *a.ability_id;
    if (!catalog.abilities.try_emplace(id, std::move(a)).second) {
      return invalid("duplicate catalog ID");
    }
  }

  // Runs after abilities are indexed and before the modifier records move into the catalog, so the
  // inferred changes end up in the stored records.
  bind_undeclared_evasion(catalog.abilities, records);

  // An ability's conditional modifier is its single modifier under its path and outside its
  // intrinsic subtree. A second such modifier resets the entry to none, and it stays none. Unlike
  // the evasion target search, m_AutoCastDelayModifier paths count here.
  if (!records.empty() && !catalog.abilities.empty()) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Record& r = records[i];
      if (!r.ability_id) continue;
      auto owner = catalog.abilities.find(*r.ability_id);
      if (owner == catalog.abilities.end()) continue;
      auto rest = below(r.definition_path, owner->second.definition_path);
      if (!rest || has_segment(*rest, "m_AutoIntrinsicModifiers")) continue;
      auto [it, inserted] = catalog.conditional_modifiers.try_emplace(*r.ability_id, i);
      if (!inserted) it->second.reset();
    }
  }

  // data_version must be copied before client_version is moved out.
  catalog.data_version = heroes->client_version;
  catalog.snapshot_version = std::move(heroes->client_version);
  catalog.source_commit = std::move(heroes->source_commit);

  for (Record& h : heroes->records) {
    if (!h.hero_id) continue;
    std::int64_t id = *h.hero_id;
    if (!catalog.heroes.try_emplace(id, std::move(h)).second) {
      return invalid("duplicate catalog ID");
    }
  }

  // Forward map first (a later key replaces an earlier one), then inverted;
  // a name carried by several ids keeps the lowest id.
  std::unordered_map<std::uint32_t, std::string> states;
  for (auto& [id, name] : modifiers->modifier_states) states.insert_or_assign(id, std::move(name));
  // For example, states (3, stun), (5, stun) and (4, root) give stun mapped to 3 and root mapped
  // to 4.
  for (auto& [id, name] : states) {
    auto [it, inserted] = catalog.modifier_states.try_emplace(name, id);
    if (!inserted && id < it->second) it->second = id;
  }

  for (Record& m : misc->records) {
    if (!m.misc_id) continue;
    std::uint32_t id = *m.misc_id;
    if (!catalog.misc.try_emplace(id, std::move(m)).second) return invalid("duplicate catalog ID");
  }

  catalog.records = std::move(records);
  catalog.generic_data = std::move(misc->generic_data);
  catalog.scaling_class_defaults = std::move(abilities->scaling_class_defaults);
  for (auto& [id, name] : abilities->modifier_value_types) {
    catalog.modifier_value_types.insert_or_assign(id, std::move(name));
  }
  return catalog;
}

// An owner of none or 0 applies no filter, and candidates without ability_id pass any owner. For
// example, id 7 at records 2 (ability 10) and 9 (ability 11) gives record 9 for owner 11,
// ambiguous with no owner and no_owner for owner 12.
StatCatalog::ModifierMatch StatCatalog::match_modifier(std::uint32_t modifier_id,
                                                       std::optional<std::uint32_t> owner) const {
  auto entry = modifier_records.find(modifier_id);
  if (entry == modifier_records.end()) return {nullptr, ModifierMatch::unknown};
  bool has_owner = owner && *owner != 0;
  const Record* match = nullptr;
  for (std::size_t position : entry->second) {
    const Record& candidate = records[position];
    if (has_owner && candidate.ability_id && *candidate.ability_id != *owner) continue;
    if (match != nullptr) return {nullptr, ModifierMatch::ambiguous};
    match = &candidate;
  }
  if (match == nullptr) return {nullptr, ModifierMatch::no_owner};
  return {match, ModifierMatch::found};
}

std::expected<const Record*, CalculationError> StatCatalog::modifier(
    std::uint32_t modifier_id, std::optional<std::uint32_t> owner) const {
  const ModifierMatch match = match_modifier(modifier_id, owner);
  const std::string id = std::to_string(modifier_id);
  switch (match.outcome) {
    case ModifierMatch::found:
      return match.record;
    case ModifierMatch::unknown: {
      // The engine name is shown only when it is known and was never contradicted.
      auto named = engine_modifier_names.find(modifier_id);
      if (named != engine_modifier_names.end() && named->second) {
        return invalid("modifier ID " + id + " (" + *named->second + ") has no stat definition");
      }
      return invalid("unresolved modifier ID " + id);
    }
    case ModifierMatch::ambiguous:
      return invalid("ambiguous modifier ID " + id + "; an owner is required");
    case ModifierMatch::no_owner:
      break;
  }
  return invalid("modifier " + id + " has no matching owner");
}

// Returns null both for an ability with no conditional modifier and for one with several.
const Record* StatCatalog::conditional_modifier(std::uint32_t ability_id) const {
  auto it = conditional_modifiers.find(ability_id);
  if (it == conditional_modifiers.end() || !it->second) return nullptr;
  return &records[*it->second];
}

}  // namespace vesk
