// Text forms of floating-point numbers.
//
// Every place that prints a float goes through this helper, so that one
// value always prints the same way for the same purpose. All forms start
// from the shortest decimal digit string that reads back as the same value
// (for a `float` the same single-precision value) and differ only in layout:
//
//   FloatStyle::display  plain decimal, never an exponent, no ".0" on whole
//                        numbers: 1.0 -> "1", 0.1 -> "0.1", 1e20 ->
//                        "100000000000000000000", -0.0 -> "-0"; NaN "NaN",
//                        infinities "inf" / "-inf".
//   FloatStyle::debug    whole numbers keep ".0" (1.0 -> "1.0"); magnitudes
//                        below 1e-4 or from 1e16 up use exponent form without
//                        a "+" sign (1e16 -> "1e16", 1.5e-7 -> "1.5e-7");
//                        -0.0 -> "-0.0"; NaN "NaN", "inf", "-inf".
//   FloatStyle::event    the text of event key-value fields: the same as
//                        display (plain decimal, no exponent).
//   FloatStyle::json     the JSON writer's layout: when the power of ten of the
//                        first significant digit lies in [-5, 15], plain
//                        decimal with at least one fractional digit (28.0,
//                        0.00001, 1000000000000000.0); otherwise exponent form
//                        with an explicit sign (1e+16, 1e-6, 1.5e+300); zero
//                        "0.0", negative zero "-0.0"; NaN and infinities
//                        "null".
#pragma once

#include <string>

namespace vesk::support {

enum class FloatStyle { display, debug, event, json };

std::string float_text(double value, FloatStyle style);
std::string float_text(float value, FloatStyle style);

void append_float_text(std::string& out, double value, FloatStyle style);
void append_float_text(std::string& out, float value, FloatStyle style);

}  // namespace vesk::support
