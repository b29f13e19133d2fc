/*
 * Tests three parts of serializer setup: parse_type on type text, get_field_metadata's choice of
 * decoder and shape for a type under a decoder profile, and installing flattened serializer
 * definitions built with entity_test::Flattened. The describe helpers reduce parsed types and
 * metadata to short text, so the tables compare strings. The install tests cover several
 * behaviours. One field index listed twice is one object, and nested serializers are linked by
 * name only when already defined. Array elements get their own serializers, and a redefinition
 * replaces a name without relinking earlier users. Installs get distinct tokens. Errors and decode
 * limits are checked, limits before indexes.
 */
#include "tarvel/entity/serializers.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tarvel/entity/flattened.hpp"

namespace {

using entity_test::FieldSpec;
using entity_test::Flattened;
using entity_test::game_profile;
using tarvel::DecoderProfile;
using tarvel::FieldMetadata;
using tarvel::FieldType;

// Quoted base, then " ptr", a numeric count in brackets, a textual count quoted in brackets, and
// the generic argument recursively in angle brackets. "int32[MAX_SLOTS]" gives "'int32'
// ['MAX_SLOTS']".
std::string describe(const FieldType& t) {
  std::string out = "'" + t.base + "'";
  if (t.pointer) out += " ptr";
  if (t.count) out += " [" + std::to_string(*t.count) + "]";
  if (t.count_text) out += " ['" + *t.count_text + "']";
  if (t.generic) out += " <" + describe(*t.generic) + ">";
  return out;
}

// Decoder text, then the shape. A shape that is none of the three array alternatives prints as
// "pointer".
std::string describe(const FieldMetadata& m) {
  std::string out = m.decoder.debug_string();
  if (!m.shape) return out;
  if (const auto* f = std::get_if<tarvel::FixedArrayShape>(&*m.shape))
    return out + " fixed " + std::to_string(f->length);
  if (const auto* v = std::get_if<tarvel::VariableArrayShape>(&*m.shape))
    return out + " variable of " + v->element.debug_string();
  if (std::holds_alternative<tarvel::VariableSerializerArrayShape>(*m.shape))
    return out + " variable of serializers";
  return out + " pointer";
}

// nested("int32", 2, "A") gives "A<A<int32>>", so `levels` is the generic depth.
std::string nested(const char* inner, int levels, const char* outer) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += std::string(outer) + "<";
  text += inner;
  text += std::string(levels, '>');
  return text;
}

