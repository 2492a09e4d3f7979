/*
 * Checks the runtime's scalar helpers against small tables of inputs and expected results,
 * concentrating on NaN, infinities, signed zeros and integer limits. The remainder and rounding
 * tests share one comparison helper; the text and printing tests compare exact characters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velmora/runtime.h"

using namespace velmora::runtime;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Same value, and for zeros the same sign; NaN matches NaN.
void expect_same(double got, double want) {
  // NaN compares unequal to itself, so it needs its own branch; the signbit check below is needed
  // because 0.0 == -0.0.
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else {
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << got;
  }
}
} // namespace

// A nonzero result takes the sign of x. The quotient 0.3 / 0.1 comes out just under 3, yet the
// expected remainder is 0, not nearly 0.1.
TEST(Scalar, TruncatedRemainder) {
  struct { double x, y, want; } cases[] = {
      {7, 3, 1},        {-7, 3, -1},     {7, -3, 1},       {7, 0, kNan},
      {5, kInf, 5},     {kInf, 3, kNan}, {kNan, 3, kNan},  {3, kNan, kNan},
      {0.3, 0.1, 0.0},  {-0.3, 0.1, -0.0}, {5.5, 2, 1.5},  {1, 0.3, std::fmod(1, 0.3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " rem " << c.y);
    expect_same(truncated_remainder(c.x, c.y), c.want);
  }
  EXPECT_GT(std::fmod(0.3, 0.1), 0.09); // what the tolerance step saves us from
}

// 4503599627370497 is 2^52 + 1, where doubles are 1 apart: adding 0.5 and flooring would give
// 4503599627370498.
TEST(Scalar, RoundHalfAway) {
  struct { double x, want; } cases[] = {
      {2.5, 3}, {-2.5, -3}, {0.49, 0}, {-0.3, -0.0}, {0.5, 1}, {-0.5, -1},
      {4503599627370497.0, 4503599627370497.0}, {kNan, kNan}, {-kInf, -kInf}, {1.4999999999999998, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    expect_same(round_half_away(c.x), c.want);
  }
}

TEST(Scalar, ClassTestsPackAndMax) {
  EXPECT_TRUE(is_inf(-kInf));
  EXPECT_FALSE(is_inf(kNan));
  EXPECT_TRUE(is_nan(nan_value()));
  EXPECT_FALSE(is_nan(kInf));
  const uint16_t pair[2] = {65535, 0};
  EXPECT_EQ(max_u16_pair(pair), 65535);
  double out[4];
  pack4(1, 2, 3, 4, out);
  EXPECT_EQ(out[3], 4);
}

TEST(Scalar, IntToText) {
  // The buffer is reused, so "0" after "-12" also checks that the count shrinks. The magnitude of
  // -32768 does not fit int16_t.
  struct { int16_t value; const char* want; } cases[] = {{-12, "-12"}, {0, "0"}, {32767, "32767"}, {-32768, "-32768"}};
  ArrayHolder<char> text(2);
  for (const auto& c : cases) {
    int_to_text(c.value, text.get());
    ASSERT_EQ(text->size[0], 1);
    EXPECT_EQ(std::string(text->data, text->size[1]), c.want);
    EXPECT_EQ(text->data[text->size[1]], '\0'); // the terminator stays past the count
  }
}

TEST(Scalar, PrintDims) {
  ArrayHolder<double> a(3);
  resize_3d(a.get(), 2, 3, 4);
  testing::internal::CaptureStdout();
  print_dims("INI R2M", a.get());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "INI R2M -> 2 3 4 \n");
}
