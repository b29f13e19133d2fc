// MappedFile: a read-only memory map of a whole file.
//
// open() maps the file with PROT_READ and MAP_PRIVATE; bytes() is a view of exactly the file's
// length, which stays at the same address for the object's life. An empty file is not mapped
// (the system refuses zero-length maps); its view is empty. Directories and other files that
// cannot be mapped fail with the operating system's error code (a directory reports EISDIR).
//
// The map is released by the destructor. MappedFile is move-only; a moved-from object holds an
// empty view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <system_error>

namespace vesk {

class MappedFile {
 public:
  static std::expected<MappedFile, std::error_code> open(const std::string& path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void release();

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vesk
