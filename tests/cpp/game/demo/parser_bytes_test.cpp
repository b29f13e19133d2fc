/*
 * Checks how the demo parser holds its input. A moved-in vector is viewed in place, and a mapped
 * file's view equals the file byte for byte. An empty file maps to an empty view whose header read
 * then fails. Paths that cannot be mapped give I/O errors that carry the OS error number.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "game/demo/parser.hpp"

namespace vesk {
namespace {

// Creates the output directory and its parser subdirectory on each call, ignoring mkdir failures
// such as an existing directory, then returns the path inside it.
std::string out_path(const std::string& name) {
  const std::string dir = std::string(VESK_TEST_OUT_DIR) + "/parser";
  ::mkdir(VESK_TEST_OUT_DIR, 0755);
  ::mkdir(dir.c_str(), 0755);
  return dir + "/" + name;
}

// ASSERT failures return from this helper only, so the calling test goes on to map whatever was
// written.
void write(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
  ASSERT_EQ(std::fclose(f), 0);
}

TEST(ParserBytes, OwnedBufferIsViewedInPlace) {
  std::vector<uint8_t> bytes = {1, 2, 3};
  const uint8_t* address = bytes.data();
  Parser parser(std::move(bytes));
  EXPECT_EQ(parser.bytes().data(), address);
  EXPECT_EQ(parser.bytes().size(), 3u);
}

TEST(ParserBytes, MappedFileHasTheFileLength) {
  const std::string path = out_path("mapped.bin");
  // The explicit length of 12 keeps the embedded NUL byte that a plain C string would cut off.
  write(path, std::string("PBDEMS2\0tail", 12));
  auto parser = Parser::map_file(path);
  ASSERT_TRUE(parser.has_value()) << parser.error().to_string();
  const auto view = (*parser)->bytes();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), view.size()),
            std::string("PBDEMS2\0tail", 12));
}

TEST(ParserBytes, EmptyFileGivesAnEmptyView) {
  const std::string path = out_path("empty.bin");
  write(path, "");
  auto parser = Parser::map_file(path);
  ASSERT_TRUE(parser.has_value()) << parser.error().to_string();
  EXPECT_TRUE((*parser)->bytes().empty());
  EXPECT_EQ((*parser)->file_header().error().to_string(),
            "parse error: file too small for demo header");
}

TEST(ParserBytes, FilesThatCannotBeMappedAreIoErrors) {
  const struct {
    std::string path;
    int number;
  } cases[] = {
      {out_path("does-not-exist.dem"), ENOENT},
      {std::string(VESK_TEST_OUT_DIR), EISDIR},
  };
  for (const auto& c : cases) {
    auto parser = Parser::map_file(c.path);
    ASSERT_FALSE(parser.has_value()) << c.path;
    const auto* io = parser.error().get<Error::Io>();
    ASSERT_NE(io, nullptr) << parser.error().to_string();
    EXPECT_EQ(os_error_number(io->code), c.number) << c.path;
  }
}

}  // namespace
}  // namespace vesk
