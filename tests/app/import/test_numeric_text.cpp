/*
 * Feeds numeric_text lists of texts and checks both its return value and the double it writes
 * through the pointer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QString>

#include "numeric_text.h"

using data_import::numeric_text;

TEST(NumericText, AcceptsPlainDecimalNumbersWithBlanksAround) {
  const struct { const char* text; double value; } cases[] = {
      {"3", 3.0},       {"-2.5", -2.5}, {".5", 0.5},     {"5.", 5.0},      {"1e-3", 1e-3},
      {"1E+05", 1e5},   {" 7 ", 7.0},   {"\t3.5\r\n", 3.5}, {"+4", 4.0},   {"-0", -0.0},
      {"0.1", 0.1},     {"1e400", HUGE_VAL}, {"1e-400", 0.0},
  };
  for (const auto& c : cases) {
    // No case expects -1, so a call that returns true without writing a value fails the
    // comparison.
    double v = -1.0;
    EXPECT_TRUE(numeric_text(QString::fromUtf8(c.text), &v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(NumericText, RefusesEverythingElse) {
  for (const char* text : {"", "   ", "NA", "inf", "nan", "1.2.3", "e", "1-2", "2021-11-22", "+", ".",
                           "-.", "1e", "1e+", "--1", "+-1", "0x10", "1,5", "3 4", "TRUE", "\xC2\xA0"}) {
    // A refused text must leave the caller's value as it was.
    double v = 42.0;
    EXPECT_FALSE(numeric_text(QString::fromUtf8(text), &v)) << text;
    EXPECT_EQ(v, 42.0) << text;
  }
}