TEST(ParseType, Table) {
  // A leading "+" parses as a count, while "-1", an empty count and one too large for 64 bits keep
  // their text. An array suffix after a closing ">" stays in the base, and text that does not
  // parse as a generic, such as "a>b<c", is all base.
  const std::pair<std::string, std::string> cases[] = {
      {"CHandle< CBaseEntity >", "'CHandle' <'CBaseEntity'>"},
      {" CBodyComponent * ", "'CBodyComponent' ptr"},
      {"int32[64]", "'int32' [64]"},
      {"int32[ +7 ]", "'int32' [7]"},
      {"int32[MAX_SLOTS]", "'int32' ['MAX_SLOTS']"},
      {"int32[]", "'int32' ['']"},
      {"int32[-1]", "'int32' ['-1']"},
      {"int32[18446744073709551616]", "'int32' ['18446744073709551616']"},
      {"CUtlVector< CHandle< CBaseEntity > >", "'CUtlVector' <'CHandle' <'CBaseEntity'>>"},
      {"CUtlVector<int32>[2]", "'CUtlVector<int32>' [2]"},
      {"\xC2\xA0\xE3\x80\x80"
       "float32\xE2\x80\x80\t",
       "'float32'"},
      {"a>b<c", "'a>b<c'"},
      {"", "''"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(describe(tarvel::parse_type(text)), expected);
  }
}

TEST(ParseType, NestingIsCapped) {
  // The checked form accepts 32 generic levels and rejects 33.
  EXPECT_TRUE(tarvel::parse_type_checked(nested("int32", 32, "A")));
  EXPECT_FALSE(tarvel::parse_type_checked(nested("int32", 33, "A")));
  // The unchecked form stops at the cap instead of recursing through the whole text.
  const FieldType deep = tarvel::parse_type(nested("int32", 100000, "A"));
  int depth = 0;
  // Counts generic links down the chain; the unchecked parse keeps exactly 32 of the 100000.
  for (const FieldType* t = &deep; t->generic; t = t->generic.get()) ++depth;
  EXPECT_EQ(depth, 32);
  // Copying and comparing the 32-level tree exercises copy and equality on a deep type.
  const FieldType copy = deep;
  EXPECT_EQ(copy, deep);
}

TEST(FieldMetadata, ChoiceOfDecoderAndShape) {
  struct Case {
    const char* type;
    FieldSpec defn;  // name, encoder, bit count, nested flag
    const char* expected;
  };
  // Under game_profile, "int32[]" and an unknown count text get 64 elements, while
  // MAX_ABILITY_DRAFT_ABILITIES gets 48. A char array reads as String. Vectors read a U64 length
  // with the element's decoder, and a vector of vectors has U64 elements. Pointer and body
  // component types read a Bool presence unless an encoder such as fixed8 is given. A QAngle with
  // no or 0 bit count reads as coord.
  const Case cases[] = {
      {"bool", {}, "Bool"},
      {"int16", {}, "I64"},
      {"uint32", {}, "U64"},
      {"char", {}, "U64"},
      {"CUtlSymbolLarge", {}, "String"},
      {"CUtlBinaryBlock", {}, "BinaryBlock"},
      {"CHandle< CBaseEntity >", {}, "U64"},
      {"CStrongHandle<InfoForResourceTypeCModel>", {.encoder = "fixed64"}, "U64Fixed64"},
      {"int32", {.encoder = "fixed8"}, "I64Fixed8"},
      {"uint16", {.encoder = "fixed8"}, "U64Fixed8"},
      {"uint64", {.encoder = "fixed64"}, "U64Fixed64"},
      {"int32[]", {}, "I64 fixed 64"},
      {"char[64]", {}, "String"},
      {"int32[MAX_ABILITY_DRAFT_ABILITIES]", {}, "I64 fixed 48"},
      {"int32[MAX_SOMETHING_ELSE]", {}, "I64 fixed 64"},
      {"CHandle<CBaseEntity>[10]", {}, "U64 fixed 10"},
      {"CUtlVector< int32 >", {}, "U64 variable of I64"},
      {"CNetworkUtlVectorBase< CHandle< CBaseEntity > >", {}, "U64 variable of U64"},
      {"CUtlVectorEmbeddedNetworkVar< CFoo >", {.nested = "CFoo"}, "U64 variable of serializers"},
      {"CUtlVector< CUtlVector< float32 > >", {}, "U64 variable of U64"},
      {"CUtlVector< Vector >[2]", {}, "U64 fixed 2"},
      {"CFoo*", {.nested = "CFoo"}, "Bool pointer"},
      {"CBodyComponent", {}, "Bool pointer"},
      {"CBodyComponentDCGBaseAnimating", {}, "Bool pointer"},
      {"CBodyComponent", {.encoder = "fixed8"}, "U64Fixed8"},
      {"m_SpeechBubbles", {}, "U64 variable of serializers"},
      {"float32", {.name = "m_flSimulationTime", .bit_count = 8}, "F32SimulationTime"},
      {"GameTime_t", {}, "F32NoScale"},
      {"CNetworkedQuantizedFloat", {.encoder = "coord"}, "F32Coord"},
      {"Vector", {.encoder = "normal"}, "Vector3Normal"},
      {"VectorWS", {.encoder = "coord"}, "Vector3(F32Coord)"},
      {"Vector2D", {}, "Vector2(F32NoScale)"},
      {"Vector4D", {.encoder = "normal"}, "Vector4(F32Normal)"},
      {"Quaternion", {}, "FloatVecN { count: 4, inner: F32NoScale }"},
      {"CTransform", {}, "FloatVecN { count: 6, inner: F32NoScale }"},
      {"QAngle", {.bit_count = 0}, "QAngleCoord"},
      {"QAngle", {}, "QAngleCoord"},
      {"QAngle", {.bit_count = 10}, "QAngleBitCount { bit_count: 10 }"},
      {"QAngle",
       {.encoder = "qangle_pitch_yaw", .bit_count = 8},
       "QAnglePitchYaw { bit_count: 8 }"},
      {"QAngle", {.encoder = "qangle_pitch_yaw"}, "QAnglePitchYaw { bit_count: 0 }"},
      {"QAngle", {.encoder = "qangle_precise"}, "QAnglePreciseRaw"},
      {"a>b<c", {}, "U64"},
  };
  const DecoderProfile profile = game_profile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const FieldSpec& s = c.defn;
    // Turns the spec's owned encoder text into the string_view optional the call takes.
    const std::optional<std::string_view> encoder =
        s.encoder ? std::optional<std::string_view>(*s.encoder) : std::nullopt;
    // Only whether a nested serializer name exists is passed, not the name itself.
    EXPECT_EQ(
        describe(tarvel::get_field_metadata(profile, c.type, s.name, s.low, s.high, s.bit_count,
                                            s.flags, encoder, s.nested.has_value())),
        c.expected);
  }
}

