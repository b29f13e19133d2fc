#include "support/frame/column_ops.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "support/frame/column_builder.hpp"
#include "support/try.hpp"

namespace vesk::support {

namespace {

// Returns the whole pages inside [data, data + bytes) to the system; the bytes there read as zero
// afterwards. The memory stays allocated, so its owner frees it as usual.
void release_pages(const void* data, std::size_t bytes) {
#if defined(__linux__)
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || bytes < page) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + bytes) / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

// Appends source[begin, end) to `out` a stretch at a time. When `owned` (nothing else can read
// the source), the pages of each stretch are handed back once copied: a part being stacked is
// then never held twice, however many parts are stacked at once.
template <class T>
void append_releasing(std::vector<T>& out, const std::vector<T>& source, std::size_t begin,
                      std::size_t end, bool owned) {
  constexpr std::size_t kStretch = (std::size_t{2} << 20) / sizeof(T);
  for (std::size_t at = begin; at < end;) {
    const std::size_t next = std::min(end, at + kStretch);
    out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(at),
               source.begin() + static_cast<std::ptrdiff_t>(next));
    if (owned) release_pages(source.data() + at, (next - at) * sizeof(T));
    at = next;
  }
}

// Non-const objects, as the builders make them (see extendable).
template <class T>
SharedVector<T> share(std::vector<T>&& values) {
  return std::make_shared<std::vector<T>>(std::move(values));
}

// The first part's buffer, to be extended in place by the other parts' items, when nothing but
// `first` holds it, it holds exactly `used` items and it has room for `total`: the first part's
// rows are then neither copied nor paged in again. Buffers are made as non-const objects
// (share), so changing one that nobody else can see is allowed.
template <class T>
std::vector<T>* extendable(const SharedVector<T>& first, std::size_t used, std::size_t total) {
  if (first.use_count() != 1 || first->size() != used || first->capacity() < total) return nullptr;
  return const_cast<std::vector<T>*>(first.get());
}

// The parts of a fixed-width column stacked onto the first part's values in place (see
// extendable); none when they cannot be.
std::optional<Column> stack_onto_first(std::vector<Column>& parts, std::size_t rows) {
  return std::visit(
      [&](const auto& first_data) -> std::optional<Column> {
        using Data = std::decay_t<decltype(first_data)>;
        if constexpr (requires { typename Data::value_type; }) {
          using T = typename Data::value_type;
          std::vector<T>* const base = extendable(first_data.values, parts.front().size(), rows);
          if (base == nullptr) return std::nullopt;
          // Held here and by the first part, which is released below.
          SharedVector<T> values = first_data.values;
          bool any_nulls = false;
          for (const Column& part : parts) any_nulls = any_nulls || part.null_count() != 0;
          ValidityBuilder bits;
          if (any_nulls) bits.reserve(rows);
          std::string name = parts.front().name();
          for (std::size_t k = 0; k < parts.size(); ++k) {
            Column& part = parts[k];
            if (any_nulls) {
              for (std::size_t i = 0; i < part.size(); ++i) bits.push(!part.is_null(i));
            }
            if (k > 0) {
              const SharedVector<T>& more = std::get<Data>(part.data()).values;
              append_releasing(*base, *more, 0, more->size(), more.use_count() == 1);
            }
            part = Column({}, 0, nullptr, 0, BoolData{});
          }
          const std::size_t nulls = bits.null_count();
          SharedVector<std::uint8_t> validity = any_nulls ? std::move(bits).finish() : nullptr;
          return Column(std::move(name), rows, std::move(validity), nulls, Data{std::move(values)});
        } else {
          return std::nullopt;
        }
      },
      parts.front().data());
}

// Appends row ranges of source buffers of one kind into new buffers.
template <class Data>
struct Gather;

template <>
struct Gather<BoolData> {
  BitBuilder bits;
  std::size_t planned = 0;
  void plan(const BoolData&, std::size_t begin, std::size_t end) { planned += end - begin; }
  void reserve() { bits.reserve(planned); }
  void append(const BoolData& source, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) bits.push(get_bit(*source.bits, i));
  }
  BoolData finish() && { return BoolData{share(std::move(bits).take())}; }
};

