// Scenarios: a replay described in JSON, for `vesk-forge scenario` and for tests that
// prefer a file to code.
//
// {
//   "tick_interval": 0.015625, "keyframe_interval": 64, "compress": true,
//   "visibility_bits": false, "map_name": "street_test", "build_num": 5000,
//   "game_directory": "citadel",
//   "match_id": 1, "game_mode": 1,
//   "serializers": [{"name": "CCitadelPlayerPawn", "fields": [{"type": "Vector",
//       "name": "m_vecOrigin", "encoder": "coord", "bit_count": 0, "low": 0.0, "high": 1.0,
//       "flags": 0, "serializer": "CInner", "send_node": "m_node", "polymorphic": false}]}],
//   "classes": [{"name": "CCitadelPlayerPawn", "baseline": {"m_iHealth": 100}}],
//   "string_tables": [{"name": "userinfo", "fixed_size": false, "size": 0, "size_bits": 0,
//                      "flags": 0, "varint_bitcounts": false, "compressed": false,
//                      "entries": [{"key": "k", "value": "text"}]}],
//   "game_events": [{"id": 12, "name": "player_death",
//                    "keys": [{"name": "userid", "type": 4}]}],
//   "ticks": [{"tick": 0,
//     "create": [{"index": 1, "class": "CCitadelPlayerPawn", "serial": 7,
//                 "values": {"m_vecOrigin": [1.0, 2.0, 3.0]}}],
//     "set": [{"index": 1, "values": {"m_iHealth": 90}}],
//     "leave": [1], "delete": [2], "unchanged": [3],
//     "strings": [{"table": "ActiveModifiers", "key": "m1", "value": {"hex": "0a0b"}}],
//     "user_messages": [{"id": 314, "wrapped": false,
//                        "payload": {"proto": [{"tag": 2, "string": "gg"}]}}],
//     "events": [{"id": 12, "keys": [{"type": 4, "value": 3}]}]}]
// }
//
// A class uses the serializer of its own name (a "serializer" member, if given, must
// repeat it). Field values: true/false, integers (negative ones signed), floats, strings, arrays of
// numbers (vectors, angles, float lists), {"hex": "..."} for bytes and {"f32_bits": n} for a
// float given by its bit pattern (a NaN). An integer given for a simulation time is a tick
// count. Byte payloads and string-table values are a string (its UTF-8 bytes), {"hex": "..."}
// or {"proto": [fields]}, where each field is {"tag": n} with one of "uint", "int"
// (sign-extended), "sint", "bool", "float", "string", "hex" or "message" (nested fields). Event
// key types: 1 string, 2 float, 3 long, 4 short, 5 byte, 6 bool, 7 uint64.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "truth.hpp"

namespace forge {

struct ScenarioOutput {
  std::vector<uint8_t> demo;
  Truth truth;
};

Result<ScenarioOutput> run_scenario(std::string_view json_text);

}  // namespace forge