TEST(FieldMetadata, DeepVectorNestingStopsAtTheCap) {
  // Past 32 levels the rest is an unnamed type (U64); install rejects such types instead.
  const std::string deep = nested("int32", 100000, "CUtlVector");
  // Stopping at the cap still leaves a vector whose element is a vector, so the text is "U64
  // variable of U64".
  EXPECT_EQ(describe(tarvel::get_field_metadata({}, deep, "m", std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt, false)),
            "U64 variable of U64");
  bool too_deep = false;
  (void)tarvel::TypePlan::build({}, deep, false, too_deep);
  EXPECT_TRUE(too_deep);
  too_deep = false;
  (void)tarvel::TypePlan::build({}, nested("int32", 32, "CUtlVector"), false, too_deep);
  EXPECT_FALSE(too_deep);
}

TEST(FieldMetadata, ProfileSwitches) {
  const DecoderProfile plain;
  const auto choose = [](const DecoderProfile& p, const char* type, std::string_view name,
                         std::optional<std::string_view> encoder, std::optional<int32_t> bits) {
    return describe(tarvel::get_field_metadata(p, type, name, std::nullopt, std::nullopt, bits,
                                               std::nullopt, encoder, false));
  };
  // Without the game profile, qangle_precise reads as QAnglePrecise rather than the raw form, and
  // qangle_pitch_yaw falls back to a bit-count reader. The body component subtype and
  // m_SpeechBubbles are plain U64.
  EXPECT_EQ(choose(plain, "char", "m_c", std::nullopt, std::nullopt), "String");
  EXPECT_EQ(choose(plain, "QAngle", "m_a", "qangle_precise", std::nullopt), "QAnglePrecise");
  EXPECT_EQ(choose(plain, "QAngle", "m_a", "qangle_pitch_yaw", 8),
            "QAngleBitCount { bit_count: 8 }");
  EXPECT_EQ(choose(plain, "CBodyComponentDCGBaseAnimating", "m_b", std::nullopt, std::nullopt),
            "U64");
  EXPECT_EQ(choose(plain, "m_SpeechBubbles", "m_b", std::nullopt, std::nullopt), "U64");
  DecoderProfile ammo;
  ammo.ammo_var_name = "m_iClip1";
  // Only the field whose name equals ammo_var_name reads as Ammo; m_iClip2 keeps its fixed-array
  // shape.
  EXPECT_EQ(choose(ammo, "uint32[4]", "m_iClip1", std::nullopt, std::nullopt), "Ammo");
  EXPECT_EQ(choose(ammo, "uint32[4]", "m_iClip2", std::nullopt, std::nullopt), "U64 fixed 4");
}

