#pragma once
// The one text form of a number that the reports use: the shortest text that
// reads back as the same double, in decimal notation for exponents -4..15 and
// scientific notation with a two-digit exponent otherwise ("2.0", "0.123",
// "1e-05", "1.5e+16"); "nan", "inf" and "-inf" for the special values.

#include <QString>

#include <string>

std::string shortestNumberText(double x);
inline QString NumText(double x) { return QString::fromStdString(shortestNumberText(x)); }

// The value rounded to `places` decimals (halves to even on the exact binary
// value), in the shortest form above: 3 places give "0.124" for 0.1239,
// "-0.0" for -0.0001 and "0.001" for 0.0005 (which lies just above the half).
std::string roundedNumberText(double x, int places);
// Exactly `places` decimals ("0.100"); "nan", "inf", "-inf" for the special values.
std::string fixedNumberText(double x, int places);
// The value rounded to `places` decimals as the texts above round it.
double roundedNumber(double x, int places);
