/*
 * Tests read_whole_file, which returns a file's bytes or a std::error_code. It checks the byte
 * bound both from the reported size and while reading, and it refuses symlinked devices, FIFOs and
 * directories. A second test shows these refusals reaching CatalogNames' error text.
 */
#include "game/io/read_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/catalog/catalog_dir.hpp"
#include "game/catalog/catalog_names.hpp"

namespace vesk::catalog {
namespace {

namespace fs = std::filesystem;

fs::path scratch_dir(const std::string& name) {
  const fs::path dir = fs::path(VESK_TEST_OUT_DIR) / "read_file" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Shows a read as its byte count or as the error's message, so one string compares both outcomes.
std::string outcome(const std::expected<std::string, std::error_code>& read) {
  return read ? "bytes " + std::to_string(read->size()) : read.error().message();
}

// Built from the system's own messages for EFBIG and EISDIR, so the expected text matches the
// platform's wording.
const std::string kTooLarge = std::error_code(EFBIG, std::system_category()).message();
const std::string kIsDirectory = std::error_code(EISDIR, std::system_category()).message();

TEST(ReadWholeFile, BoundAndFileKinds) {
  const fs::path dir = scratch_dir("kinds");
  std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
  fs::create_symlink("/dev/zero", dir / "zero");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A sparse file one byte over the default bound: refused from its size, nothing read.
  std::ofstream(dir / "huge").close();
  // resize_file makes a sparse file, so a size one byte over the bound costs no disk space.
  fs::resize_file(dir / "huge", kMaxCatalogFileBytes + 1);

  struct Case {
    fs::path path;
    std::uint64_t max_bytes;
    std::string expected;
  };
  // Ten bytes pass under a bound of exactly 10 and fail under 9.
  const Case cases[] = {
      {dir / "ten", 10, "bytes 10"},
      {dir / "ten", 9, kTooLarge},
      // A /proc file reports size 0: the bound holds while reading.
      {"/proc/self/status", 16, kTooLarge},
      {dir / "huge", kMaxCatalogFileBytes, kTooLarge},
      {dir / "zero", kMaxCatalogFileBytes, "not a regular file"},
      // No writer: the open must not wait for one.
      {dir / "fifo", kMaxCatalogFileBytes, "not a regular file"},
      {dir, kMaxCatalogFileBytes, kIsDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(outcome(read_whole_file(c.path, c.max_bytes)), c.expected);
  }
}

TEST(ReadWholeFile, RefusalsReachTheCatalogErrorText) {
  // Passing {} removes the copied heroes.json, so a symlink to /dev/zero can replace it.
  const fs::path zero = testing::variant_dir("catalog_names", "names_zero", {{"heroes.json", {}}});
  fs::create_symlink("/dev/zero", zero / "heroes.json");
  auto names = CatalogNames::from_directory(zero);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().to_string(), "vesk-data IO error: not a regular file");

  const fs::path huge = testing::variant_dir("catalog_names", "names_huge", {{"heroes.json", ""}});
  fs::resize_file(huge / "heroes.json", kMaxCatalogFileBytes + 1);
  names = CatalogNames::from_directory(huge);
  ASSERT_FALSE(names);
  // The too-large refusal gains an "(os error N)" suffix, while "not a regular file" has none.
  EXPECT_EQ(names.error().to_string(),
            "vesk-data IO error: " + kTooLarge + " (os error " + std::to_string(EFBIG) + ")");
}

}  // namespace
}  // namespace vesk::catalog