TEST(InstallSerializers, BuildsSharedFieldsAndNestedSerializers) {
  Flattened f;
  // m_eGameMode is listed by CCitadelGameRules, by the proxy and by CLater.
  const int32_t mode = f.field({"int32", "m_eGameMode"});
  const int32_t rules = f.field({"CCitadelGameRules*", "m_pGameRules", "CCitadelGameRules"});
  const int32_t later = f.field({"CLater*", "m_pLater", "CLater"});
  f.serializer("CCitadelGameRules", {mode});
  f.serializer("CCitadelGameRulesProxy", {rules, later, mode});
  f.serializer("CLater", {mode});
  auto container = f.install(game_profile());
  ASSERT_TRUE(container) << container.error().to_string();
  // All three names are installed, CLater included, even though the proxy's link to it stays
  // empty.
  EXPECT_EQ(container->by_name().size(), 3u);

  const auto proxy = container->find("CCitadelGameRulesProxy");
  const auto game_rules = container->find("CCitadelGameRules");
  ASSERT_TRUE(proxy && game_rules);
  EXPECT_EQ(proxy->name(), "CCitadelGameRulesProxy");
  ASSERT_EQ(proxy->field_count(), 3u);
  EXPECT_EQ(proxy->field(0)->serializer, game_rules);
  EXPECT_EQ(describe(proxy->field(0)->metadata), "Bool pointer");
  // A serializer named before it is defined is not found, and that is not an error.
  EXPECT_EQ(proxy->field(1)->serializer, nullptr);
  // One field index listed twice is one object.
  EXPECT_EQ(proxy->field(2), game_rules->field(0));
  EXPECT_EQ(proxy->field(2)->var_type, "int32");
  EXPECT_FALSE(proxy->field(2)->serializer_name);
  EXPECT_EQ(proxy->field(0)->serializer_name, "CCitadelGameRules");
  EXPECT_EQ(container->find("CMissing"), nullptr);
}

TEST(InstallSerializers, ArrayShapes) {
  Flattened f;
  const int32_t value = f.field({"float32", "m_flValue"});
  const int32_t fixed = f.field({"CHandle<CBaseEntity>[65536]", "m_hItems"});
  const int32_t fixed_nested = f.field({"CStat[3]", "m_stats", "CStat"});
  const int32_t ints = f.field({"CUtlVector< int32 >", "m_vecInts"});
  const int32_t stats = f.field({"CUtlVector< CStat >", "m_vecStats", "CStat"});
  const int32_t poly =
      f.field({.type = "CStat*", .name = "m_pStat", .nested = "CStat", .polymorphic = true});
  f.serializer("CStat", {value});
  f.serializer("CHolder", {fixed, fixed_nested, ints, stats, poly});
  auto container = f.install();
  ASSERT_TRUE(container) << container.error().to_string();
  const auto holder = container->find("CHolder");
  const auto stat = container->find("CStat");
  ASSERT_TRUE(holder && stat);

  // A fixed array's serializer reports every element as the same shared field.
  const auto& items = *holder->field(0);
  ASSERT_TRUE(items.serializer);
  // The element serializer is unnamed. Its 65536 fields are one shared object, and an index equal
  // to the count finds nothing.
  EXPECT_EQ(items.serializer->name(), "");
  EXPECT_EQ(items.serializer->field_count(), 65536u);
  EXPECT_EQ(items.serializer->field(0), items.serializer->field(65535));
  EXPECT_EQ(items.serializer->find_field(65536), nullptr);
  // Each element carries the array's own metadata, and the parsed type keeps the count.
  EXPECT_EQ(describe(items.serializer->field(7)->metadata), "U64 fixed 65536");
  EXPECT_EQ(items.field_type->count, 65536u);

  const auto& stat_array = *holder->field(1);
  // For a fixed array of a nested serializer, each element links CStat and keeps the array's
  // variable name.
  EXPECT_EQ(stat_array.serializer->field_count(), 3u);
  EXPECT_EQ(stat_array.serializer->field(2)->serializer, stat);
  EXPECT_EQ(stat_array.serializer->field(2)->var_name, "m_stats");

  const auto& int_vector = *holder->field(2);
  EXPECT_EQ(describe(int_vector.metadata), "U64 variable of I64");
  ASSERT_EQ(int_vector.serializer->field_count(), 1u);
  // A vector of scalars has one unnamed, untyped element field with the element decoder and no
  // serializer.
  const auto& int_element = *int_vector.serializer->field(0);
  EXPECT_EQ(describe(int_element.metadata), "I64");
  EXPECT_EQ(int_element.var_name, "");
  EXPECT_EQ(int_element.var_type, "");
  EXPECT_EQ(int_element.serializer, nullptr);

  const auto& stat_vector = *holder->field(3);
  const auto& stat_element = *stat_vector.serializer->field(0);
  // A vector of serializers has an element that decodes with Default and links the nested
  // serializer.
  EXPECT_EQ(describe(stat_element.metadata), "Default");
  EXPECT_EQ(stat_element.serializer, stat);

  // A polymorphic pointer keeps its shape and reads with Poly.
  EXPECT_EQ(describe(holder->field(4)->metadata), "Poly pointer");
  EXPECT_EQ(holder->field(4)->serializer, stat);
}

