// Typed, nullable, immutable columns: the tables the binding layer hands to the
// dataframe engine.
//
// A `Column` is a name, a length, an optional validity bitmap and the values of
// one of eleven types. Its buffers are immutable and held by reference-counted
// pointers, so copying a `Column` is shallow: the copy shares every buffer with
// the original, and the buffers live until the last column (or exported Arrow
// array) that refers to them is gone. Reference counts are atomic, so buffers
// may be released from any thread.
//
// The in-memory layout is that of Arrow, so the Arrow export shares the buffers
// instead of copying them:
//   - validity and boolean values are bit-packed, least significant bit first;
//     a column without nulls has no validity buffer;
//   - fixed-width values are a contiguous array with one slot per row (a null
//     row's slot holds 0);
//   - strings are 64-bit offsets (length + 1 entries, first 0) into one byte
//     buffer, always valid UTF-8 (builders replace invalid sequences);
//   - lists are 64-bit offsets into a child of non-null items.
// The one layout Arrow wants that differs, the views of a string column, is
// derived on the column's first export and kept with the column's buffers
// (`ExportCache`), so that every later export shares it.
//
// Columns are built with the builders in column_builder.hpp; select, sort and
// concat live in column_ops.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk::support {

enum class ColumnType : std::uint8_t {
  Boolean,
  Int32,
  Int64,
  UInt32,
  UInt64,
  Float32,
  Float64,
  String,
  ListUInt32,
  ListInt64,
  ListString,
};

std::string_view column_type_name(ColumnType type);

template <class T>
using SharedVector = std::shared_ptr<const std::vector<T>>;

// Bit `i` of a bit-packed buffer.
inline bool get_bit(std::span<const std::uint8_t> bits, std::size_t i) {
  return (bits[i >> 3] >> (i & 7)) & 1;
}

// Bit-packed booleans; `bits` holds at least ceil(length / 8) bytes.
struct BoolData {
  SharedVector<std::uint8_t> bits;
};

// One slot per row.
template <class T>
struct PrimitiveData {
  using value_type = T;
  SharedVector<T> values;
};

// What an exporter derives from immutable buffers, built once and shared by
// every later export and by every copy of the data that holds the cache. The
// exporter alone knows the value's type; `key` names the form it was built in.
struct ExportCache {
  std::mutex mutex;
  std::size_t key = 0;
  std::shared_ptr<const void> value;
};

// UTF-8 texts; row i is bytes[offsets[i], offsets[i + 1]).
struct StringData {
  SharedVector<std::int64_t> offsets;
  SharedVector<char> bytes;
  // Each new set of texts starts with its own empty cache; copies share it.
  std::shared_ptr<ExportCache> export_cache = std::make_shared<ExportCache>();

  std::string_view at(std::size_t i) const {
    const auto begin = static_cast<std::size_t>((*offsets)[i]);
    const auto end = static_cast<std::size_t>((*offsets)[i + 1]);
    return {bytes->data() + begin, end - begin};
  }
};

// Row i holds items [offsets[i], offsets[i + 1]) of the non-null child.
template <class Items>
struct ListData {
  SharedVector<std::int64_t> offsets;
  Items items;
};

using ColumnData =
    std::variant<BoolData, PrimitiveData<std::int32_t>, PrimitiveData<std::int64_t>,
                 PrimitiveData<std::uint32_t>, PrimitiveData<std::uint64_t>, PrimitiveData<float>,
                 PrimitiveData<double>, StringData, ListData<PrimitiveData<std::uint32_t>>,
                 ListData<PrimitiveData<std::int64_t>>, ListData<StringData>>;

class Column {
 public:
  // `validity` is null when no row is null; otherwise it has a bit per row and
  // `null_count` zero bits. The builders establish these invariants.
  Column(std::string name, std::size_t length, SharedVector<std::uint8_t> validity,
         std::size_t null_count, ColumnData data)
      : name_(std::move(name)),
        length_(length),
        validity_(std::move(validity)),
        null_count_(null_count),
        data_(std::move(data)) {}

  const std::string& name() const { return name_; }
  std::size_t size() const { return length_; }
  std::size_t null_count() const { return null_count_; }
  ColumnType type() const { return static_cast<ColumnType>(data_.index()); }
  const SharedVector<std::uint8_t>& validity() const { return validity_; }
  const ColumnData& data() const { return data_; }

  bool is_null(std::size_t row) const {
    return validity_ != nullptr && !get_bit(*validity_, row);
  }

  // The same buffers under another name.
  Column renamed(std::string name) const {
    Column copy = *this;
    copy.name_ = std::move(name);
    return copy;
  }

  // Typed views; the caller names the type the column holds.
  bool bool_at(std::size_t row) const { return get_bit(*std::get<BoolData>(data_).bits, row); }
  template <class T>
  std::span<const T> values() const {
    return *std::get<PrimitiveData<T>>(data_).values;
  }
  std::string_view string_at(std::size_t row) const {
    return std::get<StringData>(data_).at(row);
  }
  template <class T>
  std::span<const T> list_at(std::size_t row) const {
    const auto& list = std::get<ListData<PrimitiveData<T>>>(data_);
    const auto begin = static_cast<std::size_t>((*list.offsets)[row]);
    const auto end = static_cast<std::size_t>((*list.offsets)[row + 1]);
    return std::span<const T>(*list.items.values).subspan(begin, end - begin);
  }
  std::vector<std::string_view> string_list_at(std::size_t row) const;

 private:
  std::string name_;
  std::size_t length_;
  SharedVector<std::uint8_t> validity_;
  std::size_t null_count_;
  ColumnData data_;
};

}  // namespace vesk::support
