// number: a JSON value read the way the catalog writes numbers.
//
// A JSON number gives its value as a 64-bit float (integers beyond 2^53
// round to nearest). A JSON string gives the value of its whole text when it
// is a plain decimal: an optional sign, digits with an optional decimal point
// (digits may be missing on one side of the point, not both), an optional
// exponent ("e"/"E", optional sign, digits). Nothing else is accepted: no
// white space, hexadecimal, "inf", "nan" or separators. Every other value,
// and every result that is not finite, gives nothing; a value too small for
// the float range reads as zero.
#pragma once

#include <optional>
#include <string_view>

#include "support/json/json_value.hpp"

namespace vesk::catalog {

std::optional<double> number(const support::JsonValue& value);

// The decimal grammar above applied to a text.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace vesk::catalog
