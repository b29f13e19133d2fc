// tarvel::Error: the demo engine's error value.
//
// Every failure of the engine is returned as an Error (through std::expected); nothing in the
// engine throws or aborts on file contents. An Error is one of nine kinds, numbered in this
// order: Io, InvalidMagic, UnexpectedEof, Decompression, LimitExceeded, Reserve, Command,
// PacketMessage, Parse. Each kind has a fixed display text (to_string()).
//
// Command and PacketMessage wrap another error and add where it happened (the command's
// absolute byte offset, kind and tick; the packet message's bit position and type). The wrapped
// error is immutable and shared, so copying an Error is cheap and it can move between threads.
//
// The `what` texts of LimitExceeded and Reserve must refer to static storage (string literals):
// they are held as views.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "support/variant_error.hpp"

namespace tarvel {

enum class ErrorKind : uint8_t {
  Io = 0,
  InvalidMagic = 1,
  UnexpectedEof = 2,
  Decompression = 3,
  LimitExceeded = 4,
  Reserve = 5,
  Command = 6,
  PacketMessage = 7,
  Parse = 8,
};

class Error : public vesk::support::VariantError<Error, ErrorKind> {
 public:
  struct Io {
    std::error_code code;
  };
  struct InvalidMagic {
    std::array<uint8_t, 8> found;
  };
  struct UnexpectedEof {
    uint64_t needed;     // bits
    uint64_t available;  // bits
  };
  struct Decompression {
    std::string message;
  };
  struct LimitExceeded {
    uint64_t limit;
    uint64_t value;
    std::string_view what;
  };
  struct Reserve {
    uint64_t bytes;
    std::string_view what;
  };
  struct Command {
    uint64_t offset;
    std::optional<int32_t> kind;
    std::optional<int32_t> tick;
    std::shared_ptr<const Error> inner;
  };
  struct PacketMessage {
    uint64_t bit;
    std::optional<uint32_t> type;
    std::shared_ptr<const Error> inner;
  };
  struct Parse {
    std::string message;
  };

  using Payload = std::variant<Io, InvalidMagic, UnexpectedEof, Decompression, LimitExceeded,
                               Reserve, Command, PacketMessage, Parse>;

  static Error io(std::error_code code) { return Error(Io{code}); }
  static Error invalid_magic(std::array<uint8_t, 8> found) { return Error(InvalidMagic{found}); }
  static Error unexpected_eof(uint64_t needed, uint64_t available) {
    return Error(UnexpectedEof{needed, available});
  }
  static Error decompression(std::string message) {
    return Error(Decompression{std::move(message)});
  }
  static Error limit_exceeded(uint64_t limit, uint64_t value, std::string_view what) {
    return Error(LimitExceeded{limit, value, what});
  }
  static Error reserve(uint64_t bytes, std::string_view what) {
    return Error(Reserve{bytes, what});
  }
  static Error command(uint64_t offset, std::optional<int32_t> kind, std::optional<int32_t> tick,
                       Error inner);
  static Error packet_message(uint64_t bit, std::optional<uint32_t> type, Error inner);
  static Error parse(std::string message) { return Error(Parse{std::move(message)}); }

  // kind() and get<T>() (the payload of one kind, or nullptr) come from VariantError.
  const Payload& payload() const { return payload_; }

  // The innermost error: follows Command and PacketMessage wrappers down to the cause.
  const Error& root() const;

  // The display text of the error, wrappers included.
  std::string to_string() const;

 private:
  explicit Error(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

// The display text of one payload, as to_string() shows an error holding it. The game library's
// error holds the same magic, end-of-data, decompression and parse payloads and shows them
// through this, so the two texts cannot drift apart.
std::string payload_text(const Error::Payload& payload);

template <class T>
using Result = std::expected<T, Error>;

}  // namespace tarvel
