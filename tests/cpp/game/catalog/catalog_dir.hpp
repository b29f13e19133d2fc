// Test helper: catalog directories written into the test output directory,
// as copies of a fixture directory with some files replaced or removed.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace vesk::testing {

inline std::filesystem::path fixture_dir(const std::string& name) {
  return std::filesystem::path(VESK_TEST_DATA_DIR) / name;
}

// Copies fixture `base` to a fresh directory `name` and applies `changes`:
// a file name mapped to its new text, or to nothing to remove the file.
inline std::filesystem::path variant_dir(
    const std::string& base, const std::string& name,
    const std::map<std::string, std::optional<std::string>>& changes) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(VESK_TEST_OUT_DIR) / "catalog" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(fixture_dir(base))) {
    fs::copy_file(entry.path(), dir / entry.path().filename());
  }
  for (const auto& [file, text] : changes) {
    fs::remove_all(dir / file);
    if (text) std::ofstream(dir / file, std::ios::binary) << *text;
  }
  return dir;
}

}  // namespace vesk::testing
