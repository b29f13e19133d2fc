#include "game/io/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace vesk::catalog {

namespace {

class ReadFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "vesk catalog file"; }
  std::string message(int value) const override {
    return value == static_cast<int>(ReadFileError::not_regular_file) ? "not a regular file"
                                                                      : "unknown error";
  }
};

std::error_code system_error(int number) {
  return {number, std::system_category()};
}

}  // namespace

const std::error_category& read_file_category() {
  static const ReadFileCategory category;
  return category;
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes) {
  // Non-blocking so that opening a FIFO does not wait for a writer; the kind check below
  // refuses it before anything is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_error(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(system_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(system_error(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(
        std::error_code(static_cast<int>(ReadFileError::not_regular_file), read_file_category()));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return std::unexpected(system_error(EFBIG));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(system_error(errno));
  }

  std::string bytes;
  try {
    // The size is only a hint (it may change, and /proc files report 0): the loop reads to the
    // end and enforces the bound itself.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      // One byte past the bound is enough to know the file is too large.
      const std::uint64_t room = max_bytes - bytes.size();
      const std::size_t want =
          room < sizeof chunk ? static_cast<std::size_t>(room) + 1 : sizeof chunk;
      const ssize_t n = ::read(fd, chunk, want);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(system_error(errno));
      }
      if (n == 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
      if (bytes.size() > max_bytes) return std::unexpected(system_error(EFBIG));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(system_error(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(system_error(EFBIG));
  }
  return bytes;
}

}  // namespace vesk::catalog
