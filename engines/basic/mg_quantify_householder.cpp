// Householder QR of a single column with its orthogonal factor formed
// explicitly; the nominal quantification reads only the first column of Q.
#include <cmath>

#include <velmora/runtime/linalg/qr.h>

#include "mg_als_common.h"
#include "mg_quantify_nonmetric.h"

namespace velmora::basic {

using als::at;

void mg_householder_column(const DynArrayF64* x, DynArrayF64* Q, double* r, int32_t* r_rows,
                           double* unit) {
  const int32_t K = int32_t(runtime::element_count(x));
  thread_local als::Holder a(1);  // per thread, so a bootstrap worker allocates once
  runtime::resize_1d(a.get(), K);
  for (int32_t i = 0; i < K; ++i) a->data[i] = x->data[i];
  als::fill(Q, K, K, 0.0);
  // An empty column returns with r unwritten, so r_rows = 0 tells the caller not to read it.
  if (K == 0) {
    *r_rows = 0;
    *unit = 1.0;
    return;
  }

  constexpr double kSafeMinimum = 1.0020841800044864e-292;  // 2^-970
  const bool reflected = K >= 2;
  double r11 = 0.0;
  if (reflected) {
    double s = runtime::scaled_norm2(K, a, 1);
    if (s > 0) {
      // Giving s the sign of the first element makes a[0] / s non-negative, so adding 1 cannot
      // cancel and the later divisor a[0] lies between 1 and 2.
      if (a->data[0] < 0) s = -s;
      // The reciprocal of a tiny norm can overflow, so such a column is divided element by
      // element.
      if (std::fabs(s) < kSafeMinimum) {
        for (int32_t i = 0; i < K; ++i) a->data[i] = a->data[i] / s;
      } else {
        const double inv = 1.0 / s;
        for (int32_t i = 0; i < K; ++i) a->data[i] = a->data[i] * inv;
      }
      a->data[0] = a->data[0] + 1.0;
      r11 = -s;
    } else {
      r11 = 0.0;  // a zero column, or a NaN norm
    }
  } else {
    r11 = a->data[0];
  }

  for (int32_t i = 0; i < K; ++i) at(Q, i, 0) = K == 1 ? 1.0 : a->data[i];
  for (int32_t c = 1; c < K; ++c) at(Q, c, c) = 1.0;

  if (reflected) {
    // No reflection was built: Q becomes the identity and r is 0.
    if (r11 == 0) {
      for (int32_t i = 0; i < K; ++i) at(Q, i, 0) = i == 0 ? 1.0 : 0.0;
    } else {
      for (int32_t c = 1; c < K; ++c) {
        double dot = 0.0;
        for (int32_t i = 0; i < K; ++i) dot += a->data[i] * at(Q, i, c);
        const double d = dot / a->data[0];
        for (int32_t i = 0; i < K; ++i) at(Q, i, c) = at(Q, i, c) - d * a->data[i];
      }
      // For x = (3, 4), s = 5 and a = (1.6, 0.8), giving (-0.6, -0.8) here with r11 = -5.
      for (int32_t i = 0; i < K; ++i) at(Q, i, 0) = (i == 0 ? 1.0 : 0.0) - a->data[i];
    }
  }
  // Flipping the column along with r11 keeps Q R = x: the example ends as (0.6, 0.8) with r = 5.
  if (r11 != 0) {
    const double sign = r11 / std::fabs(r11);
    for (int32_t i = 0; i < K; ++i) at(Q, i, 0) = at(Q, i, 0) * sign;
  }
  *r = std::fabs(r11);
  *r_rows = 1;
  *unit = 1.0;
}

}  // namespace velmora::basic