template <class T>
struct Gather<PrimitiveData<T>> {
  std::vector<T> values;
  std::size_t planned = 0;
  void plan(const PrimitiveData<T>&, std::size_t begin, std::size_t end) { planned += end - begin; }
  void reserve() { values.reserve(planned); }
  void append(const PrimitiveData<T>& source, std::size_t begin, std::size_t end) {
    values.insert(values.end(), source.values->begin() + static_cast<std::ptrdiff_t>(begin),
                  source.values->begin() + static_cast<std::ptrdiff_t>(end));
  }
  PrimitiveData<T> finish() && { return PrimitiveData<T>{share(std::move(values))}; }
};

// Offsets of rows [begin, end) of `source`, rebased onto `out.back()`.
void append_offsets(std::vector<std::int64_t>& out, const std::vector<std::int64_t>& source,
                    std::size_t begin, std::size_t end) {
  const std::int64_t shift = out.back() - source[begin];
  for (std::size_t i = begin + 1; i <= end; ++i) out.push_back(source[i] + shift);
}

// append_offsets over all `rows` rows of `source`, handing its pages back as append_releasing
// does; each stretch's first entry, which the next stretch rebases from, is kept.
void append_offsets_releasing(std::vector<std::int64_t>& out,
                              const std::vector<std::int64_t>& source, std::size_t rows,
                              bool owned) {
  constexpr std::size_t kStretch = (std::size_t{2} << 20) / sizeof(std::int64_t);
  for (std::size_t at = 0; at < rows;) {
    const std::size_t next = std::min(rows, at + kStretch);
    append_offsets(out, source, at, next);
    if (owned) release_pages(source.data() + at, (next - at) * sizeof(std::int64_t));
    at = next;
  }
}

template <>
struct Gather<StringData> {
  std::vector<std::int64_t> offsets{0};
  std::vector<char> bytes;
  std::size_t planned_rows = 0;
  std::size_t planned_bytes = 0;
  void plan(const StringData& source, std::size_t begin, std::size_t end) {
    planned_rows += end - begin;
    planned_bytes += static_cast<std::size_t>((*source.offsets)[end] - (*source.offsets)[begin]);
  }
  void reserve() {
    offsets.reserve(planned_rows + 1);
    bytes.reserve(planned_bytes);
  }
  void append(const StringData& source, std::size_t begin, std::size_t end) {
    const auto& from = *source.offsets;
    bytes.insert(bytes.end(), source.bytes->begin() + from[begin],
                 source.bytes->begin() + from[end]);
    append_offsets(offsets, from, begin, end);
  }
  StringData finish() && { return StringData{share(std::move(offsets)), share(std::move(bytes))}; }
};

template <class Items>
struct Gather<ListData<Items>> {
  std::vector<std::int64_t> offsets{0};
  Gather<Items> items;
  std::size_t planned = 0;
  void plan(const ListData<Items>& source, std::size_t begin, std::size_t end) {
    planned += end - begin;
    items.plan(source.items, static_cast<std::size_t>((*source.offsets)[begin]),
               static_cast<std::size_t>((*source.offsets)[end]));
  }
  void reserve() {
    offsets.reserve(planned + 1);
    items.reserve();
  }
  void append(const ListData<Items>& source, std::size_t begin, std::size_t end) {
    const auto& from = *source.offsets;
    items.append(source.items, static_cast<std::size_t>(from[begin]),
                 static_cast<std::size_t>(from[end]));
    append_offsets(offsets, from, begin, end);
  }
  ListData<Items> finish() && {
    return ListData<Items>{share(std::move(offsets)), std::move(items).finish()};
  }
};

struct Range {
  const Column* column;
  std::size_t begin;
  std::size_t end;
};

