/*
 * Tests ClassInfo, built from id, name and table entries, and SerializerBindings, which maps class
 * ids to serializers. refresh rebuilds the bindings only when the ClassInfo token or the
 * serializer install differs from the last refresh. The classes helper gives each entry the table
 * name "DT_" plus its name.
 */
#include "tarvel/entity/class_info.hpp"

#include <gtest/gtest.h>

#include "tarvel/entity/serializer_bindings.hpp"
#include "tarvel/entity/flattened.hpp"

namespace {

using tarvel::ClassEntry;
using tarvel::ClassInfo;

ClassInfo classes(std::vector<std::pair<int32_t, std::string>> list) {
  std::vector<ClassEntry> entries;
  for (auto& [id, name] : list)
    entries.push_back({id, std::make_shared<const std::string>(name), "DT_" + name});
  return ClassInfo::from_entries(std::move(entries));
}

// The width is the bits needed for the highest id, at least 1: 2 needs 2 bits, 255 needs 8, 256
// needs 9 and 65535 needs 16. It does not depend on how many entries there are.
TEST(ClassInfo, ClassIdBits) {
  const std::pair<std::vector<std::pair<int32_t, std::string>>, uint32_t> cases[] = {
      {{}, 1},
      {{{0, "a"}}, 1},
      {{{1, "a"}}, 1},
      {{{2, "a"}}, 2},
      {{{3, "a"}, {255, "b"}}, 8},
      {{{256, "a"}, {4, "b"}}, 9},
      {{{65535, "a"}}, 16},
  };
  for (const auto& [list, bits] : cases) {
    EXPECT_EQ(classes(list).class_id_bits(), bits);
  }
  EXPECT_EQ(ClassInfo().class_id_bits(), 1u);
}

TEST(ClassInfo, Lookups) {
  const ClassInfo info = classes({{4, "CFoo"}, {1, "CBar"}});
  // by_id has a slot for each id up to the highest, so ids 1 and 4 give five slots; gaps, ids past
  // the end and negative ids find nothing. A copy keeps the token, and a separate build gets a new
  // one.
  EXPECT_EQ(info.by_id().size(), 5u);
  ASSERT_TRUE(info.find_by_id(4));
  EXPECT_EQ(*info.find_by_id(4)->network_name, "CFoo");
  EXPECT_EQ(info.find_by_id(4)->table_name, "DT_CFoo");
  EXPECT_EQ(info.find_by_id(2), nullptr);
  EXPECT_EQ(info.find_by_id(5), nullptr);
  EXPECT_EQ(info.find_by_id(-1), nullptr);
  EXPECT_EQ(info.find_by_name("CBar"), 1);
  EXPECT_EQ(info.find_by_name("CBaz"), std::nullopt);
  EXPECT_NE(info.token(), classes({}).token());
  EXPECT_EQ(ClassInfo(info).token(), info.token());
}

TEST(SerializerBindings, RefreshRebuildsOnlyWhenEitherSideChanged) {
  entity_test::Flattened f;
  f.serializer("CFoo", {f.field({"int32", "m_a"})});
  auto first = f.install();
  auto second = f.install();
  ASSERT_TRUE(first && second);
  const ClassInfo info = classes({{3, "CFoo"}, {1, "CNoSerializer"}});

  tarvel::SerializerBindings bindings;
  bindings.refresh(info, *first);
  // One slot per id up to 3. CNoSerializer has no serializer, so id 1 stays unbound.
  ASSERT_EQ(bindings.bindings.size(), 4u);
  ASSERT_TRUE(bindings.find(3));
  EXPECT_EQ(*bindings.find(3)->class_name, "CFoo");
  EXPECT_EQ(bindings.find(3)->serializer, first->find("CFoo"));
  EXPECT_EQ(bindings.find(1), nullptr);
  EXPECT_EQ(bindings.find(0), nullptr);

  // Unchanged identities: the list is left alone (the marker survives).
  bindings.bindings[0] = tarvel::Binding{};
  bindings.refresh(info, *first);
  EXPECT_TRUE(bindings.bindings[0].has_value());
  // A copy of the container is the same install.
  bindings.refresh(info, tarvel::SerializerContainer(*first));
  EXPECT_TRUE(bindings.bindings[0].has_value());

  // A second install of the same serializers counts as changed. So does a new ClassInfo with the
  // same entries, below.
  bindings.refresh(info, *second);
  EXPECT_FALSE(bindings.bindings[0].has_value());
  EXPECT_EQ(bindings.find(3)->serializer, second->find("CFoo"));

  bindings.bindings[0] = tarvel::Binding{};
  bindings.refresh(classes({{3, "CFoo"}}), *second);
  EXPECT_FALSE(bindings.bindings[0].has_value());

  bindings.refresh(classes({}), *second);
  EXPECT_TRUE(bindings.bindings.empty());
}

}  // namespace
