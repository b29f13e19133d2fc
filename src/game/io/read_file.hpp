// Whole-file reads for the catalog readers: the bytes of one file, or an error code.
//
// Catalog files are untrusted paths in a user-supplied directory, so the read refuses what
// could hang the process or exhaust its memory:
//   - a directory fails with EISDIR;
//   - any other file that is not a regular one (a FIFO, a device such as /dev/zero) fails with
//     ReadFileError::not_regular_file, "not a regular file"; opening a FIFO does not wait for a
//     writer;
//   - a file of more than `max_bytes` bytes fails with EFBIG, told from its size or, where the
//     size says nothing (files in /proc report 0), while reading.
// Other failures are the operating system's error codes. Catalog files are a few MB, far below
// the default bound.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vesk::catalog {

inline constexpr std::uint64_t kMaxCatalogFileBytes = std::uint64_t{256} << 20;

// Refusals of the reader itself, outside the operating system's error numbers.
enum class ReadFileError { not_regular_file = 1 };
const std::error_category& read_file_category();

std::expected<std::string, std::error_code> read_whole_file(
    const std::filesystem::path& path, std::uint64_t max_bytes = kMaxCatalogFileBytes);

}  // namespace vesk::catalog
