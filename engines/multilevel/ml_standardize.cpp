/*
 * Centres each column by its blocked-sum mean, then divides it by the root of its centred sum of
 * squares. One routine does the arithmetic; the other keeps a raw copy and calls it in place.
 */
#include "ml_standardize.h"

#include <cassert>
#include <algorithm>
#include <cmath>

#include <velmora/runtime/stats/blocked_sums.h>
#include <velmora/runtime/arrays/builders.h>

#include "ml_arrays.h"

namespace velmora::multilevel {

using namespace velmora::runtime;

void ml_standardize_into(const DynArrayF64* X, DynArrayF64* centred, DynArrayF64* Z,
                         DynArrayF64* sums, DynArrayF64* squares) {
  const int64_t m = rows(X), n = cols(X);
  column_sums(X, sums, SumOrder::Blocked);
  copy_array(X, centred);
  for (int64_t j = 0; j < n; ++j) {
    const double mean = sums->data[j] / double(m);
    for (int64_t i = 0; i < m; ++i) centred->data[j * m + i] = centred->data[j * m + i] - mean;
  }
  resize_2d(squares, m, n);
  for (int64_t e = 0; e < m * n; ++e) squares->data[e] = centred->data[e] * centred->data[e];
  // The column totals are spent once the means are taken, so sums is reused for the sums of
  // squares.
  column_sums(squares, sums, SumOrder::Blocked);
  resize_2d(Z, m, n);
  for (int64_t j = 0; j < n; ++j) {
    // The column 1, 2, 3 centres to -1, 0, 1 with length sqrt(2), so Z holds about -0.707, 0,
    // 0.707.
    const double length = std::sqrt(sums->data[j]);
    for (int64_t i = 0; i < m; ++i) Z->data[j * m + i] = centred->data[j * m + i] / length;
  }
}

void ml_standardize_data(DynArrayF64* X, double N, DynArrayF64* Z, DynArrayF64* Xraw) {
  // Taken first, because the call below centres X in place.
  copy_array(X, Xraw);
  // The caller passes N as the row count, so no column is ever expanded.
  assert(whole_extent(N) == rows(X));
  (void)N;
  ArrayHolder<double> sums, squares;
  ml_standardize_into(X, X, Z, sums, squares);
}

}  // namespace velmora::multilevel
