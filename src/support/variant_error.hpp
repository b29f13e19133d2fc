// VariantError: the accessors every error type of the library shares.
//
// An error type here is one of a fixed list of alternatives held in a std::variant, with a kind
// enumeration numbered in the variant's order. Such a type derives from
// VariantError<Self, Kind> and exposes `const Payload& payload() const`; the base then gives it
//   kind()    the alternative's number as Kind
//   get<T>()  the alternative T, or nullptr when the error holds another one
// The base holds nothing: the payload lives in the derived type, whose alternatives are usually
// nested in it and so cannot be named before it is complete.
#pragma once

#include <variant>

namespace vesk::support {

template <class Self, class Kind>
class VariantError {
 public:
  Kind kind() const { return static_cast<Kind>(self().payload().index()); }

  template <class T>
  const T* get() const {
    return std::get_if<T>(&self().payload());
  }

 protected:
  VariantError() = default;

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace vesk::support
