// The outcome of a std::expected-style result as one comparable text: "<ok>" for a value, else
// the error's display text, so that tables of cases can pin exact error texts.
#pragma once

#include <string>

namespace vesk_test {

std::string error_text(const auto& result) {
  return result.has_value() ? std::string("<ok>") : result.error().to_string();
}

}  // namespace vesk_test
