/*
 * Renders an Error as display text through one visitor that has an overload for each of the nine
 * payload kinds. Command and PacketMessage first write their location prefix, then visit the
 * wrapped error into the same output string, so the cause's text follows its context. The two
 * wrapper factories store the wrapped error behind a shared pointer to const, and root() walks
 * those pointers down to the first payload that is not a wrapper.
 */
#include "tarvel/error.hpp"

#include <utility>

namespace tarvel {

namespace {

// Shows an optional number as "None" when empty or "Some(n)" when set, for example a tick of 5
// gives "Some(5)".
template <class T>
std::string optional_text(const std::optional<T>& value) {
  if (!value) return "None";
  return "Some(" + std::to_string(*value) + ")";
}

// Appends to the caller's string rather than returning one, so a nested visit keeps adding to the
// same text.
struct Display {
  std::string& out;

  void operator()(const Error::Io& e) const {
    out += "IO error: ";
    out += e.code.message();
  }
  void operator()(const Error::InvalidMagic& e) const {
    // The doubled backslash puts the two characters \0 into the text, not a NUL byte, so the
    // message stays printable.
    out += "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [";
    for (size_t i = 0; i < e.found.size(); ++i) {
      if (i != 0) out += ", ";
      // Each of the eight found bytes is written as a decimal number, separated by ", ".
      out += std::to_string(e.found[i]);
    }
    out += "])";
  }
  void operator()(const Error::UnexpectedEof& e) const {
    out += "unexpected end of data: needed ";
    out += std::to_string(e.needed);
    out += " bits, have ";
    out += std::to_string(e.available);
  }
  void operator()(const Error::Decompression& e) const {
    out += "decompression error: ";
    out += e.message;
  }
  void operator()(const Error::LimitExceeded& e) const {
    out += e.what;
    out += " exceeds decode limit: ";
    out += std::to_string(e.value);
    out += " > ";
    out += std::to_string(e.limit);
  }
  void operator()(const Error::Reserve& e) const {
    out += "could not reserve ";
    out += std::to_string(e.bytes);
    out += " bytes for ";
    out += e.what;
  }
  void operator()(const Error::Command& e) const {
    out += "command at byte ";
    out += std::to_string(e.offset);
    out += " (command ";
    out += optional_text(e.kind);
    out += ", tick ";
    out += optional_text(e.tick);
    out += "): ";
    // Wrappers nest only as deep as the engine's own code wraps them (two levels at most).
    std::visit(*this, e.inner->payload());
  }
  void operator()(const Error::PacketMessage& e) const {
    out += "packet message at bit ";
    out += std::to_string(e.bit);
    out += " (type ";
    out += optional_text(e.type);
    out += "): ";
    // Same recursion as Command: the inner error's text follows this prefix.
    std::visit(*this, e.inner->payload());
  }
  void operator()(const Error::Parse& e) const {
    out += "parse error: ";
    out += e.message;
  }
};

}  // namespace

Error Error::command(uint64_t offset, std::optional<int32_t> kind, std::optional<int32_t> tick,
                     Error inner) {
  // A pointer to const lets copies of the wrapper share one inner error without being able to
  // change it.
  return Error(Command{offset, kind, tick, std::make_shared<const Error>(std::move(inner))});
}

Error Error::packet_message(uint64_t bit, std::optional<uint32_t> type, Error inner) {
  return Error(PacketMessage{bit, type, std::make_shared<const Error>(std::move(inner))});
}

// Returns *this when the error is not a wrapper; otherwise the loop steps through each Command or
// PacketMessage in turn until it reaches the cause.
const Error& Error::root() const {
  const Error* e = this;
  for (;;) {
    if (const auto* c = e->get<Command>()) {
      e = c->inner.get();
    } else if (const auto* p = e->get<PacketMessage>()) {
      e = p->inner.get();
    } else {
      return *e;
    }
  }
}

// Builds the text into a new string, so it works on a bare payload without needing an Error around
// it.
std::string payload_text(const Error::Payload& payload) {
  std::string out;
  std::visit(Display{out}, payload);
  return out;
}

std::string Error::to_string() const {
  return payload_text(payload_);
}

}  // namespace tarvel
