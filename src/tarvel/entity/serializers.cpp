/*
 * Turns a flattened serializer message into a SerializerContainer keyed by name.
 * install_serializers first validates counts, string lengths and symbol indexes against the
 * limits. A Builder then makes one shared SerializerField per field index, with its parsed type,
 * its decoder metadata from a cached TypePlan and its nested or array serializer. It wraps each
 * serializer's fields in a shared Serializer. Every built object and the container share one
 * symbol table. Type and plan caches are keyed by canonical symbol text, so equal texts are parsed
 * and planned once.
 */
#include "tarvel/entity/serializers.hpp"
#include "support/try.hpp"

#include <string>

namespace tarvel {

namespace {

Result<void> check_symbol_index(int32_t index, size_t symbol_count, std::string_view what) {
  if (index < 0)
    return std::unexpected(
        Error::parse("negative " + std::string(what) + " symbol index " + std::to_string(index)));
  if (static_cast<uint64_t>(index) >= symbol_count)
    return std::unexpected(Error::parse(std::string(what) + " symbol index " +
                                        std::to_string(index) + " out of range (" +
                                        std::to_string(symbol_count) + " symbols)"));
  return {};
}

// Runs before anything is built, so that Builder can index the symbol table with every present
// symbol index unchecked; field indexes inside serializers are checked later, in Builder::build.
Result<void> check_definition(const FlattenedSerializer& def, const DecodeLimits& limits) {
  if (auto r = check_limit(def.serializers.size(), limits.flattened_serializers,
                           "flattened serializers");
      !r)
    return r;
  if (auto r = check_limit(def.fields.size(), limits.flattened_serializer_fields,
                           "flattened serializer fields");
      !r)
    return r;
  if (auto r = check_limit(def.symbols.size(), limits.flattened_serializer_symbols,
                           "flattened serializer symbols");
      !r)
    return r;
  // Each symbol's length is held to the same limit as a decoded string field.
  for (const std::string& symbol : def.symbols) {
    if (auto r = check_limit(symbol.size(), limits.decoded_field_string,
                             "flattened serializer symbol bytes");
        !r)
      return r;
  }
  const size_t symbols = def.symbols.size();
  for (const FlattenedSerializerDefinition& s : def.serializers) {
    if (auto r = check_limit(s.field_indexes.size(), limits.flattened_serializer_fields,
                             "fields in one serializer");
        !r)
      return r;
    // A missing name index counts as 0, so a serializer without one needs at least one symbol.
    if (auto r = check_symbol_index(s.name_sym.value_or(0), symbols, "serializer name"); !r)
      return r;
  }
  for (const FlattenedFieldDefinition& f : def.fields) {
    const std::pair<const std::optional<int32_t>*, std::string_view> indexes[] = {
        {&f.var_type_sym, "field type"},
        {&f.var_name_sym, "field name"},
        {&f.field_serializer_name_sym, "nested serializer"},
        {&f.send_node_sym, "send node"},
        {&f.var_encoder_sym, "field encoder"},
    };
    for (const auto& [index, what] : indexes) {
      // Absent symbol indexes pass; they later read as empty text or as no text.
      if (!*index) continue;
      if (auto r = check_symbol_index(**index, symbols, what); !r) return r;
    }
  }
  return {};
}

// One install's working state: the symbol table, the per-text caches and the serializers
// inserted so far, keyed by the first symbol index holding each distinct text.
class Builder {
 public:
  // cache_ is sized from fields_, which is declared earlier and so already holds the moved fields.
  // profile_ and limits_ are references, so the Builder must not outlive the objects passed in.
  Builder(FlattenedSerializer&& def, const DecoderProfile& profile, const DecodeLimits& limits)
      : profile_(profile),
        limits_(limits),
        fields_(std::move(def.fields)),
        symbols_(std::make_shared<const SymbolTable>(std::move(def.symbols))),
        cache_(fields_.size()) {
    const SymbolTable& symbols = *symbols_;
    canonical_.resize(symbols.size());
    std::unordered_map<std::string_view, uint32_t> first_index;
    first_index.reserve(symbols.size());
    // try_emplace keeps the first index of each text: symbols a, b, a give canonical indexes 0, 1,
    // 0, so caches keyed by them treat equal texts as one.
    for (size_t i = 0; i < symbols.size(); ++i) {
      canonical_[i] = first_index.try_emplace(symbols[i], static_cast<uint32_t>(i)).first->second;
    }
    empty_type_ = std::make_shared<const FieldType>();
  }