// A column of `first`'s type and name holding the given row ranges; every
// range's column has `first`'s type. `copied(i)` runs once range i is copied, so a caller that
// owns the parts can release each one as soon as it is no longer needed.
template <class Copied>
Column gather(const Column& first, std::span<const Range> ranges, Copied&& copied) {
  std::size_t rows = 0;
  bool any_nulls = false;
  for (const Range& range : ranges) {
    rows += range.end - range.begin;
    any_nulls = any_nulls || range.column->null_count() != 0;
  }
  std::string name = first.name();
  ValidityBuilder bits;
  if (any_nulls) bits.reserve(rows);
  ColumnData data = std::visit(
      [&](const auto& first_data) -> ColumnData {
        using Data = std::decay_t<decltype(first_data)>;
        Gather<Data> out;
        // Sized once up front: growing by doubling would copy the rows again and, for a
        // large stack, hold the old and the new buffer at once.
        for (const Range& range : ranges) {
          out.plan(std::get<Data>(range.column->data()), range.begin, range.end);
        }
        out.reserve();
        for (std::size_t r = 0; r < ranges.size(); ++r) {
          const Range& range = ranges[r];
          if (any_nulls) {
            for (std::size_t i = range.begin; i < range.end; ++i) {
              bits.push(!range.column->is_null(i));
            }
          }
          out.append(std::get<Data>(range.column->data()), range.begin, range.end);
          copied(r);
        }
        return std::move(out).finish();
      },
      first.data());
  const std::size_t nulls = bits.null_count();
  SharedVector<std::uint8_t> validity = any_nulls ? std::move(bits).finish() : nullptr;
  return Column(std::move(name), rows, std::move(validity), nulls, std::move(data));
}

Column gather(const Column& first, std::span<const Range> ranges) {
  return gather(first, ranges, [](std::size_t) {});
}

std::optional<ColumnError> concat_mismatch(std::span<const Column> parts) {
  if (parts.empty()) return ColumnError{"concat needs at least one column"};
  for (const Column& part : parts) {
    if (part.type() != parts.front().type()) {
      return ColumnError{"cannot concat column '" + parts.front().name() + "' of type " +
                         std::string(column_type_name(parts.front().type())) + " with column '" +
                         part.name() + "' of type " + std::string(column_type_name(part.type()))};
    }
  }
  return std::nullopt;
}

std::vector<Range> whole_columns(std::span<const Column> parts) {
  std::vector<Range> ranges;
  ranges.reserve(parts.size());
  for (const Column& part : parts) ranges.push_back(Range{&part, 0, part.size()});
  return ranges;
}

// Three-way comparison of two rows of one key column, nulls first.
using RowCompare = std::function<int(std::size_t, std::size_t)>;

template <class T>
int compare_values(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    const bool a_nan = std::isnan(a);
    const bool b_nan = std::isnan(b);
    if (a_nan || b_nan) return static_cast<int>(a_nan) - static_cast<int>(b_nan);
  }
  return a < b ? -1 : (b < a ? 1 : 0);
}

std::expected<RowCompare, ColumnError> row_compare(const Column& key) {
  const Column* column = &key;
  RowCompare values;
  switch (key.type()) {
    case ColumnType::Boolean:
      values = [column](std::size_t a, std::size_t b) {
        return compare_values<int>(column->bool_at(a), column->bool_at(b));
      };
      break;
    case ColumnType::String:
      values = [column](std::size_t a, std::size_t b) {
        const int order = column->string_at(a).compare(column->string_at(b));
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
      };
      break;
    case ColumnType::ListUInt32:
    case ColumnType::ListInt64:
    case ColumnType::ListString:
      return std::unexpected(ColumnError{"cannot sort by list column '" + key.name() + "'"});
    default:
      values = std::visit(
          [column](const auto& data) -> RowCompare {
            using Data = std::decay_t<decltype(data)>;
            if constexpr (requires { data.values->data(); }) {
              using T = typename Data::value_type;
              return [column](std::size_t a, std::size_t b) {
                const auto v = column->values<T>();
                return compare_values<T>(v[a], v[b]);
              };
            } else {
              return nullptr;
            }
          },
          key.data());
  }
  if (key.null_count() == 0) return values;
  return [column, values = std::move(values)](std::size_t a, std::size_t b) {
    const bool a_null = column->is_null(a);
    const bool b_null = column->is_null(b);
    if (a_null || b_null) return static_cast<int>(b_null) - static_cast<int>(a_null);
    return values(a, b);
  };
}

}  // namespace

