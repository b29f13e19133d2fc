// compute_stat: one hero stat of one player at one tick, from the Resolver's
// terms and the stat's rule. The first refusal ends the stat; contributions
// and notes recorded before it stay.
#pragma once

#include "game/hero_stats/inputs.hpp"
#include "game/hero_stats/resolver.hpp"

namespace vesk {

Calculated compute_stat(HeroStat stat, Resolver& resolver, const PlayerInputs& inputs);

}  // namespace vesk
