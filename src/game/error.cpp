/*
 * Turns errors into display text: io_error_text adds the OS error number to a code's message when
 * its category carries one, and the Display visitor appends each Error variant's text to one
 * string, adding its own prefix for Io, Protobuf and UnknownCommand and using the engine's payload
 * texts for the payload types shared with the engine.
 */
#include "game/error.hpp"

namespace vesk {

// Any other category gives 0, and so does a system or generic code whose value is 0; io_error_text
// then adds no suffix.
int os_error_number(std::error_code code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return code.value();
  }
  return 0;
}

std::string io_error_text(std::error_code code) {
  const int number = os_error_number(code);
  std::string text = code.message();
  if (number != 0) {
    text += " (os error ";
    text += std::to_string(number);
    text += ')';
  }
  return text;
}

namespace {

struct Display {
  // Each overload appends to this string, so to_string() builds the text in one buffer.
  std::string& out;

  void operator()(const Error::Engine& e) const { out += e.error.to_string(); }
  void operator()(const Error::Io& e) const {
    out += "IO error: ";
    out += io_error_text(e.code);
  }
  void operator()(const Error::InvalidMagic& e) const { out += tarvel::payload_text(e); }
  void operator()(const Error::UnexpectedEof& e) const { out += tarvel::payload_text(e); }
  void operator()(const Error::Protobuf& e) const {
    out += "protobuf decode error: ";
    out += e.error.to_string();
  }
  void operator()(const Error::Decompression& e) const { out += tarvel::payload_text(e); }
  void operator()(const Error::UnknownCommand& e) const {
    out += "unknown command type: ";
    out += std::to_string(e.kind);
  }
  void operator()(const Error::Parse& e) const { out += tarvel::payload_text(e); }
};

}  // namespace

std::string Error::to_string() const {
  std::string out;
  std::visit(Display{out}, payload_);
  return out;
}

}  // namespace vesk
