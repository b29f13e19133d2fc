// Builders of `Column`s: append rows (values or nulls), then `finish` with a
// name. A builder is single-use: `finish` moves its buffers into the column.
//
//   Int32Builder kills;
//   kills.push(3);
//   kills.push_null();
//   Column column = std::move(kills).finish("kills");
//
// String builders store text as valid UTF-8: a byte sequence that is not UTF-8
// is copied with each maximal invalid subpart replaced by U+FFFD, so no
// malformed text ever reaches the dataframe engine.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/frame/column.hpp"
#include "support/utf8.hpp"

namespace vesk::support {

// Bit-packed booleans, least significant bit first.
class BitBuilder {
 public:
  void push(bool bit) {
    if ((length_ & 7) == 0) bits_.push_back(0);
    if (bit) bits_.back() = static_cast<std::uint8_t>(bits_.back() | (1u << (length_ & 7)));
    ++length_;
  }
  void reserve(std::size_t bits) { bits_.reserve((bits + 7) / 8); }
  std::size_t size() const { return length_; }
  std::vector<std::uint8_t> take() && { return std::move(bits_); }

 private:
  std::vector<std::uint8_t> bits_;
  std::size_t length_ = 0;
};

// Validity bits and null count shared by every builder. Most columns never see a null, so the
// bits are only written from the first null on (the rows before it all valid).
class ValidityBuilder {
 public:
  void push(bool valid) {
    if (nulls_ == 0) {
      if (valid) {
        ++rows_;
        return;
      }
      start_bits();
    }
    bits_.push(valid);
    if (!valid) ++nulls_;
    ++rows_;
  }
  void reserve(std::size_t rows) {
    reserved_ = rows;
    if (nulls_ != 0) bits_.reserve(rows);
  }
  std::size_t size() const { return rows_; }
  std::size_t null_count() const { return nulls_; }
  // Null when no row is null, as `Column` expects.
  SharedVector<std::uint8_t> finish() &&;

 private:
  // Writes the bits of the rows so far, all valid.
  void start_bits();

  BitBuilder bits_;
  std::size_t rows_ = 0;
  std::size_t nulls_ = 0;
  std::size_t reserved_ = 0;
};

class BooleanBuilder {
 public:
  void reserve(std::size_t rows);
  void push(bool value);
  void push_null();
  void push(std::optional<bool> value) { value ? push(*value) : push_null(); }
  std::size_t size() const { return validity_.size(); }
  Column finish(std::string name) &&;

 private:
  ValidityBuilder validity_;
  BitBuilder values_;
};

template <class T>
class PrimitiveBuilder {
 public:
  void reserve(std::size_t rows) {
    validity_.reserve(rows);
    values_.reserve(rows);
  }
  void push(T value) {
    validity_.push(true);
    values_.push_back(value);
  }
  void push_null() {
    validity_.push(false);
    values_.push_back(T{});
  }
  void push(std::optional<T> value) { value ? push(*value) : push_null(); }
  std::size_t size() const { return values_.size(); }
  Column finish(std::string name) &&;

 private:
  ValidityBuilder validity_;
  std::vector<T> values_;
};

using Int32Builder = PrimitiveBuilder<std::int32_t>;
using Int64Builder = PrimitiveBuilder<std::int64_t>;
using UInt32Builder = PrimitiveBuilder<std::uint32_t>;
using UInt64Builder = PrimitiveBuilder<std::uint64_t>;
using Float32Builder = PrimitiveBuilder<float>;
using Float64Builder = PrimitiveBuilder<double>;

// Offsets and bytes of a run of texts, without validity; the string column
// and the string-list child both use it.
class TextBuffer {
 public:
  TextBuffer() : offsets_{0} {}
  void push(std::string_view text) {
    append_utf8_lossy(bytes_, text);
    offsets_.push_back(static_cast<std::int64_t>(bytes_.size()));
  }
  void reserve(std::size_t texts, std::size_t bytes) {
    offsets_.reserve(texts + 1);
    bytes_.reserve(bytes);
  }
  std::size_t size() const { return offsets_.size() - 1; }
  StringData finish() &&;

 private:
  std::vector<std::int64_t> offsets_;
  std::vector<char> bytes_;
};

class StringBuilder {
 public:
  // Room for `rows` texts of `bytes` bytes in all.
  void reserve(std::size_t rows, std::size_t bytes = 0) {
    validity_.reserve(rows);
    texts_.reserve(rows, bytes);
  }
  void push(std::string_view text) {
    validity_.push(true);
    texts_.push(text);
  }
  void push_null() {
    validity_.push(false);
    texts_.push({});
  }
  // Only an optional proper, so a literal or std::string picks the overload above.
  template <class Optional>
    requires std::same_as<std::remove_cvref_t<Optional>, std::optional<std::string_view>>
  void push(Optional&& text) {
    text ? push(*text) : push_null();
  }
  std::size_t size() const { return validity_.size(); }
  Column finish(std::string name) &&;

 private:
  ValidityBuilder validity_;
  TextBuffer texts_;
};

// Lists of UInt32 or Int64 items.
template <class T>
class ListBuilder {
 public:
  ListBuilder() : offsets_{0} {}
  void push(std::span<const T> items) {
    validity_.push(true);
    items_.insert(items_.end(), items.begin(), items.end());
    offsets_.push_back(static_cast<std::int64_t>(items_.size()));
  }
  void push_null() {
    validity_.push(false);
    offsets_.push_back(static_cast<std::int64_t>(items_.size()));
  }
  std::size_t size() const { return validity_.size(); }
  Column finish(std::string name) &&;

 private:
  ValidityBuilder validity_;
  std::vector<std::int64_t> offsets_;
  std::vector<T> items_;
};

using ListUInt32Builder = ListBuilder<std::uint32_t>;
using ListInt64Builder = ListBuilder<std::int64_t>;

class ListStringBuilder {
 public:
  ListStringBuilder() : offsets_{0} {}
  template <class Text>
  void push(std::span<const Text> items) {
    validity_.push(true);
    for (const auto& item : items) texts_.push(std::string_view(item));
    offsets_.push_back(static_cast<std::int64_t>(texts_.size()));
  }
  void push_null() {
    validity_.push(false);
    offsets_.push_back(static_cast<std::int64_t>(texts_.size()));
  }
  std::size_t size() const { return validity_.size(); }
  Column finish(std::string name) &&;

 private:
  ValidityBuilder validity_;
  std::vector<std::int64_t> offsets_;
  TextBuffer texts_;
};

}  // namespace vesk::support
