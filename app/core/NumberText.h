#pragma once
// The one text form of a number that the reports use: the shortest text that
// reads back as the same double, in decimal notation for exponents -4..15 and
// scientific notation with a two-digit exponent otherwise ("2.0", "0.123",
// "1e-05", "1.5e+16"); "nan", "inf" and "-inf" for the special values.

#include <QString>

#include <string>

std::string shortestNumberText(double x);
inline QString NumText(double x) { return QString::fromStdString(shortestNumberText(x)); }