std::expected<Column, ColumnError> select(const Column& column, std::span<const std::size_t> rows) {
  std::vector<Range> ranges;
  ranges.reserve(rows.size());
  for (const std::size_t row : rows) {
    if (row >= column.size()) {
      return std::unexpected(ColumnError{"row " + std::to_string(row) +
                                         " out of range for column '" + column.name() +
                                         "' of length " + std::to_string(column.size())});
    }
    ranges.push_back(Range{&column, row, row + 1});
  }
  return gather(column, ranges);
}

std::expected<std::vector<std::size_t>, ColumnError> sort_order(std::span<const Column> keys) {
  if (keys.empty()) return std::unexpected(ColumnError{"sort needs at least one key column"});
  const std::size_t rows = keys.front().size();
  std::vector<RowCompare> compares;
  for (const Column& key : keys) {
    if (key.size() != rows) {
      return std::unexpected(ColumnError{"sort key '" + key.name() + "' has " +
                                         std::to_string(key.size()) + " rows, expected " +
                                         std::to_string(rows)});
    }
    auto compare = row_compare(key);
    VESK_TRY(compare);
    compares.push_back(std::move(*compare));
  }
  std::vector<std::size_t> order(rows);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Ties broken by row number make the sort stable (std::stable_sort trips a
  // deprecation warning in libstdc++ 12 under clang).
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (const RowCompare& compare : compares) {
      const int result = compare(a, b);
      if (result != 0) return result < 0;
    }
    return a < b;
  });
  return order;
}

std::expected<Column, ColumnError> concat(std::span<const Column> parts) {
  if (auto mismatch = concat_mismatch(parts)) return std::unexpected(std::move(*mismatch));
  return gather(parts.front(), whole_columns(parts));
}

std::expected<Column, ColumnError> concat(std::vector<Column>&& parts) {
  std::vector<Column> taken = std::move(parts);
  parts.clear();
  auto stack = ColumnStack::of(std::move(taken));
  VESK_TRY(stack);
  for (std::size_t piece = 0; piece < stack->pieces(); ++piece) stack->run(piece);
  return std::move(*stack).finish();
}

// A string column's parts, taken apart so that its offsets and its bytes can be stacked at
// once and each buffer released on its own.
struct ColumnStack::Texts {
  struct Part {
    std::size_t rows = 0;
    std::size_t nulls = 0;
    SharedVector<std::uint8_t> validity;
    SharedVector<std::int64_t> offsets;
    SharedVector<char> bytes;
    std::size_t bytes_begin = 0;
    std::size_t bytes_end = 0;
  };
  std::vector<Part> parts;
  std::size_t total_bytes = 0;
  bool any_nulls = false;
  SharedVector<std::int64_t> offsets;
  SharedVector<char> bytes;
  SharedVector<std::uint8_t> validity;
  std::size_t nulls = 0;
};

std::expected<ColumnStack, ColumnError> ColumnStack::of(std::vector<Column>&& parts) {
  if (auto mismatch = concat_mismatch(parts)) return std::unexpected(std::move(*mismatch));
  ColumnStack stack;
  stack.name_ = parts.front().name();
  for (const Column& part : parts) stack.rows_ += part.size();
  if (parts.front().type() != ColumnType::String) {
    stack.parts_ = std::move(parts);
    return stack;
  }
  auto texts = std::make_shared<Texts>();
  texts->parts.reserve(parts.size());
  for (Column& part : parts) {
    const auto& data = std::get<StringData>(part.data());
    Texts::Part& p = texts->parts.emplace_back();
    p.rows = part.size();
    p.nulls = part.null_count();
    p.validity = part.validity();
    p.offsets = data.offsets;
    p.bytes = data.bytes;
    p.bytes_begin = static_cast<std::size_t>(data.offsets->front());
    p.bytes_end = static_cast<std::size_t>((*data.offsets)[p.rows]);
    texts->total_bytes += p.bytes_end - p.bytes_begin;
    texts->any_nulls = texts->any_nulls || p.nulls != 0;
    part = Column({}, 0, nullptr, 0, BoolData{});
  }
  parts.clear();
  stack.texts_ = std::move(texts);
  return stack;
}

