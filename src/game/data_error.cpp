/*
 * Renders each DataError variant as its display text by visiting the payload with one overload per
 * alternative.
 */
#include "game/data_error.hpp"

#include "game/error.hpp"

namespace vesk {

std::string DataError::to_string() const {
  struct Display {
    std::string operator()(const Io& e) const {
      return "vesk-data IO error: " + io_error_text(e.code);
    }
    std::string operator()(const Json& e) const {
      return "invalid vesk-data JSON: " + e.error.to_string();
    }
    std::string operator()(const Download& e) const {
      return "could not download vesk-data: " + e.message +
             "; use `vesk versions` and `vesk get VERSION` to install catalogs";
    }
    // A Message payload is returned as it stands, with no prefix.
    std::string operator()(const Message& e) const { return e.text; }
  };
  return std::visit(Display{}, payload_);
}

}  // namespace vesk
