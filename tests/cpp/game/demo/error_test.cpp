/*
 * Checks the display text of each kind of library Error and catalog DataError through one case
 * table each, plus the IO text for a code that has no OS error number.
 */
#include "game/error.hpp"

#include "game/data_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace vesk {
namespace {

TEST(LibraryError, DisplayTexts) {
  // The OS message is taken at run time, so the expected text matches the platform's.
  const std::string enoent = std::strerror(ENOENT);
  const struct {
    Error error;
    std::string text;
  } cases[] = {
      // Engine errors keep the engine's own text, wrappers included, with no prefix.
      {Error(tarvel::Error::unexpected_eof(80, 24)),
       "unexpected end of data: needed 80 bits, have 24"},
      {Error(tarvel::Error::command(100, 7, -1,
                                    tarvel::Error::limit_exceeded(8, 9, "encoded command body"))),
       "command at byte 100 (command Some(7), tick Some(-1)): encoded command body exceeds decode "
       "limit: 9 > 8"},
      {Error::io(std::error_code(ENOENT, std::system_category())),
       "IO error: " + enoent + " (os error " + std::to_string(ENOENT) + ")"},
      {Error::invalid_magic({'P', 'B', 'D', 'E', 'M', 'S', '2', 1}),
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [80, 66, 68, 69, 77, "
       "83, 50, 1])"},
      {Error::unexpected_eof(16, 3), "unexpected end of data: needed 16 bits, have 3"},
      {Error(proto::ProtoDecodeError::invalid_tag_value()),
       "protobuf decode error: failed to decode Protobuf message: invalid tag value: 0"},
      {Error::decompression("corrupt input"), "decompression error: corrupt input"},
      {Error::unknown_command(99), "unknown command type: 99"},
      {Error::parse("x"), "parse error: x"},
  };
  // Each error must print exactly its text, prefix and wrappers included.
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(LibraryError, IoTextWithoutErrorNumber) {
  // A code from a category without POSIX numbers shows its message alone.
  const std::error_code code = std::make_error_code(std::io_errc::stream);
  // os_error_number gives 0 for such a code, and io_error_text then leaves out the "(os error N)"
  // part that the IO cases show.
  EXPECT_EQ(os_error_number(code), 0);
  EXPECT_EQ(io_error_text(code), code.message());
}

TEST(CatalogError, DisplayTexts) {
  const std::string enoent = std::strerror(ENOENT);
  const struct {
    DataError error;
    std::string text;
  } cases[] = {
      {DataError::io(std::error_code(ENOENT, std::system_category())),
       "vesk-data IO error: " + enoent + " (os error " + std::to_string(ENOENT) + ")"},
      {DataError::json({"expected value", 3, 7}),
       "invalid vesk-data JSON: expected value at line 3 column 7"},
      // Without a known line the reader's description stands alone.
      {DataError::json({"expected value", 0, 7}), "invalid vesk-data JSON: expected value"},
      {DataError::download("offline"),
       "could not download vesk-data: offline; use `vesk versions` and `vesk get VERSION` to "
       "install catalogs"},
      {DataError::message("abc"), "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

}  // namespace
}  // namespace vesk
