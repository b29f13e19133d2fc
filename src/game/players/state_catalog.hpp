// StateCatalog: the names of the modifier-state numbers, read from the catalog file
// modifiers.json, and StateError, the error of the player-state reader.
//
// modifiers.json, as read here: one JSON object with the members
//   "catalog"          string, required, must be "modifiers"
//   "client_version"   string, required
//   "source_commit"    string, required
//   "modifier_states"  object, optional (absent reads as empty): keys are decimal numbers in the
//                      unsigned 32-bit range, values full names such as
//                      "MODIFIER_STATE_STAMINA_REGEN_PAUSED"
// (other members ignored), or an array of these four values in that order, the last one
// optional. A syntax error, a repeated member, a wrong type or a bad key is a JSON error, the
// first one in reading order being reported (a wrong type before a later syntax error), as
// with the other catalog files; a number given twice in "modifier_states" keeps its later name.
//
// Each full name must be "MODIFIER_STATE_" followed by a non-empty rest of "A"-"Z", "0"-"9" and
// "_", the rest being neither "INVALID" nor "COUNT"; the catalog maps the number to that rest,
// held once as a shared immutable string. Failures, first found first reported (members are
// checked in ascending number order):
//   wrong catalog or no states  StateError::Message "modifiers.json has no state mapping; ..."
//   malformed name              StateError::Message "invalid modifier state name: {full name}"
//   rest already seen           StateError::Message "duplicate modifier state name: {full name}"
//
// StateError texts: Data -> the DataError's text; Io -> the system's description alone;
// Json -> "{} at line {} column {}" (the description alone when the line is 0);
// Library -> the vesk::Error's text; Message -> the text alone.
//
// A catalog is read-only once built and may be shared between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <variant>

#include "game/data_error.hpp"
#include "game/error.hpp"
#include "support/json/json_value.hpp"
#include "support/variant_error.hpp"

namespace vesk {

enum class StateErrorKind : std::uint8_t { Data = 0, Io = 1, Json = 2, Library = 3, Message = 4 };

class StateError : public support::VariantError<StateError, StateErrorKind> {
 public:
  struct Data {
    DataError error;
  };
  struct Io {
    std::error_code code;
  };
  struct Json {
    support::JsonError error;
  };
  struct Library {
    Error error;
  };
  struct Message {
    std::string text;
  };
  using Payload = std::variant<Data, Io, Json, Library, Message>;

  static StateError data(DataError error) { return StateError(Data{std::move(error)}); }
  static StateError io(std::error_code code) { return StateError(Io{code}); }
  static StateError json(support::JsonError error) { return StateError(Json{std::move(error)}); }
  static StateError library(Error error) { return StateError(Library{std::move(error)}); }
  static StateError message(std::string text) { return StateError(Message{std::move(text)}); }

  // kind() and get<T>() come from VariantError.
  const Payload& payload() const { return payload_; }

  std::string to_string() const;

 private:
  explicit StateError(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

// A state name, shared by every decoded mask and row that names it.
using StateName = std::shared_ptr<const std::string>;

struct StateCatalog {
  std::string client_version;
  std::string source_commit;
  std::unordered_map<std::uint32_t, StateName> states;

  static std::expected<StateCatalog, StateError> from_json_bytes(std::string_view bytes);
  // modifiers.json of `directory`; a failed read is StateError::Io.
  static std::expected<StateCatalog, StateError> from_directory(
      const std::filesystem::path& directory);
};

}  // namespace vesk
