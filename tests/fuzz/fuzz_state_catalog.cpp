// Reads arbitrary bytes as a modifiers.json catalog; what is accepted must hold only well-formed,
// distinct state names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "game/players/state_catalog.hpp"

// A successful parse must hold at least one state. Each name must be present, non-empty, neither
// INVALID nor COUNT, made only of A to Z, 0 to 9 and underscore, and not repeated. Any breach
// aborts, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto catalog = vesk::StateCatalog::from_json_bytes(text);
  if (!catalog) {
    (void)catalog.error().to_string();
    return 0;
  }
  if (catalog->states.empty()) std::abort();
  // Holds views into the catalog's own names, which stay valid while catalog lives.
  std::unordered_set<std::string_view> seen;
  for (const auto& [number, name] : catalog->states) {
    if (!name || name->empty() || *name == "INVALID" || *name == "COUNT") std::abort();
    for (const char c : *name) {
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) std::abort();
    }
    if (!seen.insert(*name).second) std::abort();
  }
  return 0;
}
