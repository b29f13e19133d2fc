// The banned-heroes frame: one row per banned hero id as the demo recorded them (in order,
// repeats kept), with hero_id (Int64, the id widened) and hero_name (String, the name the map
// gives for the id, or "HERO_NOT_FOUND").
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>

#include "support/frame/data_frame.hpp"

namespace vesk {

using HeroNames = std::unordered_map<int64_t, std::string>;

std::expected<support::DataFrame, support::FrameError> banned_heroes_frame(
    std::span<const uint32_t> hero_ids, const HeroNames& names);

}  // namespace vesk
