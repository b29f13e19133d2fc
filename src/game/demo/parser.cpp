/*
 * Builds a parser over owned bytes or a mapping. view_ is taken from the object after it is moved
 * into storage_, so the view points at memory the parser keeps.
 */
#include "game/demo/parser.hpp"

#include <utility>

namespace vesk {

Parser::Parser(std::vector<uint8_t> bytes) : storage_(std::move(bytes)) {
  const auto& owned = std::get<std::vector<uint8_t>>(storage_);
  view_ = {owned.data(), owned.size()};
}

Parser::Parser(MappedFile map) : storage_(std::move(map)) {
  view_ = std::get<MappedFile>(storage_).bytes();
}

Result<std::unique_ptr<Parser>> Parser::map_file(const std::string& path) {
  auto map = MappedFile::open(path);
  if (!map) return std::unexpected(Error::io(map.error()));
  return std::make_unique<Parser>(std::move(*map));
}

}  // namespace vesk
