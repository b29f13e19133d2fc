/*
 * Maps each Dataset code to its public name and back, and sorts datasets into the street brawl and
 * snapshot groups. kNames is indexed by dataset_code, so its order must follow the enum.
 * dataset_from_str scans the names linearly. On a miss, it builds a message that quotes and
 * escapes the unknown name and lists the regular and street brawl names separately.
 */
#include "game/datasets/dataset.hpp"

#include <cstdio>

namespace vesk {

namespace {

// A name's position is its dataset code. The street brawl names come last, and the split in the
// unknown-name message relies on that.
constexpr std::array<std::string_view, kDatasetCount> kNames = {
    "abilities",          "ability_upgrades",     "ability_ticks",    "chat",     "mid_boss",
    "objectives",         "player_ticks",         "world_ticks",      "kills",    "damage",
    "flex_slots",         "item_purchases",       "troopers",         "neutrals", "breakables",
    "sinners_sacrifice",  "stat_modifier_events", "active_modifiers", "urn",      "rift",
    "street_brawl_ticks", "street_brawl_rounds",
};

// Codes from here up to kDatasetCount are listed under "street brawl" in the unknown-name message.
constexpr std::size_t kFirstStreetBrawl = dataset_code(Dataset::street_brawl_ticks);

void append_hex_escape(std::string& out, uint32_t code_point) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", code_point);
  out += buffer;
}

// The name between double quotes with quotes, backslashes and control characters escaped, as the
// unknown-name message shows it.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    // Other C0 controls and DEL are shown in hex. Bytes of 0x80 and above pass through unchanged
    // unless they form a C1 control.
    if (byte < 0x20 || byte == 0x7F) {
      append_hex_escape(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // The C1 controls U+0080 to U+009F.
      append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
      // Skips the continuation byte that was just shown.
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

std::string name_list(std::size_t begin, std::size_t end) {
  std::string out = "[";
  for (std::size_t code = begin; code < end; ++code) {
    if (code != begin) out += ", ";
    out += '"';
    out += kNames[code];
    out += '"';
  }
  out += ']';
  return out;
}

constexpr std::array<Dataset, kDatasetCount> all_datasets() {
  std::array<Dataset, kDatasetCount> all{};
  // Relies on the codes running contiguously from 0 to kDatasetCount - 1.
  for (std::size_t code = 0; code < kDatasetCount; ++code) all[code] = static_cast<Dataset>(code);
  return all;
}

}  // namespace

const std::array<Dataset, kDatasetCount> kAllDatasets = all_datasets();

std::string_view dataset_name(Dataset dataset) {
  return kNames[dataset_code(dataset)];
}

std::expected<Dataset, std::string> dataset_from_str(std::string_view name) {
  for (std::size_t code = 0; code < kDatasetCount; ++code) {
    // Matching is exact and case-sensitive.
    if (kNames[code] == name) return static_cast<Dataset>(code);
  }
  return std::unexpected("Unknown dataset: " + quoted(name) +
                         ". Valid datasets: " + name_list(0, kFirstStreetBrawl) +
                         ", street brawl: " + name_list(kFirstStreetBrawl, kDatasetCount));
}

bool is_street_brawl_dataset(Dataset dataset) {
  return dataset == Dataset::street_brawl_ticks || dataset == Dataset::street_brawl_rounds;
}

bool is_snapshot_dataset(Dataset dataset) {
  return dataset == Dataset::player_ticks || dataset == Dataset::world_ticks ||
         dataset == Dataset::troopers;
}

}  // namespace vesk
