/*
 * Reads modifiers.json into a StateCatalog that maps state numbers to short names. from_directory
 * reads the file and hands its bytes to from_json_bytes. That function first decodes the document
 * through a callback that checks each member as it is met. It then folds the listed pairs into an
 * ordered map, checks the catalog tag and non-emptiness, and validates each name's rest and
 * uniqueness in ascending number order.
 */
#include "game/players/state_catalog.hpp"

#include <array>
#include <map>
#include <span>
#include <vector>

#include "game/io/read_file.hpp"
#include "support/json/json_view.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

constexpr std::string_view kPrefix = "MODIFIER_STATE_";

// Used both for a catalog member other than "modifiers" and for an empty state mapping.
constexpr std::string_view kNoMapping =
    "modifiers.json has no state mapping; use `vesk versions` and `vesk get VERSION` to install "
    "a catalog that includes modifier states (use --force to replace a local copy)";

// The short name of a well-formed full name, or nothing.
std::optional<std::string_view> state_suffix(std::string_view full) {
  // "MODIFIER_STATE_STAMINA_REGEN_PAUSED" yields "STAMINA_REGEN_PAUSED"; a lowercase rest such as
  // "MODIFIER_STATE_stun" yields nothing.
  if (!full.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = full.substr(kPrefix.size());
  if (rest.empty() || rest == "INVALID" || rest == "COUNT") return std::nullopt;
  for (const char c : rest) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return std::nullopt;
  }
  return rest;
}

}  // namespace

std::string StateError::to_string() const {
  return std::visit(UnprefixedText{}, payload_);
}

std::expected<StateCatalog, StateError> StateCatalog::from_json_bytes(std::string_view bytes) {
  struct Members {
    std::array<std::string, 3> texts;
    std::vector<std::pair<std::uint32_t, std::string>> listed;
  };
  // Field indices matter: 0 to 2 are strings stored in texts in this order, and index 3 is the
  // states map, which is how check tells the two apart.
  static constexpr std::array<support::JsonField, 4> kFields{{
      {"catalog", support::JsonPresence::required},
      {"client_version", support::JsonPresence::required},
      {"source_commit", support::JsonPresence::required},
      {"modifier_states", support::JsonPresence::defaulted},
  }};
  // Values are checked as they are met, and a syntax error later in the file comes after them,
  // so the first problem in the file is the one reported, as with the other catalog files.
  auto members = support::decode_document(
      bytes,
      [](const support::JsonSource& src,
         support::JsonValue& root) -> std::expected<Members, support::JsonError> {
        Members m;
        std::array<const support::JsonValue*, 4> found{};
        const auto check =
            [&](std::size_t field,
                const support::JsonValue& value) -> std::expected<void, support::JsonError> {
          if (field < m.texts.size()) {
            auto text = support::read_string(src, value);
            VESK_TRY(text);
            m.texts[field] = text->get();
            return {};
          }
          auto map = support::read_u32_string_map(src, value);
          VESK_TRY(map);
          m.listed = std::move(*map);
          return {};
        };
        VESK_TRY(support::decode_struct(src, root, "File", kFields, found, check));
        return m;
      });
  if (!members) return std::unexpected(StateError::json(std::move(members.error())));
  auto& [texts, listed] = *members;

  // A number listed twice keeps its later name, as a map reader would.
  std::map<std::uint32_t, std::string> by_number;
  for (auto& [number, name] : listed) by_number.insert_or_assign(number, std::move(name));

  // texts[0] holds the "catalog" member.
  if (texts[0] != "modifiers" || by_number.empty()) {
    return std::unexpected(StateError::message(std::string(kNoMapping)));
  }

  StateCatalog catalog;
  catalog.client_version = std::move(texts[1]);
  catalog.source_commit = std::move(texts[2]);
  catalog.states.reserve(by_number.size());
  // The keys are views into the shared strings themselves; moving a shared_ptr into states leaves
  // its string in place, so the views stay valid for the loop.
  std::unordered_map<std::string_view, StateName> seen;
  // The std::map iterates in ascending number order, which decides which error is found first.
  for (const auto& [number, full] : by_number) {
    const auto suffix = state_suffix(full);
    if (!suffix)
      return std::unexpected(StateError::message("invalid modifier state name: " + full));
    if (seen.contains(*suffix)) {
      return std::unexpected(StateError::message("duplicate modifier state name: " + full));
    }
    auto name = std::make_shared<const std::string>(*suffix);
    seen.emplace(*name, name);
    catalog.states.emplace(number, std::move(name));
  }
  return catalog;
}

std::expected<StateCatalog, StateError> StateCatalog::from_directory(
    const std::filesystem::path& directory) {
  auto bytes = catalog::read_whole_file(directory / "modifiers.json");
  // Only a failed read becomes StateError::Io; parse problems surface from from_json_bytes.
  if (!bytes) return std::unexpected(StateError::io(bytes.error()));
  return from_json_bytes(*bytes);
}

}  // namespace vesk