TEST(InstallSerializers, LaterSerializerOfTheSameNameReplacesTheEarlier) {
  Flattened f;
  const int32_t a = f.field({"int32", "m_a"});
  const int32_t b = f.field({"int32", "m_b"});
  const int32_t ptr = f.field({"CThing*", "m_pThing", "CThing"});
  f.serializer("CThing", {a});
  f.serializer("CUser", {ptr});
  f.serializer("CThing", {a, b});
  auto container = f.install();
  ASSERT_TRUE(container);
  // The second CThing replaces the first by name, but CUser, installed between them, still points
  // at the one-field definition.
  EXPECT_EQ(container->find("CThing")->field_count(), 2u);
  EXPECT_EQ(container->find("CUser")->field(0)->serializer->field_count(), 1u);
}

TEST(InstallSerializers, EmptyDefinitionInstallsNothing) {
  auto container = Flattened().install();
  ASSERT_TRUE(container);
  EXPECT_TRUE(container->by_name().empty());
  // Every install has a fresh identity; copies share it.
  auto second = Flattened().install();
  ASSERT_TRUE(second);
  // Tokens differ between two installs of the same empty definition.
  EXPECT_NE(container->token(), second->token());
  const tarvel::SerializerContainer copy = *container;
  EXPECT_EQ(copy.token(), container->token());
}

