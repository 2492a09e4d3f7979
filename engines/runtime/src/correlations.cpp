/*
 * Builds the p x p correlation matrix of the columns of X, leaving X itself unchanged. A copy is
 * centred column by column, its cross products over n - 1 fill the lower triangle and diagonal,
 * and each cell is then divided by the two columns' standard deviations and mirrored above the
 * diagonal.
 */
#include "velmora/runtime/reductions.h"

#include <cmath>

#include "velmora/runtime/engine_state.h"

namespace velmora::runtime {

void column_correlations(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t n = rows(X), p = cols(X);
  ArrayHolder<double> centred(2), d(1);
  resize_2d(centred.get(), n, p);
  for (int64_t k = 0; k < n * p; ++k) centred->data[k] = X->data[k];
  resize_2d(out, p, p);
  double* R = out->data;
  for (int64_t k = 0; k < p * p; ++k) R[k] = 0.0;
  const double* c = centred->data;
  if (n >= 2) {
    for (int64_t j = 0; j < p; ++j) {
      double* col = centred->data + j * n;
      double s = col[0];
      for (int64_t i = 1; i < n; ++i) s += col[i];
      const double mean = s / static_cast<double>(n);
      for (int64_t i = 0; i < n; ++i) col[i] -= mean;
    }
    const double divisor = static_cast<double>(n - 1);
    for (int64_t j = 0; j < p; ++j) {
      const double* cj = c + j * n;
      double s = cj[0] * cj[0];
      for (int64_t r = 1; r < n; ++r) s += cj[r] * cj[r];
      R[j + j * p] = s / divisor;
      for (int64_t i = j + 1; i < p; ++i) {
        const double* ci = c + i * n;
        double t = ci[0] * cj[0];
        for (int64_t r = 1; r < n; ++r) t += ci[r] * cj[r];
        R[i + j * p] = t / divisor;
      }
    }
  } else {
    // With fewer than two rows the divisor n - 1 is not positive, so NaN goes in here and passes
    // through the scaling below.
    for (int64_t k = 0; k < p * p; ++k) R[k] = nan_value();
  }
  resize_1d(d.get(), p);
  // Taken before the loop below overwrites the diagonal with 1 or NaN.
  for (int64_t j = 0; j < p; ++j) d->data[j] = std::sqrt(R[j + j * p]);
  for (int64_t j = 0; j < p; ++j) {
    for (int64_t i = j + 1; i < p; ++i) R[i + j * p] = (R[i + j * p] / d->data[i]) / d->data[j];
    for (int64_t i = j + 1; i < p; ++i) {
      double v = R[i + j * p];
      // Rounding can push a cell just past 1 in size; this brings it back to 1 or -1. NaN fails
      // the test and stays.
      if (std::fabs(v) > 1.0) v = v / std::fabs(v);
      R[i + j * p] = v;
      R[j + i * p] = v;
    }
    R[j + j * p] = R[j + j * p] > 0.0 ? 1.0 : nan_value();
  }
}

} // namespace velmora::runtime