  Result<SerializerContainer> build(const std::vector<FlattenedSerializerDefinition>& serializers) {
    for (const FlattenedSerializerDefinition& s : serializers) {
      const uint32_t name_index = static_cast<uint32_t>(s.name_sym.value_or(0));
      std::vector<SharedField> fields;
      fields.reserve(s.field_indexes.size());
      for (const int32_t index : s.field_indexes) {
        if (index < 0)
          return std::unexpected(
              Error::parse("negative serializer field index " + std::to_string(index)));
        if (static_cast<uint64_t>(index) >= fields_.size())
          return std::unexpected(Error::parse("serializer field index " + std::to_string(index) +
                                              " out of range (" + std::to_string(fields_.size()) +
                                              " fields)"));
        // A field index listed by several serializers is built once, and the same shared field is
        // handed to each.
        SharedField& cached = cache_[static_cast<size_t>(index)];
        if (!cached) {
          auto field = build_field(fields_[static_cast<size_t>(index)]);
          VESK_TRY(field);
          cached = std::move(*field);
        }
        fields.push_back(cached);
      }
      // Keyed by canonical text, so a later serializer with the same name replaces the earlier one
      // in the result; fields built before keep the one they found.
      inserted_[canonical_[name_index]] =
          std::make_shared<const Serializer>((*symbols_)[name_index], std::move(fields), symbols_);
    }
    SerializerContainer::Map by_name;
    by_name.reserve(inserted_.size());
    // The keys are views into the shared symbol table, which is passed to the container along with
    // the map.
    for (auto& [index, serializer] : inserted_)
      by_name.emplace((*symbols_)[index], std::move(serializer));
    return SerializerContainer(std::move(by_name), symbols_);
  }

 private:
  // Stands for an absent symbol in cache keys, so all definitions lacking that symbol share one
  // entry.
  static constexpr uint32_t kNoSymbol = UINT32_MAX;

  std::string_view text(std::optional<int32_t> index) const {
    return index ? std::string_view((*symbols_)[static_cast<size_t>(*index)]) : std::string_view();
  }
  std::optional<std::string_view> optional_text(std::optional<int32_t> index) const {
    if (!index) return std::nullopt;
    return std::string_view((*symbols_)[static_cast<size_t>(*index)]);
  }
  uint32_t text_id(std::optional<int32_t> index) const {
    return index ? canonical_[static_cast<size_t>(*index)] : kNoSymbol;
  }

  static Error too_deep() { return Error::parse("type nesting exceeds 32 levels"); }

  Result<std::shared_ptr<const FieldType>> field_type(const FlattenedFieldDefinition& d) {
    const uint32_t id = text_id(d.var_type_sym);
    if (auto it = types_.find(id); it != types_.end()) return it->second;
    // Parsed once per distinct type text. A text nested past kMaxTypeNesting fails the whole
    // install instead of being cut short as parse_type would.
    auto parsed = parse_type_checked(text(d.var_type_sym));
    if (!parsed) return std::unexpected(too_deep());
    auto shared = std::make_shared<const FieldType>(std::move(*parsed));
    types_.emplace(id, shared);
    return shared;
  }

  Result<const TypePlan*> plan(const FlattenedFieldDefinition& d) {
    const bool nested = d.field_serializer_name_sym.has_value();
    // The type's canonical index is shifted left, and the low bit tells whether the field names a
    // nested serializer: type index 5 with one gives key 11. The 64-bit key leaves room for
    // kNoSymbol.
    const uint64_t key = (uint64_t{text_id(d.var_type_sym)} << 1) | (nested ? 1 : 0);
    if (auto it = plans_.find(key); it != plans_.end()) return &it->second;
    bool nested_too_deep = false;
    TypePlan built = TypePlan::build(profile_, text(d.var_type_sym), nested, nested_too_deep);
    if (nested_too_deep) return std::unexpected(too_deep());
    // A pointer into plans_ stays valid across later insertions because rehashing an unordered_map
    // does not move its elements.
    return &plans_.emplace(key, std::move(built)).first->second;
  }

