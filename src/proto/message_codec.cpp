/*
 * Runs the generic decoder loop: merge_message reads keys until the enclosing end and hands each
 * to merge_field, which finds the tag's entry and decodes or skips it.
 */
#include "proto/message_codec.hpp"
#include "support/try.hpp"

namespace vesk::proto::detail {

Status merge_message(const MessageInfo& info, void* message, WireReader& reader, std::size_t end,
                     std::uint32_t depth) {
  while (reader.position() < end) {
    auto key = reader.read_key();
    VESK_TRY(key);
    if (auto merged = merge_field(info, message, key->tag, key->wire_type, reader, depth);
        !merged) {
      return merged;
    }
  }
  // The last field can run past the end, for example with end at 10 and a string ending at 12.
  if (reader.position() > end) {
    return std::unexpected(ProtoDecodeError::delimited_length_exceeded());
  }
  return {};
}

Status merge_field(const MessageInfo& info, void* message, std::uint32_t tag, WireType wire_type,
                   WireReader& reader, std::uint32_t depth) {
  const FieldEntry* field = info.find(tag);
  if (field == nullptr) return reader.skip_field(wire_type, tag, depth);
  Status decoded = field->decode(message, reader, wire_type, depth);
  // Path entries are added innermost first as the error returns outward.
  if (!decoded) decoded.error().path.emplace_back(info.name, field->name);
  return decoded;
}

}  // namespace vesk::proto::detail
