/*
 * Takes the digits and exponent of std::to_chars apart and places the decimal point itself.
 * Rounding goes through {fmt} text: roundedNumberText reads that back and shortens it, so 0.1 at 3
 * places gives "0.1" there but "0.100" from fixedNumberText.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

std::string shortestNumberText(double x) {
  // NaN and infinity leave first, since their text has no 'e' to split at.
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";

  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]XX.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const std::size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  const int exponent = std::atoi(sci.c_str() + e + 1);
  const bool negative = mantissa[0] == '-';
  // Without the sign, digits[0] is the leading digit that the exponent refers to.
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;

  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      // 0.00012 has digits "12" and exponent -4: three zeros go in between.
      out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    } else if (std::size_t(exponent) + 1 >= digits.size()) {
      // 1500 has digits "15" and exponent 3, so two zeros pad it to "1500.0".
      out += digits + std::string(std::size_t(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
      // 12.5 has digits "125" and exponent 1, so the point follows the second digit.
      out += digits.substr(0, std::size_t(exponent) + 1) + "." + digits.substr(std::size_t(exponent) + 1);
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1, std::string::npos);
  }
  const int mag = std::abs(exponent);
  out += exponent < 0 ? "e-" : "e+";
  if (mag < 10) out += '0';
  out += std::to_string(mag);
  return out;
}

double roundedNumber(double x, int places) {
  if (!std::isfinite(x)) return x;
  // {fmt} rounds the exact binary value, ties to even; reading the digits back
  // gives the nearest double of the rounded decimal.
  const std::string text = fmt::format("{:.{}f}", x, places);
  double out = x;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::string roundedNumberText(double x, int places) { return shortestNumberText(roundedNumber(x, places)); }

std::string fixedNumberText(double x, int places) {
  if (!std::isfinite(x)) return shortestNumberText(x);
  return fmt::format("{:.{}f}", x, places);
}