std::size_t ColumnStack::piece_bytes(std::size_t piece) const {
  if (texts_) {
    return piece == 0 ? (rows_ + 1) * sizeof(std::int64_t) : texts_->total_bytes;
  }
  std::size_t bytes = 0;
  for (const Column& part : parts_) {
    bytes += std::visit(
        [&](const auto& data) -> std::size_t {
          using Data = std::decay_t<decltype(data)>;
          if constexpr (std::is_same_v<Data, BoolData>) {
            return data.bits->size();
          } else if constexpr (requires { data.values; }) {
            return data.values->size() * sizeof(typename Data::value_type);
          } else {
            // Lists: their offsets; the items come on top.
            return data.offsets->size() * sizeof(std::int64_t);
          }
        },
        part.data());
  }
  return bytes;
}

void ColumnStack::run(std::size_t piece) {
  if (!texts_) {
    joined_ = stack_onto_first(parts_, rows_);
    if (!joined_) {
      joined_ = gather(parts_.front(), whole_columns(parts_), [&](std::size_t copied) {
        parts_[copied] = Column({}, 0, nullptr, 0, BoolData{});
      });
    }
    parts_.clear();
    return;
  }
  Texts& t = *texts_;
  // Onto the first part's buffers when they allow it (see extendable); its offsets then must
  // start at 0, so that they stay valid with its bytes first in line.
  Texts::Part& first = t.parts.front();
  if (piece == 0) {
    std::vector<std::int64_t>* base =
        first.bytes_begin == 0 ? extendable(first.offsets, first.rows + 1, rows_ + 1) : nullptr;
    if (base != nullptr) {
      t.offsets = first.offsets;
    } else {
      auto fresh = std::make_shared<std::vector<std::int64_t>>();
      fresh->reserve(rows_ + 1);
      fresh->push_back(0);
      base = fresh.get();
      t.offsets = std::move(fresh);
    }
    ValidityBuilder bits;
    if (t.any_nulls) bits.reserve(rows_);
    for (Texts::Part& part : t.parts) {
      if (part.offsets != t.offsets) {
        append_offsets_releasing(*base, *part.offsets, part.rows, part.offsets.use_count() == 1);
      }
      if (t.any_nulls) {
        for (std::size_t i = 0; i < part.rows; ++i) {
          bits.push(part.validity == nullptr || get_bit(*part.validity, i));
        }
      }
      part.offsets.reset();
      part.validity.reset();
    }
    t.nulls = bits.null_count();
    t.validity = t.any_nulls ? std::move(bits).finish() : nullptr;
    return;
  }
  std::vector<char>* base =
      first.bytes_begin == 0 ? extendable(first.bytes, first.bytes_end, t.total_bytes) : nullptr;
  if (base != nullptr) {
    t.bytes = first.bytes;
  } else {
    auto fresh = std::make_shared<std::vector<char>>();
    fresh->reserve(t.total_bytes);
    base = fresh.get();
    t.bytes = std::move(fresh);
  }
  for (Texts::Part& part : t.parts) {
    if (part.bytes != t.bytes) {
      append_releasing(*base, *part.bytes, part.bytes_begin, part.bytes_end,
                       part.bytes.use_count() == 1);
    }
    part.bytes.reset();
  }
}

Column ColumnStack::finish() && {
  if (!texts_) return std::move(*joined_);
  Texts& t = *texts_;
  return Column(std::move(name_), rows_, std::move(t.validity), t.nulls,
                StringData{std::move(t.offsets), std::move(t.bytes)});
}

}  // namespace vesk::support
