#include "game/hero_stats/calculation_error.hpp"

namespace vesk {

std::string CalculationError::to_string() const {
  struct Display {
    std::string operator()(const Data& e) const { return e.error.to_string(); }
    std::string operator()(const Library& e) const { return e.error.to_string(); }
    std::string operator()(const Io& e) const { return io_error_text(e.code); }
    std::string operator()(const Invalid& e) const { return e.message; }
  };
  return std::visit(Display{}, payload_);
}

}  // namespace vesk
