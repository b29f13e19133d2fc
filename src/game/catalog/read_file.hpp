// Whole-file reads for the catalog readers: the bytes of one file, or the
// operating system's error (a directory in a file's place fails with EISDIR).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vesk::catalog {

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace vesk::catalog
