/*
 * Reads one file into a string through POSIX calls, turning each system or allocation failure into
 * an error_code.
 */
#include "game/catalog/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace vesk::catalog {

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  // Closes the descriptor on every return path, including the error returns from inside the read
  // loop.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  std::string bytes;
  struct stat st{};
  try {
    // The size is only a hint: the loop below reads to the end either way.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0) {
        // A read interrupted by a signal is retried rather than reported.
        if (errno == EINTR) continue;
        return std::unexpected(std::error_code(errno, std::system_category()));
      }
      if (n == 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory maps to ENOMEM; a string that would grow past its max_size throws
    // length_error, which maps to EFBIG.
    return std::unexpected(std::error_code(ENOMEM, std::system_category()));
  } catch (const std::length_error&) {
    return std::unexpected(std::error_code(EFBIG, std::system_category()));
  }
  return bytes;
}

}  // namespace vesk::catalog
