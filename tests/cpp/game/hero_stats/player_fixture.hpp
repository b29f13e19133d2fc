// A player at one tick for the resolver tests: a replay state and a catalog
// built by the shared builders, and a Resolver over them.
//
// Layout of the default replay: controller in slot 1 (Steam id 76561198000000001, hero pawn 2,
// no upgrades bought),
// pawn in slot 2, game rules proxy in slot 5 (match start 60 s), 16 slots.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/catalog_builder.hpp"
#include "common/replay_state.hpp"
#include "game/hero_stats/resolver.hpp"

namespace vesk {

using tarvel::FieldValue;
using vesk_test::json;

class PlayerFixture : public ::testing::Test {
 protected:
  PlayerFixture() {
    replay.controller(1)
        .set("m_steamID", FieldValue::u64(76561198000000001ull))
        .handle("m_hHeroPawn", 2)
        .structs("m_PlayerDataGlobal.m_vecAbilityUpgradeState", {});
    replay.pawn(2);
    replay.rules_proxy(5).set("m_pGameRules.m_flGameStartTime", FieldValue::f32(60.0f));
    replay.slots(16);
  }

  // Builds the state and the catalog and makes the player's resolver.
  Resolver& make(StatMode mode = StatMode::current, bool explain = true,
                 std::optional<double> game_time = 600.0) {
    resolver.reset();
    state = replay.build();
    catalog = catalogs.build();
    contributions.clear();
    const tarvel::Entity* controller = state.entities.find(1);
    EXPECT_NE(controller, nullptr);
    resolver.emplace(state, catalog, *controller, contributions, keys, 7, mode, explain, game_time);
    return *resolver;
  }

  // The text of an error, or "ok".
  template <class T>
  static std::string outcome(const std::expected<T, CalculationError>& r) {
    return r ? "ok" : r.error().to_string();
  }

  // A number with up to 17 significant digits, or the error text.
  static std::string shown(const Calculated& r) {
    if (!r) return r.error().to_string();
    std::ostringstream out;
    out.precision(17);
    out << *r;
    return out.str();
  }

  // "input kind source value path" per contribution.
  std::vector<std::string> trail() const {
    std::vector<std::string> out;
    for (const Contribution& c : contributions) {
      std::ostringstream line;
      line << c.input << ' ' << c.kind << ' ' << c.source << ' ' << c.value << ' '
           << c.definition_path;
      out.push_back(line.str());
    }
    return out;
  }

  const Record& ability(std::uint32_t id) const { return catalog.abilities.at(id); }
  const Record& hero(std::int64_t id) const { return catalog.heroes.at(id); }

  vesk_test::ReplayStateBuilder replay;
  vesk_test::CatalogBuilder catalogs;
  tarvel::ParserState state;
  StatCatalog catalog;
  std::vector<Contribution> contributions;
  FieldKeyCache keys;
  std::optional<Resolver> resolver;
};

}  // namespace vesk
