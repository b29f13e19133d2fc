// The clock text of a number of seconds, as the `Demo` members show durations
// and match times: "{minutes}:{seconds:02}".
//
// The seconds are truncated toward zero to a whole number in the unsigned
// 32-bit range: negative values and NaN read 0, values at or above 2^32 read
// 4294967295. Minutes are not padded: 194.0 reads "3:14", 59.9 "0:59",
// 3600.0 "60:00".
#pragma once

#include <cstdint>
#include <string>

namespace vesk::py {

// The whole seconds the clock text shows.
uint32_t clock_whole_seconds(double seconds);

std::string clock_text(double seconds);

// A time that may be negative (the match clock before the game starts): "-" before the clock
// text of its absolute value when it is below zero; -0.4 reads "-0:00", -0.0 reads "0:00".
std::string signed_clock_text(double seconds);

}  // namespace vesk::py
