// The (item, ability) pairs read from a controller's imbuement list.
#include "game/ability_stats/imbue_bindings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/replay_state.hpp"

namespace vesk {
namespace {

using tarvel::FieldValue;

// Path of the list's length field; each element's fields sit under it as kList + "." + index + "."
// + member name, which is how with_imbuements writes them and how the error texts below name them.
constexpr const char* kList = "m_PlayerDataGlobal.m_vecImbuements";

// One list element as the builder writes it. The ids are FieldValue, not integers, so a case can
// store a float or a negative value and check that it is refused.
struct Imbuement {
  FieldValue item;
  std::vector<FieldValue> abilities;
};

// The controller in slot 1 with the given list (none: the field is absent).
tarvel::ParserState with_imbuements(const std::optional<std::vector<Imbuement>>& list) {
  vesk_test::ReplayStateBuilder b;
  auto& controller = b.controller(1);
  if (list) {
    // The length goes in as a u32 before the elements. With std::nullopt nothing at all is set,
    // which is what the "no list" case relies on.
    controller.set(kList, FieldValue::u32(static_cast<std::uint32_t>(list->size())));
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string element = std::string(kList) + "." + std::to_string(i);
      controller.set(element + ".m_SourceItemID", (*list)[i].item);
      controller.vector(element + ".m_vecImbuedAbilities", (*list)[i].abilities);
    }
  }
  return b.build();
}

std::string read(const tarvel::ParserState& state) {
  FieldKeyCache keys;
  // Reads the entity in slot 1, which with_imbuements always creates. Each pair becomes
  // "item>ability " with a trailing space, so an empty result reads as "". An error becomes its
  // text, so one string comparison covers both outcomes.
  auto bindings = imbue_bindings(state, keys, *state.entities.find(1));
  if (!bindings) return bindings.error().to_string();
  std::string text;
  for (const auto& [item, ability] : *bindings) {
    text += std::to_string(item) + ">" + std::to_string(ability) + " ";
  }
  return text;
}

FieldValue u(std::uint32_t v) {
  return FieldValue::u32(v);
}

// The expected texts show that pairs come out sorted by item and then by ability, that repeats
// collapse to one pair, and that 0 is a valid id. One bad id fails the whole read, even after a
// valid imbuement, and the error names the element's full path.
TEST(ImbueBindings, PairsOrderedAndHeldOnce) {
  struct Case {
    const char* name;
    std::optional<std::vector<Imbuement>> list;
    std::string expected;
  };
  const Case cases[] = {
      {"empty list", std::vector<Imbuement>{}, ""},
      {"imbuement without abilities", std::vector<Imbuement>{{u(9), {}}}, ""},
      {"one item into two abilities", std::vector<Imbuement>{{u(9), {u(500), u(400)}}},
       "9>400 9>500 "},
      {"repeats inside one imbuement and across two",
       std::vector<Imbuement>{{u(9), {u(5), u(5)}}, {u(3), {u(7)}}, {u(9), {u(5)}}}, "3>7 9>5 "},
      {"ids 0 stay", std::vector<Imbuement>{{u(0), {u(0)}}}, "0>0 "},
      {"item id as a float", std::vector<Imbuement>{{FieldValue::f32(2.5f), {u(1)}}},
       "invalid ID in m_PlayerDataGlobal.m_vecImbuements.0.m_SourceItemID"},
      {"ability id negative", std::vector<Imbuement>{{u(1), {u(2)}}, {u(1), {FieldValue::i32(-1)}}},
       "invalid ID in m_PlayerDataGlobal.m_vecImbuements.1.m_vecImbuedAbilities.0"},
      {"no list", std::nullopt, "missing replay field m_PlayerDataGlobal.m_vecImbuements"},
  };
  // Each case builds a fresh state, so nothing carries over between cases.
  for (const Case& c : cases) EXPECT_EQ(read(with_imbuements(c.list)), c.expected) << c.name;
}

// Each length is checked under its own full name; elements it promises must be there.
TEST(ImbueBindings, LengthsAreChecked) {
  const std::string list = kList;
  const std::string abilities = list + ".0.m_vecImbuedAbilities";
  struct Case {
    const char* name;
    std::string field;
    FieldValue length;
    std::string expected;
  };
  const Case cases[] = {
      {"list past element addressing", list, u(257), "invalid vector length for " + list},
      {"abilities of 65537", abilities, u(65537), "invalid vector length for " + abilities},
      {"abilities missing element", abilities, u(2), "missing replay field " + abilities + ".1"},
      {"list missing element", list, u(2), "missing replay field " + list + ".1.m_SourceItemID"},
  };
  // Each case starts from a valid one-element list and then overwrites a single length field. A
  // length larger than the number of elements written makes the read fail at the first absent
  // element, index 1.
  for (const Case& c : cases) {
    tarvel::ParserState state = with_imbuements(std::vector<Imbuement>{{u(9), {u(5)}}});
    // The key is resolved through the controller class's serializer so that the raw length value
    // can be replaced directly. ASSERT_TRUE stops the test if the path is unknown.
    const auto key = state.serializers.find("CCitadelPlayerController")->resolve_field_key(c.field);
    ASSERT_TRUE(key) << c.name;
    // insert_or_assign replaces the length the builder wrote, leaving the element fields as they
    // were.
    state.entities.slots[1]->fields.insert_or_assign(*key, tarvel::FieldValue(c.length));
    EXPECT_EQ(read(state), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vesk
