/*
 * Stateless scalar helpers for remainders, rounding, small comparisons and text output.
 */
#include "velmora/runtime/arrays/scalar.h"

#include <cmath>
#include <cstdio>

#include "velmora/runtime/run/engine_state.h"

namespace velmora::runtime {

double truncated_remainder(double x, double y) {
  if (std::isnan(x) || std::isnan(y) || std::isinf(x)) return nan_value();
  if (std::isinf(y)) return x;
  if (y != 0.0 && y != std::floor(y)) {
    // A quotient within rounding error of a whole number counts as exact: 0.3 by 0.1 gives
    // 2.9999999999999996, so the result is zero, where fmod would give nearly 0.1.
    const double q = std::fabs(x / y);
    if (std::fabs(q - std::floor(q + 0.5)) <= q * 2.220446049250313e-16) return x * 0.0;
  }
  // The result takes the sign of x; a zero y gives NaN.
  return std::fmod(x, y);
}

double round_half_away(double x) {
  // From 2^52 up a double has no fraction, and adding 0.5 could change it.
  if (std::fabs(x) >= 4503599627370496.0 || std::isnan(x)) return x;
  if (x >= 0.5) return std::floor(x + 0.5);
  if (x <= -0.5) return std::ceil(x - 0.5);
  // The product keeps the sign, so -0.3 gives -0.0.
  return x * 0.0;
}

bool is_inf(double x) { return std::isinf(x); }
bool is_nan(double x) { return std::isnan(x); }

uint16_t max_u16_pair(const uint16_t pair[2]) { return pair[0] < pair[1] ? pair[1] : pair[0]; }

void pack4(double a, double b, double c, double d, double out[4]) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

void int_to_text(int16_t value, DynArrayChar* out) {
  const int n = std::snprintf(nullptr, 0, "%d", static_cast<int>(value));
  // Room for the terminator snprintf writes; the last resize takes it off the length again.
  resize_2d(out, 1, n < 0 ? 1 : n + 1);
  if (n >= 0) std::snprintf(out->data, static_cast<size_t>(n) + 1, "%d", static_cast<int>(value));
  resize_2d(out, 1, n < 0 ? 0 : n);
}

void print_dims_raw(const char* label, const int32_t* size, int32_t num_dimensions) {
  std::printf("%s -> ", label);
  for (int32_t k = 0; k < num_dimensions; ++k) std::printf("%d ", size[k]);
  std::printf("\n");
}

} // namespace velmora::runtime
