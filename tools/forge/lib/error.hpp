// forge::Error: the one error value of the forge (a bad scenario, an impossible field
// description, a value the chosen encoding cannot carry, a file that cannot be
// written). Its text is for people; tests match on the operation failing, not on it.
#pragma once

#include <expected>
#include <string>

namespace forge {

struct Error {
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace forge
