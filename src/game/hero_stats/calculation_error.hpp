// CalculationError: the error of catalog loading and stat calculation.
//
// One of four variants, in this order; none adds a prefix to the text it
// shows:
//   Data     a DataError             -> the DataError's text
//   Library  a vesk::Error           -> the Error's text
//   Io       an I/O error            -> "{description} (os error {n})"
//   Invalid  a message               -> the message exactly
// Every refusal of the stat rules, of HeroStat::from_str and of the stat
// catalog's own checks is Invalid.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "game/data_error.hpp"
#include "game/error.hpp"
#include "support/variant_error.hpp"

namespace vesk {

enum class CalculationErrorKind : std::uint8_t { Data = 0, Library = 1, Io = 2, Invalid = 3 };

class CalculationError : public support::VariantError<CalculationError, CalculationErrorKind> {
 public:
  struct Data {
    DataError error;
  };
  struct Library {
    Error error;
  };
  struct Io {
    std::error_code code;
  };
  struct Invalid {
    std::string message;
  };
  using Payload = std::variant<Data, Library, Io, Invalid>;

  static CalculationError data(DataError error) { return CalculationError(Data{std::move(error)}); }
  static CalculationError library(Error error) {
    return CalculationError(Library{std::move(error)});
  }
  static CalculationError io(std::error_code code) { return CalculationError(Io{code}); }
  static CalculationError invalid(std::string message) {
    return CalculationError(Invalid{std::move(message)});
  }

  // kind() and get<T>() come from VariantError.
  const Payload& payload() const { return payload_; }

  std::string to_string() const;

 private:
  explicit CalculationError(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

}  // namespace vesk
