/*
 * Exports a `Column` through the Arrow C Data Interface and wraps the result in a `SeriesExport`
 * record. `export_column` starts an array with a heap holder and adds the validity slot. It then
 * adds the buffers for the column's data kind, with the shared column buffers kept alive in the
 * holder's owners. Finally it seals the array, and only on success fills the schema and hands out
 * the record. Every `ArrowArray` and `ArrowSchema` keeps its holder in `private_data`; its release
 * callback releases the single child first and then deletes the holder. String data goes out as
 * Utf8View, whose views are built once per set of texts and cached under the cache's mutex, keyed
 * by the buffer bound.
 */
#include "support/frame/arrow_export.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vesk::support {

namespace {

// Stands in for empty buffers: importers reject null data pointers.
alignas(64) constexpr std::uint8_t kEmptyBuffer[64] = {};

// Zero bytes or a null pointer both map to `kEmptyBuffer`, so a zero-row column still gets
// non-null buffer pointers.
const void* or_empty(const void* data, std::size_t bytes) {
  return bytes == 0 || data == nullptr ? static_cast<const void*>(kEmptyBuffer) : data;
}

// One Utf8View element: length, then 12 inline bytes, or a 4-byte prefix, a
// buffer index and an offset.
struct alignas(16) View {
  std::uint8_t bytes[16];
};

// `owners` holds references to the column buffers and view forms, so they outlive the column for
// as long as the array lives. `buffers` is the list that `array->buffers` points into after
// `seal`. `child_pointer` gives `children` a stable one-element array.
struct ArrayHolder {
  std::vector<std::shared_ptr<const void>> owners;
  std::vector<const void*> buffers;
  std::unique_ptr<ArrowArray> child;
  ArrowArray* child_pointer = nullptr;
};

// Releases the child before deleting the holder. Deleting the holder drops the owner references.
// Setting `release` to null marks the array as released, as the interface requires.
void release_array(ArrowArray* array) {
  auto* holder = static_cast<ArrayHolder*>(array->private_data);
  if (holder->child && holder->child->release != nullptr) holder->child->release(holder->child.get());
  delete holder;
  array->release = nullptr;
}

struct SchemaHolder {
  std::string format;
  std::string name;
  std::unique_ptr<ArrowSchema> child;
  ArrowSchema* child_pointer = nullptr;
};

void release_schema(ArrowSchema* schema) {
  auto* holder = static_cast<SchemaHolder*>(schema->private_data);
  if (holder->child && holder->child->release != nullptr) holder->child->release(holder->child.get());
  delete holder;
  schema->release = nullptr;
}

// The format and name strings live in the holder, so their `c_str` pointers stay valid until
// `release_schema`. Every field is flagged nullable.
void fill_schema(ArrowSchema* schema, std::string format, std::string name) {
  auto* holder = new SchemaHolder{std::move(format), std::move(name), nullptr, nullptr};
  *schema = ArrowSchema{holder->format.c_str(), holder->name.c_str(), nullptr, ARROW_FLAG_NULLABLE,
                        0, nullptr, nullptr, release_schema, holder};
}

// Expects `schema` to have been filled by `fill_schema` already, since it reads `private_data` as
// a `SchemaHolder`.
void add_child_schema(ArrowSchema* schema, std::string format) {
  auto* holder = static_cast<SchemaHolder*>(schema->private_data);
  holder->child = std::make_unique<ArrowSchema>();
  fill_schema(holder->child.get(), std::move(format), "item");
  holder->child_pointer = holder->child.get();
  schema->n_children = 1;
  schema->children = &holder->child_pointer;
}

// Holder and array of `length` rows; the caller appends the buffers (the
// validity slot comes first) and then calls `seal`.
ArrayHolder* start_array(ArrowArray* array, std::size_t length, std::size_t nulls) {
  auto* holder = new ArrayHolder;
  *array = ArrowArray{static_cast<int64_t>(length), static_cast<int64_t>(nulls), 0, 0, 0,
                      nullptr, nullptr, nullptr, release_array, holder};
  return holder;
}

// Must run after the last buffer is pushed, because a later `push_back` can reallocate `buffers`
// and leave `array->buffers` pointing at freed memory.
void seal(ArrowArray* array, ArrayHolder* holder) {
  array->n_buffers = static_cast<int64_t>(holder->buffers.size());
  array->buffers = holder->buffers.data();
  if (holder->child) {
    holder->child_pointer = holder->child.get();
    array->n_children = 1;
    array->children = &holder->child_pointer;
  }
}

template <class T>
void add_buffer(ArrayHolder* holder, const SharedVector<T>& buffer) {
  holder->buffers.push_back(or_empty(buffer->data(), buffer->size() * sizeof(T)));
  holder->owners.push_back(buffer);
}

// Slot 0 is always the validity slot. It is null when the column has no nulls, and otherwise
// shares the column's bitmap.
void add_validity(ArrayHolder* holder, const Column& column) {
  if (column.null_count() == 0) {
    holder->buffers.push_back(nullptr);
  } else {
    add_buffer(holder, column.validity());
  }
}

// The Utf8View form of a set of texts: a view per row, and where in the byte
// buffer each data buffer starts and how long it is.
struct ViewForm {
  std::vector<View> views;
  std::vector<std::size_t> bases;
  std::vector<std::int64_t> sizes;
};

std::expected<std::shared_ptr<const ViewForm>, ColumnError> build_views(const StringData& texts,
                                                                        std::size_t rows,
                                                                        std::size_t max_buffer) {
  const auto& offsets = *texts.offsets;
  const char* bytes = texts.bytes->data();
  auto form = std::make_shared<ViewForm>();
  form->views.resize(rows);  // zero-filled, as unused inline bytes must be
  std::vector<std::int64_t>& sizes = form->sizes;
  std::size_t base = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const auto begin = static_cast<std::size_t>(offsets[i]);
    const std::size_t length = static_cast<std::size_t>(offsets[i + 1]) - begin;
    View& view = form->views[i];
    // Checked before the inline case, so with a `max_buffer` below 12 even short texts fail. A
    // text longer than the bound could not fit in any one buffer.
    if (length > max_buffer) {
      return std::unexpected(
          ColumnError{"text of " + std::to_string(length) + " bytes is too long to export"});
    }
    const auto length32 = static_cast<std::uint32_t>(length);
    std::memcpy(view.bytes, &length32, 4);
    if (length <= 12) {
      if (length != 0) std::memcpy(view.bytes + 4, bytes + begin, length);
      continue;
    }
    // A new buffer begins at the start of the text that would otherwise end beyond `max_buffer`
    // bytes past the current base. This keeps each buffer one contiguous slice of `bytes`.
    if (sizes.empty() || begin + length - base > max_buffer) {
      base = begin;
      form->bases.push_back(base);
      sizes.push_back(0);
    }
    // A buffer's size grows to the end of its latest long text. Inline texts between long ones
    // never extend it.
    sizes.back() = static_cast<std::int64_t>(begin + length - base);
    const auto index = static_cast<std::uint32_t>(sizes.size() - 1);
    const auto offset = static_cast<std::uint32_t>(begin - base);
    // The prefix is the first 4 bytes of the text, followed by the buffer index and the offset
    // from that buffer's base.
    std::memcpy(view.bytes + 4, bytes + begin, 4);
    std::memcpy(view.bytes + 8, &index, 4);
    std::memcpy(view.bytes + 12, &offset, 4);
  }
  return form;
}

