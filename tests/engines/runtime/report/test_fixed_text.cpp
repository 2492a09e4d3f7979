// The report's numbers formed in integers against printf's own text.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <velmora/runtime/report/fixed_text.h>

namespace velmora::runtime::report {
namespace {

std::string printed(double v, int width, int precision) {
  char text[512];
  std::snprintf(text, sizeof text, "%*.*f", width, precision, v);
  return text;
}

// Empty where the number is left to printf.
std::string formed(double v, int width, int precision) {
  char text[kFixedTextRoom];
  std::memset(text, 'x', sizeof text);
  const int n = fixed_text(v, width, precision, text);
  if (n == 0) return "";
  EXPECT_EQ(int(std::strlen(text)), n);
  return text;
}

struct Shape {
  int width, precision;
};
// The reports' own shapes and the bounds of the precisions.
const Shape kShapes[] = {{8, 4}, {6, 4}, {7, 5}, {8, 0}, {5, 0}, {9, 3}, {16, 6}, {10, 5},
                         {6, 2}, {4, 2}, {0, 3}, {0, 0}, {3, 9}, {40, 9}, {1, 1}};

TEST(FixedText, EdgeValuesReadAsPrintfWritesThem) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, -2.5,
                           // exact ties at 2, 3, 4 and 5 decimals, and their neighbours
                           0.125, 0.375, 0.0625, 0.03125, 0.09375, 0.15625, -0.03125,
                           std::nextafter(0.03125, 1.0), std::nextafter(0.03125, 0.0),
                           // a fraction that rounds up into the integer part
                           0.99995, 0.999999, 9.99995, 99999.99995, -0.99995,
                           // negatives that round to zero keep their sign
                           -4e-5, -5e-5, -1e-300, -tiny, tiny, 1e-5, 4.9999e-5,
                           // near the largest the integer form takes
                           99999999999999.98, 1e13 + 0.5, 123456789012.34567, 0.1, 0.2, 0.3,
                           // whole numbers above 2^53, which only the shortest precisions take
                           9007199254740993.0, 123456789012345678.0, 999999999999999872.0, 1e18, -4.5e17,
                           1.0 / 3, -2.0 / 3, 1e-10, 123.456, 0.00005, 0.00015, 0.00025};
  for (const Shape s : kShapes)
    for (const double v : values) {
      const std::string f = formed(v, s.width, s.precision);
      if (f.empty()) {
        EXPECT_GE(std::fabs(v) * std::pow(10.0, s.precision), 1e18) << v;
        continue;
      }
      EXPECT_EQ(f, printed(v, s.width, s.precision)) << std::hexfloat << v << " %" << s.width << "." << s.precision;
    }
}

// Doubles of every exponent a report may show, as bit patterns, so that the
// binary fractions' exact digits are met as well as the short decimals.
TEST(FixedText, RandomNumbersOfEveryMagnitudeReadAsPrintfWritesThem) {
  std::mt19937_64 bits(78);
  int formed_count = 0;
  for (int k = 0; k < 200000; ++k) {
    const uint64_t exponent = 1023 - 60 + bits() % 121;  // about 1e-18 .. 2e18
    const uint64_t pattern = (bits() & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
    double v = 0;
    std::memcpy(&v, &pattern, sizeof v);
    // Every fourth a short decimal, whose ties and near-ties printf meets in reports.
    if (k % 4 == 0) v = std::round(v * 1e5) / 1e5;
    const Shape s = kShapes[k % (sizeof kShapes / sizeof kShapes[0])];
    const std::string f = formed(v, s.width, s.precision);
    if (f.empty()) continue;
    ++formed_count;
    ASSERT_EQ(f, printed(v, s.width, s.precision)) << std::hexfloat << v << " %" << s.width << "." << s.precision;
  }
  EXPECT_GT(formed_count, 140000);
}

TEST(FixedText, LeavesToPrintfWhatItCannotFormExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int width, precision;
  };
  for (const Case c : {Case{nan, 8, 4}, Case{inf, 8, 4}, Case{-inf, 8, 4}, Case{1e14, 8, 4}, Case{1e300, 8, 0},
                       Case{1.0, 8, 10}, Case{1.0, 41, 4}, Case{1.0, -1, 4}, Case{1.0, 8, -1}})
    EXPECT_EQ(formed(c.v, c.width, c.precision), "") << c.v << " %" << c.width << "." << c.precision;
  // printf rounds by the current mode; the integer form only to nearest.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  const std::string upward = formed(0.00001, 8, 4);
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(upward, "");
}

TEST(FixedText, FormatsOfOneFixedNumberAreSplitOthersRefused) {
  struct Case {
    const char* format;
    bool fixed;
    const char* before;
    int width, precision;
    const char* after;
  };
  const Case cases[] = {{",%8.4f", true, ",", 8, 4, ""},
                        {"%8.4f ", true, "", 8, 4, " "},
                        {"  N(%6.2f) = ", true, "  N(", 6, 2, ") = "},
                        {"%.3f\t", true, "", 0, 3, "\t"},
                        {"%8f", true, "", 8, 6, ""},
                        {"%.f", true, "", 0, 0, ""},
                        {"%8.4g", false, "", 0, 0, ""},
                        {"%08.4f", false, "", 0, 0, ""},
                        {"%-8.4f", false, "", 0, 0, ""},
                        {"%+8.4f", false, "", 0, 0, ""},
                        {"% 8.4f", false, "", 0, 0, ""},
                        {"%*.4f", false, "", 0, 0, ""},
                        {"%8.4f%%", false, "", 0, 0, ""},
                        {"%8.4lf", false, "", 0, 0, ""},
                        {"%123.4f", false, "", 0, 0, ""},
                        {"%8.12f", false, "", 0, 0, ""},
                        {"no number", false, "", 0, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    FixedFormat f;
    ASSERT_EQ(parse_fixed_format(c.format, &f), c.fixed);
    if (!c.fixed) continue;
    EXPECT_EQ(std::string(f.before, size_t(f.before_length)), c.before);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.precision, c.precision);
    EXPECT_EQ(std::string(f.after, size_t(f.after_length)), c.after);
  }
}

}  // namespace
}  // namespace velmora::runtime::report
