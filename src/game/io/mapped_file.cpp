#include "game/io/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace vesk {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Closes the descriptor on every path out of open(); the map outlives it.
struct FdGuard {
  int fd;
  ~FdGuard() { ::close(fd); }
};

}  // namespace

std::expected<MappedFile, std::error_code> MappedFile::open(const std::string& path) {
  // Non-blocking, so that a FIFO named as a demo cannot stall the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(last_error());
  FdGuard guard{fd};

  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  // Opening a directory read-only succeeds on Linux; mapping it would fail with a less telling
  // error, so report what it is.
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()));
  if (st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > std::numeric_limits<size_t>::max()) {
    return std::unexpected(std::error_code(EFBIG, std::system_category()));
  }
  // Only a regular file has a length to map; a FIFO or device reads as no bytes.
  const auto size = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
  if (size == 0) return MappedFile();

  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return std::unexpected(last_error());
  return MappedFile(static_cast<const uint8_t*>(map), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace vesk
