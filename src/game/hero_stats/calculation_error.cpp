/*
 * Renders the error through UnprefixedText, adding no prefix.
 */
#include "game/hero_stats/calculation_error.hpp"

namespace vesk {

std::string CalculationError::to_string() const {
  return std::visit(UnprefixedText{}, payload_);
}

}  // namespace vesk
