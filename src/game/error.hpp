// vesk::Error: the error of every operation of the game library that reads a demo.
//
// One of eight variants, numbered in this order: Engine, Io, InvalidMagic, UnexpectedEof,
// Protobuf, Decompression, UnknownCommand, Parse. Each has a fixed display text (to_string()):
//
//   Engine          the engine error's own text, unchanged and without a prefix
//   Io              "IO error: {}" with io_error_text() of the code
//   InvalidMagic    "invalid demo file: magic bytes mismatch (expected PBDEMS2\0, got [..])", the
//                   eight bytes as decimal numbers; "\0" is a backslash and a zero, not a NUL
//   UnexpectedEof   "unexpected end of data: needed {} bits, have {}"
//   Protobuf        "protobuf decode error: {}" with the decoder's own text
//   Decompression   "decompression error: {}"
//   UnknownCommand  "unknown command type: {}"
//   Parse           "parse error: {}"
//
// An engine failure travels unchanged inside Engine: the game library adds no context of its
// own. Ends of data found by the game library are the engine's end-of-data error inside Engine,
// so nothing in the library builds UnexpectedEof or UnknownCommand; they exist for callers that
// convert every variant (the binding layer).
//
// Errors are plain values that own their payloads; they can be copied, moved between threads and
// shared read-only. tarvel::Error and ProtoDecodeError convert implicitly (to Engine and
// Protobuf), so engine and decoder results can be returned straight through std::unexpected.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <variant>

#include "proto/decode_error.hpp"
#include "support/variant_error.hpp"
#include "tarvel/error.hpp"

namespace vesk {

enum class ErrorKind : uint8_t {
  Engine = 0,
  Io = 1,
  InvalidMagic = 2,
  UnexpectedEof = 3,
  Protobuf = 4,
  Decompression = 5,
  UnknownCommand = 6,
  Parse = 7,
};

// The text of an operating-system I/O error: "{description} (os error {number})" when the code
// carries an error number (system or generic category), else the code's own message.
std::string io_error_text(std::error_code code);

// The POSIX error number of a code, or 0 when its category carries none.
int os_error_number(std::error_code code);

// Visitor for the error types whose texts add no prefix of their own (StateError,
// CalculationError): a wrapped error shows its own text, an I/O code its io_error_text(), a
// message itself.
struct UnprefixedText {
  template <class Alternative>
  std::string operator()(const Alternative& e) const {
    if constexpr (requires { e.error.to_string(); }) {
      return e.error.to_string();
    } else if constexpr (requires { e.code; }) {
      return io_error_text(e.code);
    } else if constexpr (requires { e.text; }) {
      return e.text;
    } else {
      return e.message;
    }
  }
};

class Error : public support::VariantError<Error, ErrorKind> {
 public:
  struct Engine {
    tarvel::Error error;
  };
  struct Io {
    std::error_code code;
  };
  // The payloads shared with the engine, shown with the engine's texts.
  using InvalidMagic = tarvel::Error::InvalidMagic;
  using UnexpectedEof = tarvel::Error::UnexpectedEof;
  struct Protobuf {
    proto::ProtoDecodeError error;
  };
  using Decompression = tarvel::Error::Decompression;
  struct UnknownCommand {
    uint32_t kind;
  };
  using Parse = tarvel::Error::Parse;

  using Payload = std::variant<Engine, Io, InvalidMagic, UnexpectedEof, Protobuf, Decompression,
                               UnknownCommand, Parse>;

  // Implicit on purpose: engine and decoder failures pass straight through std::unexpected.
  Error(tarvel::Error error) : payload_(Engine{std::move(error)}) {}
  Error(proto::ProtoDecodeError error) : payload_(Protobuf{std::move(error)}) {}

  static Error io(std::error_code code) { return Error(Io{code}); }
  static Error invalid_magic(std::array<uint8_t, 8> found) { return Error(InvalidMagic{found}); }
  static Error unexpected_eof(uint64_t needed, uint64_t available) {
    return Error(UnexpectedEof{needed, available});
  }
  static Error decompression(std::string message) {
    return Error(Decompression{std::move(message)});
  }
  static Error unknown_command(uint32_t kind) { return Error(UnknownCommand{kind}); }
  static Error parse(std::string message) { return Error(Parse{std::move(message)}); }

  // kind() and get<T>() (the payload of one variant, or nullptr) come from VariantError.
  const Payload& payload() const { return payload_; }

  std::string to_string() const;

 private:
  explicit Error(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

template <class T>
using Result = std::expected<T, Error>;

// An engine failure as the error side of a Result, for engine calls whose results are not
// returned straight through.
inline std::unexpected<Error> engine_error(tarvel::Error error) {
  return std::unexpected(Error(std::move(error)));
}

}  // namespace vesk
