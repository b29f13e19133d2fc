/*
 * Checks that each Error factory gives the expected kind and exact display text. It also checks
 * how wrappers nest: command and packet-message errors hold an inner error and show its whole text
 * after their own prefix. The second test walks a two-level wrap down to its innermost cause
 * through root() and get<>, and checks that a copied Error points at the same cause.
 */
#include "tarvel/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace tarvel {
namespace {

// One table row: the error under test, the kind it must report and its full to_string text, which
// also labels a failing kind check.
struct DisplayCase {
  Error error;
  ErrorKind kind;
  std::string text;
};

TEST(Error, KindsAndTexts) {
  const auto io = std::make_error_code(std::errc::no_such_file_or_directory);
  // Optional fields print as None or Some(n). The packet-message bit offset 4294967296 is one past
  // the uint32 range and must still print in full.
  const std::vector<DisplayCase> cases = {
      {Error::io(io), ErrorKind::Io, "IO error: " + io.message()},
      {Error::invalid_magic({80, 66, 68, 69, 77, 83, 50, 1}), ErrorKind::InvalidMagic,
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [80, 66, 68, 69, 77, 83, "
       "50, 1])"},
      {Error::unexpected_eof(65, 3), ErrorKind::UnexpectedEof,
       "unexpected end of data: needed 65 bits, have 3"},
      {Error::decompression("corrupt data"), ErrorKind::Decompression,
       "decompression error: corrupt data"},
      {Error::limit_exceeded(67108864, 67108865, "encoded command body"), ErrorKind::LimitExceeded,
       "encoded command body exceeds decode limit: 67108865 > 67108864"},
      {Error::reserve(4096, "command body"), ErrorKind::Reserve,
       "could not reserve 4096 bytes for command body"},
      {Error::command(16, std::nullopt, std::nullopt, Error::unexpected_eof(8, 0)),
       ErrorKind::Command,
       "command at byte 16 (command None, tick None): unexpected end of data: needed 8 bits, have "
       "0"},
      {Error::command(100, 7, -1, Error::parse("x")), ErrorKind::Command,
       "command at byte 100 (command Some(7), tick Some(-1)): parse error: x"},
      {Error::packet_message(4294967296ull, 4294967295u, Error::parse("bad")),
       ErrorKind::PacketMessage,
       "packet message at bit 4294967296 (type Some(4294967295)): parse error: bad"},
      {Error::packet_message(0, std::nullopt, Error::unexpected_eof(1, 0)),
       ErrorKind::PacketMessage,
       "packet message at bit 0 (type None): unexpected end of data: needed 1 bits, have 0"},
      {Error::parse("field path has no parent component to increment"), ErrorKind::Parse,
       "parse error: field path has no parent component to increment"},
  };
  for (const auto& c : cases) {
    // Streaming the text into the kind check makes a failure show which row broke.
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.to_string(), c.text);
  }
}

TEST(Error, WrappersShowTheWholeInnerTextAndKeepTheCause) {
  const Error inner = Error::packet_message(
      12, 55, Error::limit_exceeded(67108864, 67108865, "inner packet message"));
  // The limit error sits under a packet message, which sits under a command, so the text has three
  // parts joined by ": ".
  const Error outer = Error::command(100, 7, 42, inner);
  EXPECT_EQ(outer.to_string(),
            "command at byte 100 (command Some(7), tick Some(42)): packet message at bit 12 (type "
            "Some(55)): inner packet message exceeds decode limit: 67108865 > 67108864");
  // get<> on the innermost error yields a pointer to its limit payload, which holds the offending
  // value and the label passed to the factory.
  const auto* limit = outer.root().get<Error::LimitExceeded>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->value, 67108865u);
  EXPECT_EQ(limit->what, "inner packet message");

  // Copies share the immutable cause and display the same.
  const Error copy = outer;
  EXPECT_EQ(copy.to_string(), outer.to_string());
  // Equal inner pointers show that copying an Error shares its wrapped cause rather than
  // duplicating it.
  EXPECT_EQ(copy.get<Error::Command>()->inner.get(), outer.get<Error::Command>()->inner.get());
}

}  // namespace
}  // namespace tarvel
