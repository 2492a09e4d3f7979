/*
 * Computes quality measures for components from a loading pattern and a correlation matrix. The
 * member list that loading_members builds tells block_quality which rows and columns of R to cut
 * out. The two remaining functions are independent of that path and fill tables from finished
 * averages, correlations and path coefficients.
 */
#include "velmora/runtime/stats/component_quality.h"

#include <cmath>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/run/engine_state.h"
#include "velmora/runtime/stats/reductions.h"
#include "velmora/runtime/arrays/scalar.h"
#include "velmora/runtime/linalg/svd.h"

namespace velmora::runtime {

namespace {

// The rows and columns `keep` (1-based) of a.
void select(const DynArrayF64* a, const std::vector<int32_t>& keep, DynArrayF64* out) {
  const int32_t n = int32_t(keep.size());
  // out is resized before a is read, so the two must be different arrays.
  resize_2d(out, n, n);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) elem(out, r + 1, c + 1) = elem(a, keep[size_t(r)], keep[size_t(c)]);
}

}  // namespace

LoadingMembers loading_members(const DynArrayF64* C_pattern, int32_t p) {
  LoadingMembers m;
  const int32_t P = rows(C_pattern), J = cols(C_pattern);
  for (int32_t j = 1; j <= J; ++j)
    if (elem(C_pattern, p, j) != 0) m.members.push_back(j);
  // One member with a nonzero entry in another row of the pattern is enough to clear exclusive.
  for (int32_t j : m.members)
    for (int32_t q = 1; q <= P; ++q)
      if (q != p && elem(C_pattern, q, j) != 0) m.exclusive = false;
  return m;
}

// r2 and loading are indexed by position in m.members, not by column number. Without members the
// measures stay NaN and the dimension 0; a non-exclusive block gets only its dimension.
BlockQuality block_quality(const LoadingMembers& m, const double* r2, const double* loading,
                           const DynArrayF64* R, SumOrder order) {
  const double nan = nan_value();
  BlockQuality out{nan, nan, nan, 0};
  const int64_t count = int64_t(m.members.size());
  if (count == 0) return out;
  const double n = double(count);
  if (m.exclusive) {
    out.ave = sum_run(r2, count, order) / n;
    const double s = sum_terms(count, order, [&](int64_t i) { return loading[i]; });
    const double unique = sum_terms(count, order, [&](int64_t i) { return 1.0 - loading[i] * loading[i]; });
    // Loadings 0.8 and 0.6 give s = 1.4 and unique = 1.0, so rho = 1.96 / 2.96, about 0.66.
    out.rho = s * s / (s * s + unique);
    // A pair's correlation does not depend on the other columns beside it,
    // so the members' block of R is what their own columns would give.
    ArrayHolder<double> Q, sums;
    select(R, m.members, Q);
    keep_strict_upper(Q);
    column_sums(Q, sums, order);
    const double upper = sum_run(sums->data, element_count(sums.get()), order);
    // Two members correlated at 0.5 give 2 * 0.5 / (1 + 0.5), about 0.67; a single member gives 0
    // / 0, NaN.
    out.alpha = n * upper / (n * (n - 1) / 2 + (n - 1) * upper);
  }
  ArrayHolder<double> Rm, U, S, V, sv(1);
  select(R, m.members, Rm);
  svd_checked(Rm, U, S, V);
  diagonal_of(S, sv);
  // The comparison is strict, so a singular value of exactly 1 is not counted.
  for (int64_t k = 0; k < element_count(sv.get()); ++k) out.dimension += sv->data[k] > 1.0;
  return out;
}

// Writes a P x P block after row and column `first` of out, which must already be large enough.
void fornell_larcker_block(const double* ave, int64_t ave_step, const DynArrayF64* corr,
                           int32_t corr_first, int32_t P, DynArrayF64* out, int32_t first) {
  for (int32_t c = 1; c <= P; ++c)
    for (int32_t r = 1; r <= P; ++r)
      elem(out, first + r, first + c) = r > c   ? elem(corr, corr_first + r, corr_first + c)
                                        : r == c ? std::sqrt(ave[int64_t(r - 1) * ave_step])
                                                 : 0.0;
}

void f_squared_transposed(const DynArrayF64* paths, int32_t first_col, int32_t nrows, int32_t ncols,
                          DynArrayF64* out) {
  resize_2d(out, ncols, nrows);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t k = 1; k <= ncols; ++k) {
      // A coefficient of 0.5 gives 0.25 / 0.75, about 0.33, whatever its sign; 1 or -1 gives
      // infinity.
      const double b = elem(paths, r, first_col + k);
      elem(out, k, r) = b * b / (1.0 - b * b);
    }
}

}  // namespace velmora::runtime
