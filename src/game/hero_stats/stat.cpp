/*
 * Backs the stat vocabulary. Fixed tables indexed by stat code turn codes into names and Rule
 * records, and turn names back into stats. StatMode decides which catalog effects count, using the
 * "|"-separated piece test. A UTF-8 aware trim supports that test. Name lookup is a linear scan of
 * the name table, so the table must list names in Code enum order.
 */
#include "game/hero_stats/stat.hpp"

#include <string>

namespace vesk {

namespace {

// Indexed by HeroStat::Code. An entry out of place would give one stat another's name and break
// from_str for both.
constexpr std::string_view kNames[HeroStat::kCount] = {
    "clip_size",        "bullet_velocity",    "melee_distance",
    "reload_time",      "fire_rate",          "falloff_start",
    "falloff_end",      "light_melee_damage", "heavy_melee_damage",
    "slide_distance",   "bullet_evasion",     "debuff_resist",
    "weapon_damage",    "bullet_resist",      "spirit_resist",
    "melee_resist",     "bullet_lifesteal",   "spirit_lifesteal",
    "melee_lifesteal",  "gravity_scale",      "stamina",
    "stamina_cooldown", "dash_speed",         "dash_duration",
    "air_dash_speed",   "air_dash_duration",  "move_speed",
    "sprint_speed",
};

// White space as Unicode defines it (the texts are UTF-8): the ASCII blanks
// and controls 9-13, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the code point of a valid UTF-8 sequence of `len` bytes.
std::uint32_t decode(std::string_view s, std::size_t at, std::size_t len) {
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]));
  };
  // The lead byte keeps 7, 5, 4 or 3 payload bits and each continuation byte keeps 6; for example,
  // 0xC2 0xA0 gives (0x02 << 6) | 0x20 = 0xA0.
  switch (len) {
    case 1:
      return b(at);
    case 2:
      return ((b(at) & 0x1F) << 6) | (b(at + 1) & 0x3F);
    case 3:
      return ((b(at) & 0x0F) << 12) | ((b(at + 1) & 0x3F) << 6) | (b(at + 2) & 0x3F);
    default:
      return ((b(at) & 0x07) << 18) | ((b(at + 1) & 0x3F) << 12) | ((b(at + 2) & 0x3F) << 6) |
             (b(at + 3) & 0x3F);
  }
}

// The length is read from the lead byte alone; every byte from 0x80 to 0xDF maps to 2.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

}  // namespace

// Strips whole code points from the front, stepping forward by lead-byte length. It then strips
// from the back, stepping back over continuation bytes (10xxxxxx) to the lead byte. Each side
// stops at the first code point that is not white space, so "\xC2\xA0x " trims to "x".
std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = sequence_length(static_cast<unsigned char>(s.front()));
    // A lead byte that promises more bytes than remain stops the front trim instead of decoding
    // past the end.
    if (len > s.size() || !is_white_space(decode(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // The back loop begins at the last byte and walks back to the start of its code point.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = s.size() - start;
    if (!is_white_space(decode(s, start, len))) break;
    s.remove_suffix(len);
  }
  return s;
}

// One rule per stat, in the same code order as kNames; rule() indexes this table by code.
const Rule kRules[HeroStat::kCount] = {
    {HeroStat::clip_size, "clip_size.v1", 1, "2026-09-27"},
    {HeroStat::bullet_velocity, "bullet_velocity.v1", 1, "2026-09-27"},
    {HeroStat::melee_distance, "melee_distance.v1", 1, "2026-09-27"},
    {HeroStat::reload_time, "reload_time.v1", 1, "2026-09-27"},
    {HeroStat::fire_rate, "fire_rate.v1", 1, "2026-09-27"},
    {HeroStat::falloff_start, "falloff_start.v1", 1, "2026-09-27"},
    {HeroStat::falloff_end, "falloff_end.v1", 1, "2026-09-27"},
    {HeroStat::light_melee_damage, "light_melee_damage.v1", 1, "2026-09-27"},
    {HeroStat::heavy_melee_damage, "heavy_melee_damage.v1", 1, "2026-09-27"},
    {HeroStat::slide_distance, "slide_distance.v1", 1, "2026-09-27"},
    {HeroStat::bullet_evasion, "bullet_evasion.v1", 1, "2026-09-27"},
    {HeroStat::debuff_resist, "debuff_resist.v1", 1, "2026-09-28"},
    {HeroStat::weapon_damage, "weapon_damage.v1", 1, "2026-09-28"},
    {HeroStat::bullet_resist, "bullet_resist.v1", 1, "2026-09-28"},
    {HeroStat::spirit_resist, "spirit_resist.v1", 1, "2026-09-28"},
    {HeroStat::melee_resist, "melee_resist.v1", 1, "2026-09-28"},
    {HeroStat::bullet_lifesteal, "bullet_lifesteal.v1", 1, "2026-09-28"},
    {HeroStat::spirit_lifesteal, "spirit_lifesteal.v1", 1, "2026-09-28"},
    {HeroStat::melee_lifesteal, "melee_lifesteal.v1", 1, "2026-09-28"},
    {HeroStat::gravity_scale, "gravity_scale.v1", 1, "2026-09-27"},
    {HeroStat::stamina, "stamina.v1", 1, "2026-09-28"},
    {HeroStat::stamina_cooldown, "stamina_cooldown.v1", 1, "2026-09-28"},
    {HeroStat::dash_speed, "dash_speed.v1", 1, "2026-09-28"},
    {HeroStat::dash_duration, "dash_duration.v1", 1, "2026-09-28"},
    {HeroStat::air_dash_speed, "air_dash_speed.v1", 1, "2026-09-28"},
    {HeroStat::air_dash_duration, "air_dash_duration.v1", 1, "2026-09-28"},
    {HeroStat::move_speed, "move_speed.v1", 1, "2026-10-02"},
    {HeroStat::sprint_speed, "sprint_speed.v1", 1, "2026-09-28"},
};

std::expected<HeroStat, CalculationError> HeroStat::from_str(std::string_view text) {
  for (std::size_t i = 0; i < kCount; ++i) {
    // Exact, case-sensitive match with no trimming, so " clip_size" is refused.
    if (kNames[i] == text) return HeroStat(static_cast<Code>(i));
  }
  return std::unexpected(CalculationError::invalid("unsupported hero stat " + std::string(text)));
}

std::string_view HeroStat::name() const {
  return kNames[code_];
}

const Rule& HeroStat::rule() const {
  return kRules[code_];
}

void Rule::write_json(support::JsonWriter& writer) const {
  writer.begin_object();
  writer.key("stat");
  writer.string(stat.name());
  writer.key("id");
  writer.string(id);
  writer.key("version");
  writer.unsigned_int(version);
  writer.key("documented_on");
  writer.string(documented_on);
  writer.end_object();
}

std::string_view StatMode::name() const {
  // Any code other than current is named "baseline".
  return code_ == current ? "current" : "baseline";
}

// Baseline drops an effect only when its usage_flags string has a piece that trims to exactly
// ConditionallyApplied. A missing or non-string flag keeps the effect. For example, "Foo |
// ConditionallyApplied" is dropped.
bool StatMode::includes_effect(const support::JsonValue& effect) const {
  if (code_ == current) return true;
  const support::JsonValue* flags = effect.find("usage_flags");
  if (flags == nullptr || !flags->is_string()) return true;
  return !any_piece(flags->as_string(),
                    [](std::string_view piece) { return piece == "ConditionallyApplied"; });
}

}  // namespace vesk
