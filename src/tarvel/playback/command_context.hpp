// CommandContext and the DemoAdapter interface.
//
// The engine hands a game adapter each command's plain body together with a CommandContext: the
// parser state being built or advanced, the run's field-decode context, a reusable field-path
// buffer, the demo's decode limits and, optionally, a class filter (only entities of those classes
// are decoded). The adapter changes the state through the context's services; the class table it
// writes into `state` itself.
//
// A DemoAdapter type provides:
//   - handle_command(kind, tick, body, context) -> std::expected<void, Error>
//   - prepared_state() -> PreparedState, what every session adapter starts from
//   - static from_prepared(const PreparedState&) -> the adapter of one session
// and its Error type must be constructible from tarvel::Error: engine errors reach the caller of
// a walk converted into it.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/entity/field_metadata.hpp"
#include "tarvel/entity/field_path.hpp"
#include "tarvel/entity/serializers.hpp"
#include "tarvel/entity/string_tables.hpp"
#include "tarvel/error.hpp"
#include "tarvel/limits.hpp"
#include "tarvel/parser_state.hpp"

namespace tarvel {

class CommandContext {
 public:
  CommandContext(ParserState& state, FieldDecodeContext& field_context,
                 std::vector<FieldPath>& field_paths, const DecodeLimits& limits,
                 const ClassFilter* class_filter)
      : state(state),
        field_context(field_context),
        field_paths(field_paths),
        limits(limits),
        class_filter(class_filter) {}

  ParserState& state;
  FieldDecodeContext& field_context;
  std::vector<FieldPath>& field_paths;
  DecodeLimits limits;
  const ClassFilter* class_filter;

  // Stores a finite, positive interval in the state and the field context.
  Result<void> set_tick_interval(float interval);
  // Replaces the state's serializers and sets the installed flag; on failure nothing changes.
  Result<void> install_serializers(FlattenedSerializer definition, const DecoderProfile& profile);
  Result<void> create_string_table(StringTableCreate create);
  Result<void> update_string_table(std::span<const uint8_t> string_data, int32_t table_id,
                                   int32_t num_changed_entries);
  Result<void> apply_packet_entities(std::span<const uint8_t> entity_data, int32_t updated_entries,
                                     int32_t has_pvs_vis_bits);
};

template <class A>
concept DemoAdapter = requires(A adapter, const A& const_adapter, uint32_t kind, int32_t tick,
                               std::span<const uint8_t> body, CommandContext& context,
                               const typename A::PreparedState& kept) {
  typename A::Error;
  typename A::PreparedState;
  {
    adapter.handle_command(kind, tick, body, context)
  } -> std::same_as<std::expected<void, typename A::Error>>;
  { const_adapter.prepared_state() } -> std::convertible_to<typename A::PreparedState>;
  { A::from_prepared(kept) } -> std::same_as<A>;
} && std::constructible_from<typename A::Error, Error>;

}  // namespace tarvel
