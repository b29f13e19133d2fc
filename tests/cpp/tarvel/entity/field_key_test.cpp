/*
 * Tests how a field path packs into a FieldKey and how dotted names resolve against serializers
 * built with the Flattened helper. The Layout test fixes the byte layout and the limit of seven
 * components. The fixture builds a small class and resolves names through pointers, send nodes,
 * fixed arrays and both kinds of variable array. The depth tests check the seven-component limit,
 * indexes above 255, and that deliberately nested anonymous fields do not slow the search.
 */
#include "tarvel/entity/field_key.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tarvel/entity/flattened.hpp"

namespace {

using entity_test::FieldSpec;
using entity_test::Flattened;
using tarvel::FieldKey;

// Dereferences without checking, so callers pass only one to seven components.
FieldKey key(std::initializer_list<uint32_t> components) {
  return *tarvel::field_key_from_components(std::vector<uint32_t>(components));
}

// Components sit one per byte from the lowest byte, and the top byte holds the count minus one.
// {5, 3} gives 0x05, 0x03 and a 1 on top; seven components put 6 there; a lone 7 is just 7. Each
// component keeps only its low byte, so 300 becomes 300 - 256 = 44.
TEST(FieldKey, Layout) {
  EXPECT_EQ(key({7}), 7u);
  EXPECT_EQ(key({5, 3}), 0x0100000000000305u);
  EXPECT_EQ(key({1, 2, 3, 4, 5, 6, 7}), 0x0607060504030201u);
  EXPECT_EQ(key({300}), 44u);
  EXPECT_FALSE(tarvel::field_key_from_components({}));
  EXPECT_EQ(tarvel::field_key_append(key({5}), 2), key({5, 2}));
  EXPECT_FALSE(tarvel::field_key_append(key({1, 2, 3, 4, 5, 6, 7}), 0));
  EXPECT_EQ(tarvel::field_key_prefix(9, key({5, 2})), key({9, 5, 2}));
  EXPECT_FALSE(tarvel::field_key_prefix(9, key({1, 2, 3, 4, 5, 6, 7})));
  // field_key_last_index gives the position of the last component, 2, not its value, 3;
  // field_key_component reads a component by position.
  EXPECT_EQ(tarvel::field_key_last_index(key({1, 2, 3})), 2u);
  EXPECT_EQ(tarvel::field_key_component(key({1, 2, 3}), 1), 2u);
}

// A controller-like class: a pointer, a send-node field, a fixed array, a variable array of
// integers and a variable array of nested serializers.
class ResolveFieldKey : public ::testing::Test {
 protected:
  // CController's field indexes follow the order of `top`: m_iHealth 0, m_pGameRules 1, the
  // send-node m_eGameMode 2, m_nMask 3, m_PlayerDataGlobal 4, m_vecIds 5, m_nDeep 6, m_Bubbles 7.
  // CGameRules lists m_bGamePaused before m_eGameMode, so inside it they are 0 and 1.
  void SetUp() override {
    Flattened f;
    const int32_t mode = f.field({"int32", "m_eGameMode"});
    const int32_t paused = f.field({"bool", "m_bGamePaused"});
    const int32_t val_type = f.field({"int32", "m_eValType"});
    const int32_t value = f.field({"float32", "m_flValue"});
    f.serializer("CGameRules", {paused, mode});
    f.serializer("CStat", {val_type, value});
    const int32_t data_ints = f.field({"CUtlVector< int32 >", "m_vecInts"});
    const int32_t data_stats = f.field({"CUtlVector< CStat >", "m_vecStats", "CStat"});
    const int32_t hero = f.field({"int32", "m_nHeroID"});
    f.serializer("CPlayerData", {hero, data_ints, data_stats});
    std::vector<int32_t> top = {
        f.field({"int32", "m_iHealth"}),
        f.field({"CGameRules*", "m_pGameRules", "CGameRules"}),
        f.field({.type = "int32", .name = "m_eGameMode", .send_node = "m_pGameRules"}),
        f.field({"uint32[4]", "m_nMask"}),
        f.field({"CPlayerData", "m_PlayerDataGlobal", "CPlayerData"}),
        f.field({"CUtlVector< int32 >", "m_vecIds"}),
        f.field({.type = "int32", .name = "m_nDeep", .send_node = "a.b.c"}),
        f.field({"m_SpeechBubbles", "m_Bubbles", "CStat"}),
    };
    f.serializer("CController", top);
    auto container = f.install(entity_test::game_profile());
    ASSERT_TRUE(container) << container.error().to_string();
    controller_ = container->find("CController");
    ASSERT_TRUE(controller_);
  }

  std::optional<FieldKey> resolve(std::string_view name) {
    return controller_->resolve_field_key(name);
  }

