#include <velmora/runtime/report/fixed_text.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora::runtime::report {
namespace {

constexpr int kMaxPrecision = 9;
constexpr int kMaxWidth = 40;
// Below this the scaled number fits 64 bits with room.
constexpr double kLargestScaled = 1e18;
constexpr uint64_t kPowersOfTen[kMaxPrecision + 1] = {1,      10,      100,      1000,      10000,
                                                       100000, 1000000, 10000000, 100000000, 1000000000};

using u128 = unsigned __int128;

// v * 10^precision rounded to an integer, ties to even, from v's exact
// binary value m * 2^-s (m the significand with its hidden bit, an integer
// of at most 53 bits); v >= 0 and v * 10^precision below 1e18.
uint64_t scaled_rounded(double v, int precision) {
  const uint64_t b = std::bit_cast<uint64_t>(v);
  const int biased = int(b >> 52);
  const uint64_t fraction = b & ((uint64_t(1) << 52) - 1);
  const uint64_t m = biased == 0 ? fraction : fraction | (uint64_t(1) << 52);
  const int s = biased == 0 ? 1074 : 1075 - biased;
  const u128 q = u128(m) * kPowersOfTen[precision];  // below 2^83
  if (s <= 0) return uint64_t(q << -s);  // a whole number, below 1e18 as the bound asks
  if (s >= 127) return 0;  // far below one half of the last digit
  const u128 whole = q >> s, rest = q - (whole << s), half = u128(1) << (s - 1);
  const bool up = rest > half || (rest == half && (whole & 1) != 0);
  return uint64_t(whole) + (up ? 1 : 0);
}

// The decimal digits of x, most significant first; returns their count.
int decimal_digits(uint64_t x, char* out) {
  char reversed[24];
  int n = 0;
  do {
    reversed[n++] = char('0' + x % 10);
    x /= 10;
  } while (x != 0);
  for (int k = 0; k < n; ++k) out[k] = reversed[n - 1 - k];
  return n;
}

int parse_count(const char** at) {
  int value = 0;
  while (**at >= '0' && **at <= '9' && value <= kMaxWidth) value = 10 * value + (*(*at)++ - '0');
  return value;
}

}  // namespace

int fixed_text(double v, int width, int precision, char* out) {
  if (!std::isfinite(v) || precision < 0 || precision > kMaxPrecision || width < 0 || width > kMaxWidth ||
      std::fabs(v) * double(kPowersOfTen[precision]) >= kLargestScaled || std::fegetround() != FE_TONEAREST)
    return 0;
  // printf keeps the sign of a negative number that rounds to zero, and of -0.
  const bool negative = std::signbit(v);
  const uint64_t scaled = v == 0 ? 0 : scaled_rounded(std::fabs(v), precision);
  const uint64_t unit = kPowersOfTen[precision];
  char digits[kFixedTextRoom];
  int n = 0;
  if (negative) digits[n++] = '-';
  n += decimal_digits(scaled / unit, digits + n);
  if (precision > 0) {
    digits[n++] = '.';
    uint64_t fraction = scaled % unit;
    for (int k = precision - 1; k >= 0; --k) {
      digits[n + k] = char('0' + fraction % 10);
      fraction /= 10;
    }
    n += precision;
  }
  const int pad = width > n ? width - n : 0;
  std::memset(out, ' ', size_t(pad));
  std::memcpy(out + pad, digits, size_t(n));
  out[pad + n] = '\0';
  return pad + n;
}

bool parse_fixed_format(const char* format, FixedFormat* f) {
  const char* percent = std::strchr(format, '%');
  if (percent == nullptr) return false;
  const char* at = percent + 1;
  FixedFormat r;
  r.before = format;
  r.before_length = int(percent - format);
  if (*at < '0' || *at > '9') {
    if (*at != '.') return false;  // a flag, '*' or another conversion
  } else if (*at == '0') {
    return false;  // the zero flag
  }
  r.width = parse_count(&at);
  if (*at == '.') {
    ++at;
    r.precision = parse_count(&at);
  }
  if (*at != 'f' || r.width > kMaxWidth || r.precision > kMaxPrecision) return false;
  r.after = at + 1;
  if (std::strchr(r.after, '%') != nullptr) return false;
  r.after_length = int(std::strlen(r.after));
  *f = r;
  return true;
}

}  // namespace velmora::runtime::report
