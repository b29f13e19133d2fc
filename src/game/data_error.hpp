// DataError: the error of reading the game-data catalog directory.
//
// One of four variants, in this order, each with a fixed display text:
//   Io        "vesk-data IO error: {}" with the operating system's description
//             ("No such file or directory (os error 2)")
//   Json      "invalid vesk-data JSON: {}" with the JSON reader's message and,
//             when its line is known, " at line {} column {}"
//   Download  "could not download vesk-data: {}; use `vesk versions` and
//             `vesk get VERSION` to install catalogs" (never produced here:
//             catalogs are installed by the Python package)
//   Message   the text alone
// Plain values that own their payloads.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "support/json/json_value.hpp"
#include "support/variant_error.hpp"

namespace vesk {

enum class DataErrorKind : std::uint8_t { Io = 0, Json = 1, Download = 2, Message = 3 };

class DataError : public support::VariantError<DataError, DataErrorKind> {
 public:
  struct Io {
    std::error_code code;
  };
  struct Json {
    support::JsonError error;
  };
  struct Download {
    std::string message;
  };
  struct Message {
    std::string text;
  };
  using Payload = std::variant<Io, Json, Download, Message>;

  static DataError io(std::error_code code) { return DataError(Io{code}); }
  static DataError json(support::JsonError error) { return DataError(Json{std::move(error)}); }
  static DataError download(std::string message) { return DataError(Download{std::move(message)}); }
  static DataError message(std::string text) { return DataError(Message{std::move(text)}); }

  // kind() and get<T>() come from VariantError.
  const Payload& payload() const { return payload_; }

  std::string to_string() const;

 private:
  explicit DataError(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

}  // namespace vesk
