// EventPayload: the message bytes an event owns.
//
// A match carries on the order of a hundred thousand user messages, nearly all of them a few
// dozen bytes long, and a scan hands every one out as an event. Bytes up to kInline are held
// inside the object, so that such events cost no allocation to build and none to free; longer
// payloads live on the heap. Either way the bytes are the event's own: copies copy them, and a
// moved-from payload is empty.
//
// It reads as a contiguous range of bytes (data, size, begin, end), converts to a span, and
// compares equal to any contiguous range of the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <ranges>
#include <span>
#include <type_traits>

namespace vesk {

class EventPayload {
 public:
  using value_type = uint8_t;
  using iterator = const uint8_t*;
  using const_iterator = const uint8_t*;

  // Damage messages, the bulk of a match's events, stay below this.
  static constexpr size_t kInline = 112;

  EventPayload() = default;
  explicit EventPayload(std::span<const uint8_t> bytes) { assign(bytes); }
  // Any contiguous range of bytes, such as a byte vector; implicit, as the vector it stands for.
  template <class Range>
    requires(!std::is_same_v<std::remove_cvref_t<Range>, EventPayload> &&
             std::ranges::contiguous_range<Range> && std::ranges::sized_range<Range> &&
             std::is_same_v<std::ranges::range_value_t<Range>, uint8_t>)
  EventPayload(const Range& bytes) {
    assign(std::span<const uint8_t>(std::ranges::data(bytes), std::ranges::size(bytes)));
  }
  EventPayload(std::initializer_list<uint8_t> bytes) {
    assign(std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }
  template <std::contiguous_iterator It>
    requires std::is_same_v<std::iter_value_t<It>, uint8_t>
  EventPayload(It first, It last) {
    assign(std::span<const uint8_t>(std::to_address(first), static_cast<size_t>(last - first)));
  }

  EventPayload(const EventPayload& other) { assign(other.span()); }
  EventPayload(EventPayload&& other) noexcept { take(other); }
  EventPayload& operator=(const EventPayload& other) {
    if (this != &other) assign(other.span());
    return *this;
  }
  EventPayload& operator=(EventPayload&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~EventPayload() { release(); }

  // Replaces the content with a copy of `bytes`, which may not lie inside this payload.
  void assign(std::span<const uint8_t> bytes) {
    uint8_t* target = storage_for(bytes.size());
    if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
  }
  template <std::contiguous_iterator It>
    requires std::is_same_v<std::iter_value_t<It>, uint8_t>
  void assign(It first, It last) {
    assign(std::span<const uint8_t>(std::to_address(first), static_cast<size_t>(last - first)));
  }

  // Makes the payload `size` bytes long with unspecified content, and returns where they go.
  uint8_t* storage_for(size_t size) {
    release();
    if (size > kInline) heap_ = new uint8_t[size];
    size_ = size;
    return data_mut();
  }

  const uint8_t* data() const { return size_ > kInline ? heap_ : inline_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  std::span<const uint8_t> span() const { return {data(), size_}; }
  operator std::span<const uint8_t>() const { return span(); }

  friend bool operator==(const EventPayload& a, const EventPayload& b) {
    return equal_bytes(a.span(), b.span());
  }
  template <class Range>
    requires(!std::is_same_v<std::remove_cvref_t<Range>, EventPayload> &&
             std::ranges::contiguous_range<Range> && std::ranges::sized_range<Range> &&
             std::is_same_v<std::ranges::range_value_t<Range>, uint8_t>)
  friend bool operator==(const EventPayload& a, const Range& b) {
    return equal_bytes(a.span(),
                       std::span<const uint8_t>(std::ranges::data(b), std::ranges::size(b)));
  }

 private:
  static bool equal_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }
  uint8_t* data_mut() { return size_ > kInline ? heap_ : inline_; }
  void release() {
    if (size_ > kInline) delete[] heap_;
    size_ = 0;
  }
  // Takes `other`'s bytes, leaving it empty; this payload holds nothing.
  void take(EventPayload& other) noexcept {
    if (other.size_ > kInline) {
      heap_ = other.heap_;
    } else if (other.size_ != 0) {
      std::memcpy(inline_, other.inline_, other.size_);
    }
    size_ = other.size_;
    other.size_ = 0;
  }

  size_t size_ = 0;
  union {
    uint8_t inline_[kInline];
    uint8_t* heap_;
  };
};

}  // namespace vesk
