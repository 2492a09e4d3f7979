/*
 * Turns text into a double when all of it, blanks at the ends aside, is a plain decimal number.
 * numeric_text trims it, copies the permitted characters into a narrow string and has decimal_form
 * check their order before from_chars converts them.
 */
#include "numeric_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace data_import {
namespace {

bool is_blank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The grammar [+-]? (digits [.digits?] | .digits) ([eE][+-]?digits)?
bool decimal_form(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+"
  // fail.
  size_t digits = 0;
  while (i < n && is_digit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == n;
}

}  // namespace

bool numeric_text(QStringView text, double* value) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  if (begin == end) return false;

  std::string s;
  s.reserve(size_t(end - begin));
  for (qsizetype i = begin; i < end; ++i) {
    const char16_t c = text[i].unicode();
    const bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' ||
                         c == u'e' || c == u'E';
    // Turns away "inf", "nan" and "1,5", and leaves only ASCII, so the cast to char loses nothing.
    if (!allowed) return false;
    s.push_back(char(c));
  }
  if (!decimal_form(s)) return false;

  // from_chars takes no leading "+" and is independent of the C locale.
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // decimal_form allowed one sign at most, so "+-5" never gets here.
  if (*first == '+') ++first;
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, v);
  // For a number out of range from_chars still sets ptr past its text but leaves v alone, so v
  // must be set below.
  if (ptr != last) return false;
  // Out of range: a huge number reads as an infinity, a tiny one as zero.
  if (ec == std::errc::result_out_of_range) {
    const size_t e = s.find_first_of("eE");
    const bool tiny = e != std::string::npos && s[e + 1] == '-';
    const bool negative = s[0] == '-';
    v = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
  } else if (ec != std::errc()) {
    return false;
  }
  if (value) *value = v;
  return true;
}

}  // namespace data_import
