// The controller's 20 stat-viewer key pairs, resolved through the send node and the vector of
// structs, on the serializers a forged replay installs.
#include "game/players/stat_viewer_keys.hpp"

#include <gtest/gtest.h>

#include <set>

#include "game/demo/parser.hpp"
#include "scenario.hpp"

namespace {

TEST(StatViewerKeys, ResolvesEveryElementOrNone) {
  // The scenario gives the controller a vector of StatViewerModifierValues_t structs under the
  // m_PlayerDataGlobal send node, and gives the pawn class no such vector.
  auto out = forge::run_scenario(R"({
    "serializers": [
      {"name": "StatViewerModifierValues_t", "fields": [
        {"type": "uint32", "name": "m_eValType"}, {"type": "float32", "name": "m_flValue"}]},
      {"name": "CCitadelPlayerController", "fields": [
        {"type": "CUtlVectorEmbeddedNetworkVar< StatViewerModifierValues_t >",
         "name": "m_vecStatViewerModifierValues", "send_node": "m_PlayerDataGlobal",
         "serializer": "StatViewerModifierValues_t"}]},
      {"name": "CCitadelPlayerPawn", "fields": [{"type": "int32", "name": "m_iHealth"}]}],
    "classes": [{"name": "CCitadelPlayerController"}, {"name": "CCitadelPlayerPawn"}],
    "ticks": [{"tick": 1}]
  })");
  ASSERT_TRUE(out) << out.error().message;
  const vesk::Parser parser(std::move(out->demo));
  auto state = parser.parse_init();
  ASSERT_TRUE(state);

  // Every one of the kStatViewerSlots pairs must resolve both keys, and all keys must differ, so
  // the set ends with twice the slot count.
  const auto keys =
      vesk::resolve_stat_viewer_keys(state->serializers.find("CCitadelPlayerController").get());
  std::set<tarvel::FieldKey> distinct;
  for (const vesk::StatViewerKeys& pair : keys) {
    ASSERT_TRUE(pair.value_type && pair.value);
    distinct.insert({*pair.value_type, *pair.value});
  }
  EXPECT_EQ(distinct.size(), 2 * vesk::kStatViewerSlots);

  // A serializer without the vector and a null serializer both give pairs with neither key set,
  // rather than an error.
  for (const tarvel::Serializer* other : {state->serializers.find("CCitadelPlayerPawn").get(),
                                          static_cast<const tarvel::Serializer*>(nullptr)}) {
    for (const vesk::StatViewerKeys& pair : vesk::resolve_stat_viewer_keys(other)) {
      EXPECT_FALSE(pair.value_type || pair.value);
    }
  }
}

}  // namespace
