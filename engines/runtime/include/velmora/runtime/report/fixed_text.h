// The text printf's "%W.Pf" gives a number, formed in integers: a report of
// a few thousand cells spent a fifth of a call without samples in printf's
// general conversion. The digits are those of the number's exact binary
// value rounded to P decimals, ties to even, as printf rounds them.
#pragma once

namespace velmora::runtime::report {

// Room a caller gives fixed_text: the widest text it forms and a zero.
inline constexpr int kFixedTextRoom = 48;

// Writes v as printf's "%*.*f" with this width and precision would, with a
// closing zero, and returns its length; 0, writing nothing, where the
// number is left to printf: not finite, |v| * 10^P >= 1e18, a precision above 9,
// a width above 40, or a rounding mode other than to nearest.
int fixed_text(double v, int width, int precision, char* out);

// The parts of a format of one "%W.Pf" between plain texts (no other '%',
// no flags): false for any other format.
struct FixedFormat {
  const char* before = nullptr;
  int before_length = 0;
  int width = 0;
  int precision = 6;
  const char* after = nullptr;
  int after_length = 0;
};
bool parse_fixed_format(const char* format, FixedFormat* f);

}  // namespace velmora::runtime::report
