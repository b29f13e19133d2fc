/*
 * Completes the builders: each `finish` moves its value buffers into shared vectors, takes the
 * validity bitmap and builds a `Column`. Row and null counts are read before the builder's buffers
 * are moved out. Validity is written lazily, so a builder that never saw a null yields no bitmap.
 */
#include "support/frame/column_builder.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace vesk::support {

namespace {

// The buffer is made as a non-const object, so that a stack that alone holds it may extend it
// in place (ColumnStack); everyone else sees it const.
template <class T>
SharedVector<T> share(std::vector<T>&& values) {
  return std::make_shared<std::vector<T>>(std::move(values));
}

}  // namespace

// Runs on the first null and back-fills one set bit per earlier row. It reserves at least the rows
// so far plus one, for the null about to be pushed. Example: after `reserve(1000)` and three valid
// rows, it reserves 1000 and writes three set bits.
void ValidityBuilder::start_bits() {
  bits_.reserve(std::max(reserved_, rows_ + 1));
  for (std::size_t i = 0; i < rows_; ++i) bits_.push(true);
}

// A null bitmap tells `Column` and the exporter that no row is null.
SharedVector<std::uint8_t> ValidityBuilder::finish() && {
  if (nulls_ == 0) return nullptr;
  return share(std::move(bits_).take());
}

void BooleanBuilder::reserve(std::size_t rows) {
  validity_.reserve(rows);
  values_.reserve(rows);
}

void BooleanBuilder::push(bool value) {
  validity_.push(true);
  values_.push(value);
}

void BooleanBuilder::push_null() {
  validity_.push(false);
  // A false bit keeps the value bits aligned with the rows.
  values_.push(false);
}

Column BooleanBuilder::finish(std::string name) && {
  // Both counts are read first, because argument evaluation order is unspecified and `finish`
  // moves the validity buffers out.
  const std::size_t rows = size();
  const std::size_t nulls = validity_.null_count();
  return Column(std::move(name), rows, std::move(validity_).finish(), nulls,
                BoolData{share(std::move(values_).take())});
}

template <class T>
Column PrimitiveBuilder<T>::finish(std::string name) && {
  const std::size_t rows = size();
  const std::size_t nulls = validity_.null_count();
  return Column(std::move(name), rows, std::move(validity_).finish(), nulls,
                PrimitiveData<T>{share(std::move(values_))});
}

template class PrimitiveBuilder<std::int32_t>;
template class PrimitiveBuilder<std::int64_t>;
template class PrimitiveBuilder<std::uint32_t>;
template class PrimitiveBuilder<std::uint64_t>;
template class PrimitiveBuilder<float>;
template class PrimitiveBuilder<double>;

StringData TextBuffer::finish() && {
  // The offsets start at 0 from the constructor, and each new `StringData` gets its own empty
  // export cache.
  return StringData{share(std::move(offsets_)), share(std::move(bytes_))};
}

Column StringBuilder::finish(std::string name) && {
  const std::size_t rows = size();
  const std::size_t nulls = validity_.null_count();
  return Column(std::move(name), rows, std::move(validity_).finish(), nulls,
                std::move(texts_).finish());
}

template <class T>
Column ListBuilder<T>::finish(std::string name) && {
  const std::size_t rows = size();
  const std::size_t nulls = validity_.null_count();
  return Column(std::move(name), rows, std::move(validity_).finish(), nulls,
                ListData<PrimitiveData<T>>{share(std::move(offsets_)),
                                           PrimitiveData<T>{share(std::move(items_))}});
}

template class ListBuilder<std::uint32_t>;
template class ListBuilder<std::int64_t>;

// Here the list offsets count texts in the child, not bytes.
Column ListStringBuilder::finish(std::string name) && {
  const std::size_t rows = size();
  const std::size_t nulls = validity_.null_count();
  return Column(std::move(name), rows, std::move(validity_).finish(), nulls,
                ListData<StringData>{share(std::move(offsets_)), std::move(texts_).finish()});
}

}  // namespace vesk::support