  tarvel::SharedSerializer controller_;
};

TEST_F(ResolveFieldKey, Names) {
  // Index parts accept leading zeros and a plus sign but reject letters and minus signs. A
  // variable array takes exactly one index, and 300 keeps its low byte, 44. The send-node field
  // m_nDeep resolves only by its full node path. Empty names, empty parts and trailing dots give
  // no key.
  const std::pair<std::string, std::optional<FieldKey>> cases[] = {
      {"m_iHealth", key({0})},
      // Through the pointer's nested serializer, which comes first in field order.
      {"m_pGameRules.m_eGameMode", key({1, 1})},
      {"m_pGameRules.m_bGamePaused", key({1, 0})},
      {"m_pGameRules", key({1})},
      {"a.b.c.m_nDeep", key({6})},
      {"a.b.m_nDeep", std::nullopt},
      {"a.b.c", std::nullopt},
      {"m_nMask", key({3})},
      {"m_nMask.2", std::nullopt},  // fixed-array elements are addressed by appending
      {"m_vecIds.5", key({5, 5})},
      {"m_vecIds.0005", key({5, 5})},
      {"m_vecIds.+3", key({5, 3})},
      {"m_vecIds.300", key({5, 44})},
      {"m_vecIds.x", std::nullopt},
      {"m_vecIds.-1", std::nullopt},
      {"m_vecIds", key({5})},
      {"m_vecIds.1.2", std::nullopt},
      {"m_PlayerDataGlobal.m_nHeroID", key({4, 0})},
      {"m_PlayerDataGlobal.m_vecInts.7", key({4, 1, 7})},
      {"m_PlayerDataGlobal.m_vecStats.3.m_flValue", key({4, 2, 3, 1})},
      {"m_PlayerDataGlobal.m_vecStats.3", key({4, 2, 3})},
      {"m_PlayerDataGlobal.m_vecStats.3.m_nMissing", std::nullopt},
      {"m_Bubbles.1.m_eValType", key({7, 1, 0})},
      {"m_missing", std::nullopt},
      {"", std::nullopt},
      {"m_iHealth.", std::nullopt},
      {"m_pGameRules..m_eGameMode", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(resolve(name), expected);
  }
  EXPECT_EQ(tarvel::field_key_append(*resolve("m_nMask"), 2), key({3, 2}));
}

// Keys hold seven components: a name that needs eight resolves to none.
TEST(ResolveFieldKeyDepth, SevenComponentsAtMost) {
  // Each level Ln holds one pointer field "a" to L(n-1), so every component is 0 and a name of n
  // parts needs n components.
  Flattened f;
  int32_t previous = f.field({"int32", "a"});
  f.serializer("L0", {previous});
  for (int level = 1; level <= 8; ++level) {
    const std::string below = "L" + std::to_string(level - 1);
    const int32_t pointer = f.field({below + "*", "a", below});
    f.serializer("L" + std::to_string(level), {pointer});
  }
  auto container = f.install();
  ASSERT_TRUE(container);
  const auto top = container->find("L8");
  EXPECT_EQ(top->resolve_field_key("a.a.a.a.a.a.a"), key({0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(top->resolve_field_key("a.a.a.a.a.a.a.a"), std::nullopt);
  const std::string_view parts[] = {"a", "a"};
  // The second argument counts components already used: 5 plus two parts fits in seven, 6 plus two
  // does not. The key returned holds only the new parts.
  EXPECT_EQ(top->resolve_parts(parts, 5), key({0, 0}));
  EXPECT_EQ(top->resolve_parts(parts, 6), std::nullopt);
}

// With 301 fields, f300 packs to the low byte 44 and so gives the same key as f44.
TEST(ResolveFieldKeyDepth, IndexesAboveAByteKeepTheirLowByte) {
  Flattened f;
  std::vector<int32_t> fields;
  for (int i = 0; i < 301; ++i) fields.push_back(f.field({"int32", "f" + std::to_string(i)}));
  f.serializer("CWide", fields);
  auto container = f.install();
  ASSERT_TRUE(container);
  EXPECT_EQ(container->find("CWide")->resolve_field_key("f300"), key({44}));
  EXPECT_EQ(container->find("CWide")->resolve_field_key("f44"), key({44}));
}

// Fields with empty names that nest further match without consuming a part, so a search that
// retries them at every level would visit 40^7 paths before giving up.
TEST(ResolveFieldKeyDepth, CraftedSerializersDoNotMakeTheSearchExplode) {
  Flattened f;
  f.serializer("S0", {f.field({"int32", "m_other"})});
  for (int level = 1; level <= 8; ++level) {
    const std::string below = "S" + std::to_string(level - 1);
    const int32_t anonymous = f.field({below + "*", "", below});
    f.serializer("S" + std::to_string(level), std::vector<int32_t>(40, anonymous));
  }
  auto container = f.install();
  ASSERT_TRUE(container);
  const auto top = container->find("S8");
  EXPECT_EQ(top->resolve_field_key("m_target"), std::nullopt);
  EXPECT_EQ(top->resolve_field_key("m_other"), std::nullopt);  // would need eight levels
  // From S6, six anonymous levels plus m_other make exactly seven components, so the name
  // resolves.
  EXPECT_EQ(container->find("S6")->resolve_field_key("m_other"), key({0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