// The view form of `texts`, built on the first export and taken from the
// texts' cache afterwards, so that a cached frame is exported in O(columns).
std::expected<std::shared_ptr<const ViewForm>, ColumnError> shared_views(const StringData& texts,
                                                                         std::size_t rows,
                                                                         std::size_t max_buffer) {
  // Without a cache the form is rebuilt on every export.
  if (texts.export_cache == nullptr) return build_views(texts, rows, max_buffer);
  ExportCache& cache = *texts.export_cache;
  const std::lock_guard lock(cache.mutex);
  // A cached form is reused only if it was built under the same `max_buffer`. Another bound
  // rebuilds it and replaces the cache, and a failed build leaves the cache unchanged.
  if (cache.value != nullptr && cache.key == max_buffer) {
    return std::static_pointer_cast<const ViewForm>(cache.value);
  }
  auto built = build_views(texts, rows, max_buffer);
  if (built) {
    cache.key = max_buffer;
    cache.value = *built;
  }
  return built;
}

// Views of `texts` rows [0, rows) plus their data buffers and the buffer
// sizes; fills `holder` after its validity slot.
std::expected<void, ColumnError> add_views(ArrayHolder* holder, const StringData& texts,
                                           std::size_t rows, std::size_t max_buffer) {
  auto form = shared_views(texts, rows, max_buffer);
  if (!form) return std::unexpected(std::move(form.error()));
  const ViewForm& views = **form;
  // Buffer order after validity: views, then one pointer per data buffer, then the int64 sizes of
  // those data buffers.
  holder->buffers.push_back(or_empty(views.views.data(), views.views.size() * sizeof(View)));
  // Every data buffer is a slice of the column's one byte buffer.
  const char* bytes = texts.bytes->data();
  for (const std::size_t base : views.bases) holder->buffers.push_back(bytes + base);
  holder->buffers.push_back(
      or_empty(views.sizes.data(), views.sizes.size() * sizeof(std::int64_t)));
  // The byte buffer is kept only when some data buffer points into it. The form is kept so the
  // views buffer outlives a cache replacement.
  if (!views.bases.empty()) holder->owners.push_back(texts.bytes);
  holder->owners.push_back(std::move(*form));
  return {};
}

