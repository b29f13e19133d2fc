/*
 * Implements the CommandContext services by forwarding each call to the parser state's containers
 * or to the free decoding functions, handing each one the context's copy of the decode limits.
 * Only set_tick_interval also writes the run's field-decode context.
 */
#include "tarvel/playback/command_context.hpp"

#include <cmath>

#include "support/json/float_text.hpp"
#include "support/try.hpp"

namespace tarvel {

Result<void> CommandContext::set_tick_interval(float interval) {
  // The negated comparison rejects zero, negative zero and negatives, and isfinite rejects NaN and
  // infinities; for example 0.0f and -1.0f fail while 1/30 passes.
  if (!std::isfinite(interval) || !(interval > 0.0f)) {
    return std::unexpected(
        Error::parse("invalid tick interval " +
                     vesk::support::float_text(interval, vesk::support::FloatStyle::display)));
  }
  state.tick_interval = interval;
  // The field context keeps its own copy of the interval, so both copies are set together.
  field_context.tick_interval = interval;
  return {};
}

Result<void> CommandContext::install_serializers(FlattenedSerializer definition,
                                                 const DecoderProfile& profile) {
  auto installed = tarvel::install_serializers(std::move(definition), profile, limits);
  VESK_TRY(installed);
  // The state is written only after the install result is checked, so a refused definition leaves
  // the earlier serializers and the installed flag untouched.
  state.serializers = std::move(*installed);
  state.serializers_installed = true;
  return {};
}

Result<void> CommandContext::create_string_table(StringTableCreate create) {
  return state.string_tables.create_string_table(std::move(create), limits);
}

Result<void> CommandContext::update_string_table(std::span<const uint8_t> string_data,
                                                 int32_t table_id, int32_t num_changed_entries) {
  return state.string_tables.update_string_table(string_data, table_id, num_changed_entries,
                                                 limits);
}

Result<void> CommandContext::apply_packet_entities(std::span<const uint8_t> entity_data,
                                                   int32_t updated_entries,
                                                   int32_t has_pvs_vis_bits) {
  // Bundles the entity container, serializers, class table and string tables with the field
  // context, the reusable path buffer, the optional class filter and the limits into one argument.
  return tarvel::apply_packet_entities(
      {state.entities, state.serializers, state.class_info, state.string_tables, field_context,
       field_paths, class_filter, limits},
      entity_data, updated_entries, has_pvs_vis_bits);
}

}  // namespace tarvel