TEST(InstallSerializers, Errors) {
  struct Case {
    const char* name;
    Flattened def;
    tarvel::DecodeLimits limits;
    const char* expected;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, auto build, tarvel::DecodeLimits limits,
                       const char* expected) {
    Flattened f;
    build(f);
    cases.push_back({name, std::move(f), limits, expected});
  };
  tarvel::DecodeLimits two;
  // Each error case built with `two` exceeds one of these limits by one, so the messages read "3 >
  // 2".
  two.flattened_serializers = two.flattened_serializer_fields = 2;
  two.flattened_serializer_symbols = two.decoded_field_string = 2;
  two.fixed_serializer_array_elements = 2;

  add(
      "serializer count",
      [](Flattened& f) { f.serializer("a", {}).serializer("b", {}).serializer("c", {}); }, two,
      "flattened serializers exceeds decode limit: 3 > 2");
  add(
      "field count",
      [](Flattened& f) {
        for (int i = 0; i < 3; ++i) f.field({"a", "b"});
      },
      two, "flattened serializer fields exceeds decode limit: 3 > 2");
  add(
      "symbol count",
      [](Flattened& f) {
        f.symbol("a");
        f.symbol("b");
        f.symbol("c");
      },
      two, "flattened serializer symbols exceeds decode limit: 3 > 2");
  add(
      "symbol bytes",
      [](Flattened& f) {
        // The symbol-byte limit applies to each symbol's length: "ab" at 2 passes and "abc" at 3
        // fails.
        f.symbol("ab");
        f.symbol("abc");
      },
      two, "flattened serializer symbol bytes exceeds decode limit: 3 > 2");
  // The limit counts listed indexes, duplicates included, and it fails before the missing field 0
  // is noticed.
  add(
      "fields in one serializer", [](Flattened& f) { f.serializer("a", {0, 0, 0}); }, two,
      "fields in one serializer exceeds decode limit: 3 > 2");
  add(
      "negative name symbol", [](Flattened& f) { f.def().serializers.push_back({-1, {}}); }, {},
      "parse error: negative serializer name symbol index -1");
  // An unnamed serializer is reported as symbol index 0, which is out of range when there are no
  // symbols.
  add(
      "unnamed serializer without symbols",
      [](Flattened& f) { f.def().serializers.push_back({std::nullopt, {}}); }, {},
      "parse error: serializer name symbol index 0 out of range (0 symbols)");
  // The two symbols come from the field's type and name; index 2 equals the symbol count and is
  // rejected.
  add(
      "field encoder symbol",
      [](Flattened& f) {
        f.field({"a", "b"});
        f.def().fields[0].var_encoder_sym = 2;
      },
      {}, "parse error: field encoder symbol index 2 out of range (2 symbols)");
  add(
      "negative send node symbol",
      [](Flattened& f) {
        f.field({"a", "b"});
        f.def().fields[0].send_node_sym = -5;
      },
      {}, "parse error: negative send node symbol index -5");
  add(
      "negative field index", [](Flattened& f) { f.serializer("a", {-1}); }, {},
      "parse error: negative serializer field index -1");
  add(
      "field index out of range",
      [](Flattened& f) {
        f.field({"int32", "m_a"});
        f.serializer("a", {0, 1});
      },
      {}, "parse error: serializer field index 1 out of range (1 fields)");
  // The negative index is never reported, because the serializer count is checked first.
  add(
      "limits are checked before indexes",
      [](Flattened& f) { f.serializer("a", {-1}).serializer("b", {}).serializer("c", {}); }, two,
      "flattened serializers exceeds decode limit: 3 > 2");
  tarvel::DecodeLimits two_elements;
  two_elements.fixed_serializer_array_elements = 2;
  add(
      "fixed array above the element limit",
      [](Flattened& f) { f.serializer("a", {f.field({"int32[3]", "m"})}); }, two_elements,
      "fixed serializer array elements exceeds decode limit: 3 > 2");
  add(
      "template nesting",
      [](Flattened& f) { f.serializer("a", {f.field({nested("int32", 33, "CHandle"), "m"})}); }, {},
      "parse error: type nesting exceeds 32 levels");
  add(
      "vector nesting inside an array",
      [](Flattened& f) {
        f.serializer("a", {f.field({nested("int32", 33, "CUtlVector") + "[2]", "m"})});
      },
      {}, "parse error: type nesting exceeds 32 levels");
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Install uses the default profile and the case's limits, and must fail with exactly the
    // expected text.
    auto result = c.def.install({}, c.limits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), c.expected);
  }
}

TEST(InstallSerializers, LimitsPassAtTheirValue) {
  Flattened f;
  // The last symbol check passes with 32 levels, where 33 were rejected above.
  const std::string deepest = nested("x", 32, "CUtlVector");  // 32 levels are fine
  f.serializer("a", {f.field({"int32[2]", "m"}), f.field({deepest, "v"})});
  // Each limit is set to exactly what this definition holds, showing a count equal to its limit
  // passes. That is one serializer, two fields, five symbols, the longest symbol text and two
  // array elements.
  tarvel::DecodeLimits exact;
  exact.flattened_serializers = 1;
  exact.flattened_serializer_fields = 2;
  exact.flattened_serializer_symbols = 5;
  exact.decoded_field_string = deepest.size();
  exact.fixed_serializer_array_elements = 2;
  auto installed = f.install({}, exact);
  ASSERT_TRUE(installed) << installed.error().to_string();
  // The two-element fixed array gets an element serializer with two fields.
  EXPECT_EQ(installed->find("a")->field(0)->serializer->field_count(), 2u);
}

}  // namespace