  Result<SharedField> build_field(const FlattenedFieldDefinition& d) {
    SerializerField field;
    field.var_type = text(d.var_type_sym);
    field.var_name = text(d.var_name_sym);
    field.serializer_name = optional_text(d.field_serializer_name_sym);
    field.send_node = optional_text(d.send_node_sym);
    field.var_encoder = optional_text(d.var_encoder_sym);
    field.bit_count = d.bit_count;
    field.low_value = d.low_value;
    field.high_value = d.high_value;
    field.encode_flags = d.encode_flags;
    // The string views above point into the shared table; holding symbols_ in each field keeps
    // them valid.
    field.symbols = symbols_;

    auto type = field_type(d);
    VESK_TRY(type);
    field.field_type = std::move(*type);
    auto type_plan = plan(d);
    VESK_TRY(type_plan);
    field.metadata =
        (*type_plan)
            ->evaluate(profile_, FieldInputs{field.var_name, d.low_value, d.high_value, d.bit_count,
                                             d.encode_flags, field.var_encoder});
    // A polymorphic field replaces whatever decoder the plan chose.
    if (d.polymorphic) field.metadata.decoder = Decoder(DecoderKind::Poly);

    SharedSerializer looked_up;
    // Only serializers defined earlier in the message are found; a reference to a later or unknown
    // name leaves the field without a serializer.
    if (d.field_serializer_name_sym) {
      if (auto it = inserted_.find(text_id(d.field_serializer_name_sym)); it != inserted_.end())
        looked_up = it->second;
    }

    const std::optional<FieldShape>& shape = field.metadata.shape;
    if (const FixedArrayShape* fixed = field.metadata.fixed_array()) {
      const uint64_t length = fixed->length;
      // Checked here, from the parsed length, because check_definition cannot see array lengths.
      VESK_TRY(check_limit(length, limits_.fixed_serializer_array_elements,
                           "fixed serializer array elements"));
      // The element is a copy of the whole field, taken before field.serializer is set. It gets
      // the looked-up serializer, while the outer field gets an unnamed serializer repeating it
      // length times.
      SerializerField element = field;
      element.serializer = std::move(looked_up);
      field.serializer = std::make_shared<const Serializer>(Serializer::repeated(
          "", std::make_shared<const SerializerField>(std::move(element)), length, symbols_));
    } else if (field.metadata.is_variable()) {
      // A variable array becomes an unnamed one-field serializer whose element has an empty type.
      // Arrays of serializers use the Default decoder and the looked-up serializer; other arrays
      // use the element decoder of their VariableArrayShape.
      const bool of_serializers = std::holds_alternative<VariableSerializerArrayShape>(*shape);
      SerializerField element;
      element.field_type = empty_type_;
      element.metadata.decoder = of_serializers ? Decoder(DecoderKind::Default)
                                                : std::get<VariableArrayShape>(*shape).element;
      if (of_serializers) element.serializer = std::move(looked_up);
      element.symbols = symbols_;
      std::vector<SharedField> elements;
      elements.push_back(std::make_shared<const SerializerField>(std::move(element)));
      field.serializer = std::make_shared<const Serializer>("", std::move(elements), symbols_);
    } else {
      // A plain field keeps the looked-up serializer, which is null unless the field names an
      // earlier one.
      field.serializer = std::move(looked_up);
    }
    return std::make_shared<const SerializerField>(std::move(field));
  }

  const DecoderProfile& profile_;
  const DecodeLimits& limits_;
  std::vector<FlattenedFieldDefinition> fields_;
  std::shared_ptr<const SymbolTable> symbols_;
  std::vector<uint32_t> canonical_;  // symbol index -> first index with the same text
  std::vector<SharedField> cache_;   // field index -> built field
  std::unordered_map<uint32_t, std::shared_ptr<const FieldType>> types_;
  std::unordered_map<uint64_t, TypePlan> plans_;
  std::unordered_map<uint32_t, SharedSerializer> inserted_;
  std::shared_ptr<const FieldType> empty_type_;
};

}  // namespace

Serializer::Serializer(std::string_view name, std::vector<SharedField> fields,
                       std::shared_ptr<const SymbolTable> symbols)
    : name_(name), fields_(std::move(fields)), symbols_(std::move(symbols)) {}

Serializer Serializer::repeated(std::string_view name, SharedField element, uint64_t length,
                                std::shared_ptr<const SymbolTable> symbols) {
  std::vector<SharedField> fields;
  fields.push_back(std::move(element));
  Serializer s(name, std::move(fields), std::move(symbols));
  // The single field stands for length elements, marked by repeat_.
  s.length_ = length;
  s.repeat_ = true;
  return s;
}

Result<SerializerContainer> install_serializers(FlattenedSerializer definition,
                                                const DecoderProfile& profile,
                                                const DecodeLimits& limits) {
  // Validation comes before any move, so a rejected definition builds nothing.
  VESK_TRY(check_definition(definition, limits));
  std::vector<FlattenedSerializerDefinition> serializers = std::move(definition.serializers);
  Builder builder(std::move(definition), profile, limits);
  return builder.build(serializers);
}

}  // namespace tarvel
