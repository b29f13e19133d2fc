// The instance-baseline string table of the entity tests: one entry, key "0" (class 0), holding
// a baseline written with the test bit writer.
#pragma once

#include <cstdint>

#include "common/bit_writer.hpp"
#include "tarvel/entity/string_tables.hpp"

namespace entity_test {

inline tarvel::Result<void> create_baseline_table(tarvel::StringTableContainer& tables,
                                                  const vesk_test::BitWriter& baseline) {
  vesk_test::BitWriter table;
  table.bit(true).bit(true).bit(false).byte('0').byte(0).bit(true).bits(baseline.bytes().size(),
                                                                        17);
  for (uint8_t b : baseline.bytes()) table.byte(b);
  tarvel::StringTableCreate msg;
  msg.name = "instancebaseline";
  msg.string_data = table.bytes();  // a view: the table is read before it goes
  msg.num_entries = 1;
  return tables.create_string_table(msg, {});
}

}  // namespace entity_test