// `arrays` is the one-element pointer list the record exposes. The array struct itself is owned by
// `array`.
struct RecordHolder {
  ArrowSchema schema;
  std::unique_ptr<ArrowArray> array;
  ArrowArray* arrays[1];
};

// Called by the importer after it copied out the arrays: their contents are
// its to release now, so only the structs go (deleting the holder frees the
// array struct without calling its release).
void release_record(SeriesExport* record) {
  auto* holder = static_cast<RecordHolder*>(record->private_data);
  if (holder->schema.release != nullptr) holder->schema.release(&holder->schema);
  delete holder;
  record->release = nullptr;
}

}  // namespace

std::expected<void, ColumnError> export_column(const Column& column, SeriesExport* out,
                                               std::size_t max_view_buffer) {
  auto record = std::make_unique<RecordHolder>();
  record->array = std::make_unique<ArrowArray>();
  ArrowArray* array = record->array.get();
  // On failure the array's release frees `holder`, and `record` frees the structs as it goes out
  // of scope.
  ArrayHolder* holder = start_array(array, column.size(), column.null_count());
  // From here the array owns `holder`; releasing it on failure frees both.
  std::string format;
  std::string child_format;
  add_validity(holder, column);
  std::expected<void, ColumnError> added = std::visit(
      [&](const auto& data) -> std::expected<void, ColumnError> {
        using Data = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<Data, BoolData>) {
          format = "b";
          add_buffer(holder, data.bits);
        } else if constexpr (std::is_same_v<Data, StringData>) {
          format = "vu";
          return add_views(holder, data, column.size(), max_view_buffer);
        } else if constexpr (requires { data.values; }) {
          using T = typename Data::value_type;
          // One Arrow format per primitive type. Anything not matched by the earlier cases falls
          // through to "g", which is double.
          format = std::is_same_v<T, std::int32_t>    ? "i"
                   : std::is_same_v<T, std::int64_t>  ? "l"
                   : std::is_same_v<T, std::uint32_t> ? "I"
                   : std::is_same_v<T, std::uint64_t> ? "L"
                   : std::is_same_v<T, float>         ? "f"
                                                      : "g";
          add_buffer(holder, data.values);
        } else {
          format = "+L";
          add_buffer(holder, data.offsets);
          // The child's length is the last list offset. The child has no nulls, so its validity
          // slot is null.
          const std::size_t items = static_cast<std::size_t>(data.offsets->back());
          holder->child = std::make_unique<ArrowArray>();
          ArrayHolder* child = start_array(holder->child.get(), items, 0);
          child->buffers.push_back(nullptr);
          using Items = std::decay_t<decltype(data.items)>;
          if constexpr (std::is_same_v<Items, StringData>) {
            child_format = "vu";
            auto views = add_views(child, data.items, items, max_view_buffer);
            // The child is sealed before the error check, so on failure it is a complete array
            // that `release_array` releases through the parent.
            seal(holder->child.get(), child);
            if (!views) return views;
          } else {
            using T = typename Items::value_type;
            child_format = std::is_same_v<T, std::uint32_t> ? "I" : "l";
            add_buffer(child, data.items.values);
            seal(holder->child.get(), child);
          }
        }
        return {};
      },
      column.data());
  seal(array, holder);
  // On failure `out` is never written, and releasing the parent array also releases any child.
  if (!added) {
    array->release(array);
    return added;
  }
  fill_schema(&record->schema, std::move(format), column.name());
  // Only list columns set `child_format`.
  if (!child_format.empty()) add_child_schema(&record->schema, std::move(child_format));
  record->arrays[0] = array;
  // From here the record owns the holder, and `release_record` frees it.
  RecordHolder* raw = record.release();
  *out = SeriesExport{&raw->schema, raw->arrays, 1, release_record, raw};
  return {};
}

// Unlike `release_record`, this releases each array's contents first. An array whose `release` is
// already null is skipped. The record's own release then frees the schema and the structs.
void discard_export(SeriesExport* record) {
  for (std::size_t i = 0; i < record->len; ++i) {
    ArrowArray* array = record->arrays[i];
    if (array->release != nullptr) array->release(array);
  }
  if (record->release != nullptr) record->release(record);
}

}  // namespace vesk::support
