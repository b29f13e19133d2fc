// The JSON reader: text -> JsonValue.
//
// Accepts exactly one JSON value (RFC 8259 grammar) followed by nothing but
// white space (space, tab, line feed, carriage return). Strings must be valid
// UTF-8 and escapes must form valid code points. Containers nest at most
// kMaxJsonDepth levels. The first problem met ends the read with a JsonError
// whose position is where the reader stopped, e.g. "trailing characters at
// line 1 column 4", "EOF while parsing a value at line 1 column 0".
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/json_value.hpp"

namespace vesk::support {

inline constexpr std::size_t kMaxJsonDepth = 128;

std::expected<JsonValue, JsonError> parse_json(std::string_view text);

// The whole outcome of one read, for typed readers that must report the
// problem a streaming reader meets first (see decode_document in
// json_view.hpp): the tree as far as it was read -- containers cut short by
// the error are marked incomplete and hold what came before it -- and the
// syntax error, or trailing characters after a complete value.
struct JsonDocument {
  JsonValue root;
  // False when the error came before the first value began.
  bool has_root = false;
  std::optional<JsonError> error;
};

JsonDocument read_json_document(std::string_view text);

// A JsonError positioned after the first `offset` bytes of `text`: line from
// 1, column = bytes consumed on that line (0 right after a line feed).
JsonError json_error_at(std::string_view text, std::size_t offset, std::string message);

}  // namespace vesk::support
