/*
 * Checks float_text and append_float_text across four styles. For each double in the table,
 * display and event give the same plain decimal text. Debug adds ".0" to whole numbers and uses an
 * exponent without a plus sign from 1e-5 downward and from 1e16 upward. Json keeps plain digits
 * down to 0.00001, writes "e+" for positive exponents and null for NaN and infinities. Floats are
 * printed from their own shortest digits.
 */
#include "support/json/float_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk::support {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A null display marks values whose plain form runs to hundreds of digits, so the loop skips the
// display and event checks for them; DisplayNeverUsesExponent covers two of these.
struct Case {
  double value;
  const char* display;
  const char* debug;
  const char* json;
};

TEST(FloatText, DoubleLayouts) {
  const Case cases[] = {
      {1.0, "1", "1.0", "1.0"},
      {28.0, "28", "28.0", "28.0"},
      {0.1, "0.1", "0.1", "0.1"},
      {0.5, "0.5", "0.5", "0.5"},
      {-2.25, "-2.25", "-2.25", "-2.25"},
      {0.0, "0", "0.0", "0.0"},
      {-0.0, "-0", "-0.0", "-0.0"},
      {0.00001, "0.00001", "1e-5", "0.00001"},
      {0.000001, "0.000001", "1e-6", "1e-6"},
      {0.0001, "0.0001", "0.0001", "0.0001"},
      {1e-7, "0.0000001", "1e-7", "1e-7"},
      {1.5e-7, "0.00000015", "1.5e-7", "1.5e-7"},
      {1e15, "1000000000000000", "1000000000000000.0", "1000000000000000.0"},
      {1e16, "10000000000000000", "1e16", "1e+16"},
      {1.5e300, nullptr, "1.5e300", "1.5e+300"},
      {123456.789, "123456.789", "123456.789", "123456.789"},
      {5e-324, nullptr, "5e-324", "5e-324"},
      {1.7976931348623157e308, nullptr, "1.7976931348623157e308", "1.7976931348623157e+308"},
      {kNan, "NaN", "NaN", "null"},
      {kInf, "inf", "inf", "null"},
      {-kInf, "-inf", "-inf", "null"},
  };
  for (const Case& c : cases) {
    // Every case has debug text, so that text labels each failure.
    SCOPED_TRACE(c.debug);
    if (c.display != nullptr) {
      EXPECT_EQ(float_text(c.value, FloatStyle::display), c.display);
      EXPECT_EQ(float_text(c.value, FloatStyle::event), c.display);
    }
    EXPECT_EQ(float_text(c.value, FloatStyle::debug), c.debug);
    EXPECT_EQ(float_text(c.value, FloatStyle::json), c.json);
  }
}

TEST(FloatText, DisplayNeverUsesExponent) {
  // 1.5e300 is 15 times 10^299, hence "15" and 299 zeros; 5e-324 has its 5 in the 324th decimal
  // place, after 323 zeros.
  EXPECT_EQ(float_text(1.5e300, FloatStyle::display), "15" + std::string(299, '0'));
  EXPECT_EQ(float_text(5e-324, FloatStyle::display), "0." + std::string(323, '0') + "5");
}

// Single precision uses the float's own shortest digits, not the double's.
TEST(FloatText, SinglePrecision) {
  EXPECT_EQ(float_text(0.1f, FloatStyle::display), "0.1");
  EXPECT_EQ(float_text(0.1f, FloatStyle::debug), "0.1");
  // The float nearest 1/255 needs only nine significant digits, fewer than the double holding that
  // same float would print.
  EXPECT_EQ(float_text(1.0f / 255.0f, FloatStyle::debug), "0.003921569");
  EXPECT_EQ(float_text(255.0f, FloatStyle::debug), "255.0");
  EXPECT_EQ(float_text(1.0f, FloatStyle::event), "1");
  EXPECT_EQ(float_text(-0.0f, FloatStyle::display), "-0");
  EXPECT_EQ(float_text(1e16f, FloatStyle::debug), "1e16");
  EXPECT_EQ(float_text(1e-5f, FloatStyle::debug), "1e-5");
  // The smallest float denormal's shortest digits are 1e-45, so its plain form is a 1 in the 45th
  // decimal place after 44 zeros.
  EXPECT_EQ(float_text(std::numeric_limits<float>::denorm_min(), FloatStyle::display),
            "0." + std::string(44, '0') + "1");
  EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN(), FloatStyle::event), "NaN");
  EXPECT_EQ(float_text(-std::numeric_limits<float>::infinity(), FloatStyle::display), "-inf");
}

TEST(FloatText, AppendsToExistingText) {
  std::string out = "x=";
  // The digits go after what out already holds instead of replacing it.
  append_float_text(out, 2.5, FloatStyle::json);
  EXPECT_EQ(out, "x=2.5");
}

}  // namespace
}  // namespace vesk::support
