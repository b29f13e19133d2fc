/*
 * Builds a two-column frame from banned hero ids by pushing each id into an Int64 column and its
 * looked-up name into a String column, so row order and repeats follow the input span exactly.
 */
#include "game/players/banned_heroes.hpp"

#include <vector>

#include "support/frame/column_builder.hpp"

namespace vesk {

std::expected<support::DataFrame, support::FrameError> banned_heroes_frame(
    std::span<const uint32_t> hero_ids, const HeroNames& names) {
  support::Int64Builder ids;
  support::StringBuilder hero_names;
  for (const uint32_t id : hero_ids) {
    ids.push(static_cast<int64_t>(id));
    const auto found = names.find(static_cast<int64_t>(id));
    // The map is keyed by the widened id, so the lookup uses the same cast as the hero_id column.
    hero_names.push(found != names.end() ? std::string_view(found->second)
                                         : std::string_view("HERO_NOT_FOUND"));
  }
  std::vector<support::Column> columns;
  columns.push_back(std::move(ids).finish("hero_id"));
  columns.push_back(std::move(hero_names).finish("hero_name"));
  return support::df_from_columns(std::move(columns));
}

}  // namespace vesk
