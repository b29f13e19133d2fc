// Reads arbitrary bytes as JSON and as catalog files; what parses must write
// back to text that parses to the same tree, and the typed views must not
// misbehave on it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "game/catalog/catalog_file.hpp"
#include "game/catalog/stat_modifiers.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_view.hpp"
#include "support/json/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The catalog readers on the same bytes.
  (void)vesk::CatalogFile::parse(text);
  (void)vesk::StatModifierTypes::from_json_bytes(text);

  auto parsed = vesk::support::parse_json(text);
  if (!parsed) {
    (void)parsed.error().to_string();
    return 0;
  }
  vesk::support::JsonValue& v = *parsed;
  vesk::support::JsonSource src(text);
  constexpr vesk::support::JsonField fields[] = {{"a", vesk::support::JsonPresence::required},
                                                 {"b", vesk::support::JsonPresence::defaulted}};
  std::array<const vesk::support::JsonValue*, 2> out{};
  (void)vesk::support::decode_struct(src, std::as_const(v), "F", fields, out);
  if (v.is_object()) (void)vesk::support::read_u32_string_map(src, v);
  (void)vesk::support::read_u32(src, v);
  (void)vesk::support::read_i64(src, v);

  std::string written = vesk::support::to_json_text(v);
  auto again = vesk::support::parse_json(written);
  if (!again) std::abort();
  // Repeated members collapse on writing, and NaN cannot occur; otherwise the
  // trees agree.
  if (vesk::support::to_json_text(*again) != written) std::abort();
  return 0;
}
