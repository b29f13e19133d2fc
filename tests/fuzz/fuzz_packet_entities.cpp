// Packet-entities messages over arbitrary entity data, against a small fixed set of classes
// (plain, nested, variable-array and string fields), with and without a class filter, the first
// message's data doubling as an instance baseline: every input must end in a value or an error,
// and the container must stay consistent. The messages also go through the checked decoding
// alone, with the same filter, into a second container: error, change lists, entities and the
// slots read past must agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/bit_writer.hpp"
#include "common/serializer_field.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/outcome_text.hpp"

namespace {

using namespace tarvel;

using vesk_test::BitWriter;
using vesk_test::make_field;

struct World {
  std::shared_ptr<const SymbolTable> symbols = std::make_shared<SymbolTable>();
  SharedSerializer inner = std::make_shared<Serializer>(
      "CInner",
      std::vector<SharedField>{make_field("int64", Decoder(DecoderKind::I64)),
                               make_field("float32", Decoder(DecoderKind::F32Coord))},
      symbols);
  SharedSerializer element = std::make_shared<Serializer>(
      "element", std::vector<SharedField>{make_field("uint64", Decoder(DecoderKind::U64))},
      symbols);
  SharedSerializer a = std::make_shared<Serializer>(
      "CA",
      std::vector<SharedField>{
          make_field("bool", Decoder(DecoderKind::Bool)),
          make_field("uint64", Decoder(DecoderKind::U64)),
          make_field("char*", Decoder(DecoderKind::String)),
          make_field("CInner", Decoder(DecoderKind::Bool), inner),
          make_field("CUtlVector< uint64 >", Decoder(DecoderKind::U64), element,
                     FieldShape{VariableArrayShape{Decoder(DecoderKind::U64)}}),
          make_field("QAngle", Decoder::qangle_bit_count(10))},
      symbols);
  SharedSerializer b = std::make_shared<Serializer>(
      "CB",
      std::vector<SharedField>{
          make_field("Vector", Decoder::vector3(Decoder(DecoderKind::F32NoScale)))},
      symbols);
  SerializerContainer serializers{SerializerContainer::Map{{"CA", a}, {"CB", b}}, symbols};
  ClassInfo class_info =
      ClassInfo::from_entries({{0, std::make_shared<const std::string>("CA"), ""},
                               {2, std::make_shared<const std::string>("CB"), ""},
                               {5, std::make_shared<const std::string>("CMissing"), ""}});
};

// One string-table entry at index 0 with key "0" and `value` (size in 17 bits), LSB first.
std::vector<uint8_t> baseline_entry(std::span<const uint8_t> value) {
  BitWriter w;
  w.bit(true);   // next index
  w.bit(true);   // has key
  w.bit(false);  // not from history
  w.text("0").byte(0);
  w.bit(true);  // has value
  w.bits(value.size(), 17);
  for (uint8_t b : value) w.byte(b);
  return w.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const World world;
  const DecodeLimits limits;
  const ClassFilter filter = {"CA"};
  const std::span<const uint8_t> input(data + 3, size - 3);
  const size_t split = std::min<size_t>(data[2], input.size());

  // Class 0's instance baseline is the first part of the input.
  StringTableContainer tables;
  const auto baseline = input.first(split);
  const std::vector<uint8_t> entry = baseline_entry(baseline);
  StringTableCreate create;
  create.name = "instancebaseline";
  create.string_data = entry;
  create.num_entries = 1;
  if (!tables.create_string_table(create, limits)) __builtin_trap();
  EntityContainer entities;
  EntityContainer checked;
  FieldDecodeContext context = FieldDecodeContext::with_limits(limits, 1.0f / 30);
  std::vector<FieldPath> paths;
  const ClassFilter* chosen = (data[0] & 0x80) != 0 ? &filter : nullptr;
  for (const auto piece : {input.first(split), input.subspan(split)}) {
    auto result = apply_packet_entities(
        {entities, world.serializers, world.class_info, tables, context, paths, chosen, limits},
        piece, data[0] & 0x3F, data[1] & 1);
    if (!result) (void)result.error().to_string();
    auto alone = apply_packet_entities_checked(
        {checked, world.serializers, world.class_info, tables, context, paths, chosen, limits},
        piece, data[0] & 0x3F, data[1] & 1);
    if (entity_test::outcome(entities, result) != entity_test::outcome(checked, alone)) {
      __builtin_trap();
    }
    const auto read_past = [](const EntityContainer& c, size_t i) {
      return i < c.skipped.size() ? c.skipped[i] : -1;
    };
    for (size_t i = 0; i < std::max(entities.skipped.size(), checked.skipped.size()); ++i) {
      if (read_past(entities, i) != read_past(checked, i)) __builtin_trap();
    }
  }
  uint64_t live = 0;
  entities.for_each([&](int32_t index, const Entity& entity) {
    ++live;
    if (entity.id.index != index) __builtin_trap();
    if (chosen != nullptr && *entity.class_name != "CA") __builtin_trap();
  });
  if (live != entities.live) __builtin_trap();
  return 0;
}
