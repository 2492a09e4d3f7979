// The solver sweeps its regressions on their cross-products, a batch's runs
// of one size side by side; once the runs still going share one size they
// finish four at a time on copies of their records that no store reaches,
// so the coefficients stay in registers from coordinate to coordinate and,
// with the criterion inlined, from sweep to sweep; while all of them go no
// sweep tests which still do, and once one stops the others finish as a
// smaller set. The coordinate chain is the weight step's critical path:
// each coordinate's sum starts from its first term, and the soft threshold
// branches to its zero case first, so that a coefficient predicted zero
// does not wait for its division. One or two columns' X'X is summed in
// place rather than by the product kernel. A one-column run stops after one
// sweep with the second counted (it repeats the first bit for bit), as does
// a run whose columns share no row (the loadings step's score columns of
// several groups) once its coefficients are finite, and a one-column run
// inverts its 1 x 1 X'X by pseudo_inverse_scalar. A run on the record of
// the one before reads that one's X'X and inverse, and a `transient`
// problem (the loadings step's score columns) is neither looked up among
// the kept starts nor kept.
#include "velmora/runtime/stats/lasso.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "velmora/runtime/linalg/nonzero_span.h"
#include "velmora/runtime/linalg/pinv.h"
#include "velmora/runtime/linalg/products.h"
#include "velmora/runtime/run/stop_rule.h"
#include "linalg/vector_kernels.h"
#include "lasso_kept_starts.h"
#include "lasso_supports.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {
namespace {

using namespace lasso_detail;

constexpr double kStopDecrease = 0.0001;
constexpr int32_t kSweepLimit = 1000;
// Terms up to which a product of the start is summed in place.
constexpr int64_t kPlainProductTerms = 4096;

double soft_threshold(double z, double lambda, double keep) {
  if (std::fabs(z) <= lambda) return 0.0;
  if (z > 0.0 && z > lambda) return z - lambda;
  if (z < 0.0 && std::fabs(z) > lambda) return z + lambda;
  return keep; // z or lambda NaN
}

// The criterion at b, from the fitted values X b.
// Two rows' residuals and squares at a time; their squares are still added
// one by one, in row order.
double criterion(const double* y, const double* fitted, int32_t m, int32_t n, double lambda, const double* b) {
  double rss = 0.0;
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= m; i += 2) {
    __m128d r = _mm_sub_pd(_mm_loadu_pd(y + i), _mm_loadu_pd(fitted + i));
    r = _mm_mul_pd(r, r);
    rss = rss + _mm_cvtsd_f64(r);
    rss = rss + _mm_cvtsd_f64(_mm_unpackhi_pd(r, r));
  }
#endif
  for (; i < m; ++i) {
    const double r = y[i] - fitted[i];
    rss = rss + r * r;
  }
  double l1 = 0.0;
  for (int32_t j = 0; j < n; ++j) l1 = l1 + std::fabs(b[j]);
  return rss + lambda * l1;
}


// K sums of products side by side, each in its own order: s[c] takes
// a[c][t] * b[c][t] for t < len, one after another. Independent sums in one
// loop overlap their chains of additions.
template <int K>
void sums_side_by_side(const double* const* a, const double* const* b, int32_t len, double* s) {
#if defined(__SSE2__)
  // add_product's operations on the low lanes of registers that stay
  // registers from term to term.
  __m128d acc[K];
  const double* ac[K];
  const double* bc[K];
#pragma GCC unroll 4
  for (int c = 0; c < K; ++c) acc[c] = _mm_set_sd(s[c]), ac[c] = a[c], bc[c] = b[c];
#pragma GCC unroll 4
  for (int32_t t = 0; t < len; ++t) {
#pragma GCC unroll 4
    for (int c = 0; c < K; ++c)
      acc[c] = _mm_add_sd(acc[c], _mm_mul_sd(_mm_load_sd(ac[c] + t), _mm_load_sd(bc[c] + t)));
  }
#pragma GCC unroll 4
  for (int c = 0; c < K; ++c) s[c] = _mm_cvtsd_f64(acc[c]);
#else
  double acc[K];
  for (int c = 0; c < K; ++c) acc[c] = s[c];
  for (int32_t t = 0; t < len; ++t)
    for (int c = 0; c < K; ++c) acc[c] = add_product(acc[c], a[c][t], b[c][t]);
  for (int c = 0; c < K; ++c) s[c] = acc[c];
#endif
}

constexpr int kSideBySide = 4;

void sums_side_by_side(int k, const double* const* a, const double* const* b, int32_t len, double* s) {
  switch (k) {
    case 1: sums_side_by_side<1>(a, b, len, s); break;
    case 2: sums_side_by_side<2>(a, b, len, s); break;
    case 3: sums_side_by_side<3>(a, b, len, s); break;
    default: sums_side_by_side<4>(a, b, len, s); break;
  }
}

// The residual products of coordinate j over rows [first, end): the sum in
// row order of (y_i - fit_i) x_ij, where fit_i adds to before_i, in order,
// the terms of the later columns `cols` at their coefficients `coefs`.
// Two rows at a time; their terms of the sum are still added one by one.
template <int K>
double residual_product(const double* y, const double* xj, const double* before, const double* const* cols,
                        const int32_t* later, const double* b, int32_t first, int32_t end) {
  double num = 0.0;
  int32_t i = first;
#if defined(__SSE2__)
  // The later columns and their coefficients are held in registers (the
  // loops over them unrolled), not read again for every pair of rows.
  __m128d c[K > 0 ? K : 1];
  const double* col[K > 0 ? K : 1];
#pragma GCC unroll 8
  for (int t = 0; t < K; ++t) c[t] = _mm_set1_pd(b[later[t]]), col[t] = cols[t];
  for (; i + 2 <= end; i += 2) {
    __m128d fit = _mm_loadu_pd(before + i);
#pragma GCC unroll 8
    for (int t = 0; t < K; ++t) fit = _mm_add_pd(fit, _mm_mul_pd(c[t], _mm_loadu_pd(col[t] + i)));
    const __m128d r = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(y + i), fit), _mm_loadu_pd(xj + i));
    num = num + _mm_cvtsd_f64(r);
    num = num + _mm_cvtsd_f64(_mm_unpackhi_pd(r, r));
  }
#endif
  for (; i < end; ++i) {
    double fit = before[i];
#pragma GCC unroll 8
    for (int t = 0; t < K; ++t) fit = fit + b[later[t]] * cols[t][i];
    num = num + (y[i] - fit) * xj[i];
  }
  return num;
}

double residual_product_of_many(const double* y, const double* xj, const double* before, const double* const* cols,
                                const int32_t* later, const double* b, int32_t count, int32_t first, int32_t end) {
  double num = 0.0;
  int32_t i = first;
#if defined(__SSE2__)
  for (; i + 2 <= end; i += 2) {
    __m128d fit = _mm_loadu_pd(before + i);
    for (int32_t t = 0; t < count; ++t)
      fit = _mm_add_pd(fit, _mm_mul_pd(_mm_set1_pd(b[later[t]]), _mm_loadu_pd(cols[t] + i)));
    const __m128d r = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(y + i), fit), _mm_loadu_pd(xj + i));
    num = num + _mm_cvtsd_f64(r);
    num = num + _mm_cvtsd_f64(_mm_unpackhi_pd(r, r));
  }
#endif
  for (; i < end; ++i) {
    double fit = before[i];
    for (int32_t t = 0; t < count; ++t) fit = fit + b[later[t]] * cols[t][i];
    num = num + (y[i] - fit) * xj[i];
  }
  return num;
}

double residual_product_of(const double* y, const double* xj, const double* before, const double* const* cols,
                           const int32_t* later, const double* b, int32_t count, int32_t first, int32_t end) {
  switch (count) {
    case 0: return residual_product<0>(y, xj, before, cols, later, b, first, end);
    case 1: return residual_product<1>(y, xj, before, cols, later, b, first, end);
    case 2: return residual_product<2>(y, xj, before, cols, later, b, first, end);
    case 3: return residual_product<3>(y, xj, before, cols, later, b, first, end);
    case 4: return residual_product<4>(y, xj, before, cols, later, b, first, end);
    case 5: return residual_product<5>(y, xj, before, cols, later, b, first, end);
    case 6: return residual_product<6>(y, xj, before, cols, later, b, first, end);
    case 7: return residual_product<7>(y, xj, before, cols, later, b, first, end);
    default: return residual_product_of_many(y, xj, before, cols, later, b, count, first, end);
  }
}

// One Gauss-Seidel pass over the coordinates. The partial fit of every
// coordinate is the sum, from zero and in column order, of the terms of the
// other coordinates at their current values: a running residual would move
// the last bits. The terms before j are those of the coordinates already
// passed, so their sum is carried from coordinate to coordinate (`before`)
// and only the terms after j are added to it, row by row in the same order.
// Each column is swept over its rows [first, end) with the later columns
// that share them (every row and every later column unless the supports
// were narrowed). After the pass `before` holds X b, the fitted values the
// criterion reads. False, with b part-way through the sweep, when narrowed
// supports meet a coefficient beyond the bound: the caller sweeps again
// over every row.
bool sweep(const double* y, const double* x, int32_t m, int32_t n, const double* diag, int64_t diag_step,
           double lambda, double* b, double* before, LassoWork& w, bool narrowed) {
  std::fill(before, before + m, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    const double* xj = x + int64_t(j) * m;
    const int32_t shared = w.sharing_first[size_t(j)];
    const int32_t count = w.sharing_first[size_t(j) + 1] - shared;
    const int32_t first = w.first_row[size_t(j)], end = w.end_row[size_t(j)];
    const double num = residual_product_of(y, xj, before, w.sharing_columns.data() + shared,
                                           w.sharing.data() + shared, b, count, first, end);
    b[j] = soft_threshold(num / diag[j * diag_step], lambda, b[j]);
    if (narrowed && !within_bound(b[j])) return false;
    detail::add_scaled(end - first, b[j], xj + first, before + first);
  }
  return true;
}
// The sweeps on the cross-products: x_j'(y - fit without j) is
// x_j'y - sum over k != j of (x_j'x_k) b_k, and the criterion's residual sum of
// squares y'y - 2 b'X'y + b'X'X b, so a sweep costs n^2 whatever the rows.
// The same steps as over the rows, to rounding; taken only when X'X, X'y and
// y'y are finite, where the two forms agree.
using GramRun = detail::LassoGramRun;

double gram_criterion(const GramRun& g) {
  const double* b = g.b;
  double bc = 0.0, quad = 0.0;
  for (int32_t j = 0; j < g.n; ++j) {
    const double* column = g.cross + int64_t(j) * g.n;
    double gb = 0.0;
    for (int32_t k = 0; k < g.n; ++k) gb = gb + column[k] * b[k];
    bc = bc + b[j] * g.xty[j];
    quad = quad + b[j] * gb;
  }
  double l1 = 0.0;
  for (int32_t j = 0; j < g.n; ++j) l1 = l1 + std::fabs(b[j]);
  return ((g.yty - 2.0 * bc) + quad) + g.lambda * l1;
}

void gram_sweep(const GramRun& g) {
  double* b = g.b;
  for (int32_t j = 0; j < g.n; ++j) {
    const double* column = g.cross + int64_t(j) * g.n;
    double others = 0.0;
    for (int32_t k = 0; k < j; ++k) others = others + column[k] * b[k];
    for (int32_t k = j + 1; k < g.n; ++k) others = others + column[k] * b[k];
    b[j] = soft_threshold((g.xty[j] - others) / column[j], g.lambda, b[j]);
  }
}

// Whether pinv(X'X) is n x n and it and X'X are finite: the sweeps may then
// run on the cross-products.
bool finite_system(const DynArrayF64* cross, const DynArrayF64* inverse, int32_t n) {
  if (rows(inverse) != n || cols(inverse) != n) return false;
  const int64_t count = int64_t(n) * n;
  for (int64_t e = 0; e < count; ++e)
    if (!std::isfinite(cross->data[e]) || !std::isfinite(inverse->data[e])) return false;
  return true;
}

// X'y over each column's rows [first, end) (zero elsewhere), each a sum in
// row order, and the start b = pinv(X'X) (X'y), X'X and its inverse finite;
// false when y'y (given) or any of them is not finite. The system is read from `cells`
// (n x n + n), which take X'X and X'y: later regressions of a batch reuse
// the records X'X was read from.
bool gram_system(const double* y, double yty, const double* x, int32_t m, int32_t n, const DynArrayF64* cross,
                 const DynArrayF64* inverse, double* b, const LassoWork& w, double* cells, GramRun& g) {
  const int64_t count = int64_t(n) * n;
  if (!std::isfinite(yty)) return false;
  // x_j'y over its rows, a few columns side by side over the rows they all
  // span, then each on to its last row.
  double* xty = cells + count;
  for (int32_t j0 = 0; j0 < n; j0 += kSideBySide) {
    const int k = std::min(kSideBySide, n - j0);
    const double* a[kSideBySide];
    const double* t[kSideBySide];
    int32_t len[kSideBySide];
    int32_t common = m;
    for (int c = 0; c < k; ++c) {
      const int32_t first = w.first_row[size_t(j0 + c)];
      len[c] = std::max(w.end_row[size_t(j0 + c)] - first, 0);
      a[c] = x + int64_t(j0 + c) * m + first;
      t[c] = y + first;
      common = std::min(common, len[c]);
      xty[j0 + c] = 0.0;
    }
    sums_side_by_side(k, a, t, common, xty + j0);
    for (int c = 0; c < k; ++c) {
      const double* rest_a = a[c] + common;
      const double* rest_t = t[c] + common;
      sums_side_by_side<1>(&rest_a, &rest_t, len[c] - common, xty + j0 + c);
    }
  }
  for (int32_t j = 0; j < n; ++j)
    if (!std::isfinite(xty[j])) return false;
  // Each b_i the sum from +0.0 over k in order, the inverse's element first
  // in each product; two rows of the inverse side by side, each on its lane.
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= n; i += 2) {
    __m128d sum = _mm_setzero_pd();
    const double* column = inverse->data + i;
    for (int32_t k = 0; k < n; ++k, column += n)
      sum = _mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(column), _mm_set1_pd(xty[k])));
    const double lo = _mm_cvtsd_f64(sum), hi = _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum));
    if (!std::isfinite(lo)) return false;
    b[i] = lo;
    if (!std::isfinite(hi)) return false;
    b[i + 1] = hi;
  }
#endif
  for (; i < n; ++i) {
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum = add_product(sum, inverse->data[i + int64_t(k) * n], xty[k]);
    if (!std::isfinite(sum)) return false;
    b[i] = sum;
  }
  std::copy(cross->data, cross->data + count, cells);
  g.cross = cells;
  g.xty = xty;
  g.yty = yty;
  g.n = n;
  return true;
}

bool finite_values(const double* b, int32_t n) {
  for (int32_t j = 0; j < n; ++j)
    if (!std::isfinite(b[j])) return false;
  return true;
}

// gram_criterion for n = N. Each x_j'X b is summed on its own lane over k
// in order. X'X is symmetric bit for bit (its lower part is a copy of the
// upper), so column j's cells are read along row j, where two neighbouring
// rows lie side by side.
template <int N, class Run>
[[gnu::always_inline]] inline double gram_criterion_of(const Run& g) {
  const double* b = g.b;
  double gb[N];
  int j = 0;
#if defined(__SSE2__)
#pragma GCC unroll 4
  for (; j + 2 <= N; j += 2) {
    __m128d sum = _mm_setzero_pd();
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
      sum = _mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(g.cross + k * N + j), _mm_set1_pd(b[k])));
    _mm_storeu_pd(gb + j, sum);
  }
#endif
  for (; j < N; ++j) {
    double sum = 0.0;
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) sum = sum + g.cross[k + j * N] * b[k];
    gb[j] = sum;
  }
  double bc = 0.0, quad = 0.0, l1 = 0.0;
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) {
    bc = bc + b[i] * g.xty[i];
    quad = quad + b[i] * gb[i];
  }
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) l1 = l1 + std::fabs(b[i]);
  return ((g.yty - 2.0 * bc) + quad) + g.lambda * l1;
}

// Coordinate J of a run of n = N, its sums unrolled. The sum starts from
// its first term rather than from +0.0 + that term, one addition less on the
// chain: the two differ at most in the sign of a zero, which z carries only
// when z is zero, and a zero z gives the same b_j either way (0 when
// |z| <= lambda, else b_j kept).
template <int N, int J, class Run>
inline void update_coordinate(Run& run) {
  const double* column = run.cross + J * N;
  double* b = run.b;
  double others = 0.0;
  if constexpr (N > 1) {
    constexpr int first = J == 0 ? 1 : 0;
    others = column[first] * b[first];
#pragma GCC unroll 8
    for (int k = first + 1; k < J; ++k) others = others + column[k] * b[k];
#pragma GCC unroll 8
    for (int k = J + 1 > first + 1 ? J + 1 : first + 1; k < N; ++k) others = others + column[k] * b[k];
  }
  b[J] = soft_threshold((run.xty[J] - others) / column[J], run.lambda, b[J]);
}

// One sweep of every run, all of n = N, coordinate by coordinate: the runs
// are independent, so their chains of sums and divisions overlap.
template <int N, int... J>
void sweep_side_by_side(GramRun* const* runs, int32_t count, std::integer_sequence<int, J...>) {
  (
      [&] {
        for (int32_t r = 0; r < count; ++r) update_coordinate<N, J>(*runs[r]);
      }(),
      ...);
}

template <int N>
void sweeps_of(GramRun* const* runs, int32_t count, double* criteria) {
  sweep_side_by_side<N>(runs, count, std::make_integer_sequence<int, N>());
  for (int32_t r = 0; r < count; ++r) criteria[r] = gram_criterion_of<N>(*runs[r]);
}

// One sweep of `count` runs, all of n columns.
void sweeps_of_size(int32_t n, GramRun* const* runs, int32_t count, double* criteria) {
  switch (n) {
    case 1: sweeps_of<1>(runs, count, criteria); break;
    case 2: sweeps_of<2>(runs, count, criteria); break;
    case 3: sweeps_of<3>(runs, count, criteria); break;
    case 4: sweeps_of<4>(runs, count, criteria); break;
    case 5: sweeps_of<5>(runs, count, criteria); break;
    case 6: sweeps_of<6>(runs, count, criteria); break;
    case 7: sweeps_of<7>(runs, count, criteria); break;
    case 8: sweeps_of<8>(runs, count, criteria); break;
    default:
      for (int32_t r = 0; r < count; ++r) {
        gram_sweep(*runs[r]);
        criteria[r] = gram_criterion(*runs[r]);
      }
  }
}

// A run of n = N on copies of its cross-products and coefficients that no
// store can reach: the compiler keeps them in registers from coordinate to
// coordinate and sweep to sweep, where the run's own records would be read
// back from memory after every coordinate (b is written through a pointer
// that may meet X'X or X'y). The same operations in the same order.
template <int N>
struct LocalRun {
  double cross[N * N], xty[N], b[N];
  double yty, lambda;
};

template <int N, int K, int... J>
inline void sweep_locals(LocalRun<N> (&run)[K], std::integer_sequence<int, J...>) {
  (
      [&] {
#pragma GCC unroll 4
        for (int r = 0; r < K; ++r) update_coordinate<N, J>(run[r]);
      }(),
      ...);
}

// Up to four runs of n = N finished together on copies of their records:
// their chains of sums and divisions overlap, and no coefficient goes
// through memory between coordinates. The K runs sweep together while all
// of them go, with no test of which go inside a sweep; once one stops, the
// records take back every run's state and those still going finish as a
// smaller set. Each run's operations are those it takes alone.
template <int N, int K>
void finish_together(GramRun* const* g);

template <int N>
void finish_some(GramRun* const* g, int count) {
  switch (count) {
    case 1: finish_together<N, 1>(g); break;
    case 2: finish_together<N, 2>(g); break;
    case 3: finish_together<N, 3>(g); break;
    case 4: finish_together<N, 4>(g); break;
    default: break;
  }
}

template <int N, int K>
void finish_together(GramRun* const* g) {
  GramRun* going_runs[K];
  int live = 0;
  for (int r = 0; r < K; ++r)
    if (keep_iterating(g[r]->sweeps, kSweepLimit, g[r]->decrease, kStopDecrease)) going_runs[live++] = g[r];
  if (live < K) {
    finish_some<N>(going_runs, live);
    return;
  }
  LocalRun<N> run[K];
  int32_t sweeps[K];
  double decrease[K], previous[K];
#pragma GCC unroll 4
  for (int r = 0; r < K; ++r) {
    std::copy(g[r]->cross, g[r]->cross + N * N, run[r].cross);
    std::copy(g[r]->xty, g[r]->xty + N, run[r].xty);
    std::copy(g[r]->b, g[r]->b + N, run[r].b);
    run[r].yty = g[r]->yty;
    run[r].lambda = g[r]->lambda;
    sweeps[r] = g[r]->sweeps;
    decrease[r] = g[r]->decrease;
    previous[r] = g[r]->previous;
  }
  bool stopped = false;
  while (!stopped) {
    sweep_locals(run, std::make_integer_sequence<int, N>());
#pragma GCC unroll 4
    for (int r = 0; r < K; ++r) {
      const double f = gram_criterion_of<N>(run[r]);
      ++sweeps[r];
      decrease[r] = previous[r] - f;
      previous[r] = f;
      if (!keep_iterating(sweeps[r], kSweepLimit, decrease[r], kStopDecrease)) stopped = true;
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < K; ++r) {
    std::copy(run[r].b, run[r].b + N, g[r]->b);
    g[r]->sweeps = sweeps[r];
    g[r]->decrease = decrease[r];
    g[r]->previous = previous[r];
  }
  if constexpr (K > 1) {
    live = 0;
    for (int r = 0; r < K; ++r)
      if (keep_iterating(g[r]->sweeps, kSweepLimit, g[r]->decrease, kStopDecrease)) going_runs[live++] = g[r];
    finish_some<N>(going_runs, live);
  }
}

template <int N>
void finish_in_fours(GramRun* const* runs, int32_t count) {
  int32_t r = 0;
  for (; r + 4 <= count; r += 4) finish_together<N, 4>(runs + r);
  switch (count - r) {
    case 1: finish_together<N, 1>(runs + r); break;
    case 2: finish_together<N, 2>(runs + r); break;
    case 3: finish_together<N, 3>(runs + r); break;
    default: break;
  }
}

// Whether the runs, all of one size, were finished (their size has a local
// form).
bool finished_together(GramRun* const* runs, int32_t count, int32_t n) {
  switch (n) {
    case 2: finish_in_fours<2>(runs, count); return true;
    case 3: finish_in_fours<3>(runs, count); return true;
    case 4: finish_in_fours<4>(runs, count); return true;
    case 5: finish_in_fours<5>(runs, count); return true;
    case 6: finish_in_fours<6>(runs, count); return true;
    case 7: finish_in_fours<7>(runs, count); return true;
    case 8: finish_in_fours<8>(runs, count); return true;
    default: return false;
  }
}

// Every run swept until its stop rule ends it, the runs still going swept
// side by side with those of their size (the runs are independent, so the
// order they are taken in moves no bit). The active list is kept ordered by
// size, so that each size is one stretch of it.
void sweep_runs(GramRun* runs, int32_t count, LassoWork& w) {
  std::vector<GramRun*>& active = w.active_runs;
  active.clear();
  // Separable runs take their first sweep with the others of their size,
  // so that its repeat can be counted rather than swept (every run starts
  // with no sweep).
  bool first_sweeps = false;
  for (int32_t r = 0; r < count; ++r)
    if (keep_iterating(runs[r].sweeps, kSweepLimit, runs[r].decrease, kStopDecrease)) {
      active.push_back(runs + r);
      first_sweeps = first_sweeps || runs[r].separable;
    }
  // By size, in order within a size: an insertion sort, which allocates
  // nothing (the lists are short and mostly in order already).
  for (size_t r = 1; r < active.size(); ++r) {
    GramRun* run = active[r];
    size_t t = r;
    for (; t > 0 && active[t - 1]->n > run->n; --t) active[t] = active[t - 1];
    active[t] = run;
  }
  w.run_criteria.resize(size_t(count));
  double* criteria = w.run_criteria.data();
  while (!active.empty()) {
    const int32_t live = int32_t(active.size());
    // Runs all of one size (the weight step's groups; the loadings step's
    // once its one-column runs have stopped) finish on local copies.
    bool one_size = !first_sweeps;
    first_sweeps = false;
    for (int32_t r = 1; r < live && one_size; ++r) one_size = active[size_t(r)]->n == active[0]->n;
    if (one_size && finished_together(active.data(), live, active[0]->n)) break;
    for (int32_t r0 = 0; r0 < live;) {
      const int32_t n = active[size_t(r0)]->n;
      int32_t r1 = r0 + 1;
      while (r1 < live && active[size_t(r1)]->n == n) ++r1;
      sweeps_of_size(n, active.data() + r0, r1 - r0, criteria + r0);
      r0 = r1;
    }
    size_t going = 0;
    for (int32_t r = 0; r < live; ++r) {
      GramRun& run = *active[size_t(r)];
      ++run.sweeps;
      run.decrease = run.previous - criteria[r];
      run.previous = criteria[r];
      // One coordinate has no others: the second sweep sets it from the
      // same z as the first (b_j = soft(z) does not read b_j unless z is
      // NaN, and then keeps it), so it repeats the first bit for bit, and
      // its decrease is the criterion less itself. So do the coordinates of
      // a separable run whose coefficients are finite: the others' terms
      // are then signed zeros, x_j'y less them is x_j'y but for the sign of
      // a zero, and a zero z gives b_j = 0, or keeps it, in both sweeps.
      if ((run.n == 1 || (run.separable && finite_values(run.b, run.n))) && run.sweeps == 1 &&
          keep_iterating(run.sweeps, kSweepLimit, run.decrease, kStopDecrease)) {
        ++run.sweeps;
        run.decrease = run.previous - criteria[r];
      }
      if (keep_iterating(run.sweeps, kSweepLimit, run.decrease, kStopDecrease)) active[going++] = &run;
    }
    active.resize(going);
  }
}

// p (n x m) = a (n x n) times the transpose of x (m x n), each element the
// sum from +0.0 over k in order, as the product kernel gives it; the small
// blocks of most starts are summed in place, without the kernel's packing.
void product_nt(const DynArrayF64* a, const DynArrayF64* x, DynArrayF64* p) {
  const int32_t n = rows(a), m = rows(x);
  if (int64_t(n) * n * m > kPlainProductTerms) {
    matmul_nt(a, x, p);
    return;
  }
  resize_2d(p, n, m);
  const int32_t inner = cols(a);
  for (int32_t r = 0; r < m; ++r)
    for (int32_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int32_t k = 0; k < inner; ++k) sum = add_product(sum, x->data[r + int64_t(k) * m], a->data[i + int64_t(k) * n]);
      p->data[i + int64_t(r) * n] = sum;
    }
}

// b = start y (start n x m), each cell the sum from +0.0 over the target in
// order, as the product kernel sums it; two cells at a time. The kernel may
// take the factors of a product in the other order, which decides only
// which NaN comes out of two: a cell that comes out NaN is left to it.
void start_times_target(const double* start, const double* y, int32_t n, int32_t m, double* b) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= n; i += 2) {
    __m128d s = _mm_setzero_pd();
    const double* a = start + i;
    for (int32_t l = 0; l < m; ++l, a += n) s = _mm_add_pd(s, _mm_mul_pd(_mm_loadu_pd(a), _mm_set1_pd(y[l])));
    _mm_storeu_pd(b + i, s);
  }
#endif
  for (; i < n; ++i) {
    double s = 0.0;
    const double* a = start + i;
    for (int32_t l = 0; l < m; ++l, a += n) s = s + *a * y[l];
    b[i] = s;
  }
}

// The set-up of one regression, y'y given: true, with `run` ready, where it
// is swept on its cross-products (read from `cells`, n x n + n); otherwise
// it is solved over its rows here, and false comes back.
bool start_problem(const LassoProblem& p, double yty, bool same_x, LassoWork& w, double* cells, GramRun& run) {
  const DynArrayF64* y = p.y;
  const DynArrayF64* X = p.X;
  const double lambda = p.lambda;
  DynArrayF64* b = p.b;
  const int32_t m = rows(X), n = cols(X);

  // Minimum-norm least squares: b = pinv(X'X) X' y. The same bits of X give
  // the same start, so a kept one is read as it was formed.
  // The regression before on the same record leaves its kept start, and
  // perhaps the record's own supports, in w.
  ++w.calls;
  using Supports = LassoKeptStart::Supports;
  const bool keep = same_x ? w.last_keep : !p.transient && keeps_start(m, n);
  LassoKeptStart* kept = same_x ? w.last_kept : keep ? kept_start_of(w, X, p.unchanged) : nullptr;
  if (!same_x && !keep) forget_record(w, X);
  // The record before, on the same X and kept nowhere, left its X'X and
  // inverse in w: the same bits of X give the same ones.
  const bool reuse = same_x && kept == nullptr && w.last_formed;
  bool narrowed_x = reuse && w.last_narrowed_x;
  bool supports = false;
  if ((kept != nullptr && kept->supports == Supports::narrowed && w.lists_x == X) || (reuse && w.lists_x == X)) {
    supports = target_within_bound(y->data, m, yty);
    if (!supports) widen_supports(X->data, m, n, w);
  } else if (reuse && !narrowed_x) {
    widen_supports(X->data, m, n, w);
  } else {
    supports = kept != nullptr && kept->supports != Supports::unknown
                   ? kept_supports(y->data, yty, X->data, m, *kept, w)
                   : narrow_supports(y->data, yty, X->data, m, n, w, narrowed_x);
  }
  w.lists_x = supports ? X : nullptr;
  w.last_keep = keep;
  w.last_kept = kept;
  w.last_narrowed_x = narrowed_x;
  w.last_formed = kept == nullptr;
  const Supports found = supports ? Supports::narrowed : narrowed_x ? Supports::unknown : Supports::wide;
  if (kept != nullptr) {
    kept->used = w.calls;
  } else if (!reuse) {
    // One or two columns' X'X is summed in place over the lists (every row
    // when they are wide): the kernel's sums, without its packing, which
    // costs more than these few sums.
    if (supports || n <= 2) cross_on_supports(X->data, m, n, w, w.cross.get());
    else matmul_tn(X, X, w.cross.get());
    // One column: the pseudo-inverse of its 1 x 1 X'X is the scalar one, the
    // same bits without the matrix routine's set-up.
    if (n == 1) {
      resize_2d(w.inverse.get(), 1, 1);
      w.inverse->data[0] = pseudo_inverse_scalar(w.cross->data[0]);
    } else {
      pseudo_inverse(w.cross.get(), w.inverse.get());
    }
  }
  const DynArrayF64* cross = kept != nullptr ? kept->cross.get() : w.cross.get();
  const DynArrayF64* inverse = kept != nullptr ? kept->inverse.get() : w.inverse.get();
  double decrease = 100000.0;
  double previous = std::numeric_limits<double>::infinity();
  w.sweeps = 0;

  // Finite cross-products: the start pinv(X'X) (X'y) and every sweep from
  // them, n^2 a sweep whatever the rows.
  if (b->num_dimensions != 1 || b->size[0] != n) resize_1d(b, n);
  // The same X'X and inverse as the regression before on the record.
  // A kept start's X'X and inverse were found finite or not when it was kept.
  const bool finite = same_x ? w.last_finite : kept != nullptr ? kept->finite : finite_system(cross, inverse, n);
  w.last_finite = finite;
  if (finite && gram_system(y->data, yty, X->data, m, n, cross, inverse, b->data, w, cells, run)) {
    // No two columns share a row (every column over every row shares them
    // all): each cell of X'X off its diagonal sums finite values times
    // zeros, a signed zero.
    run.separable = n >= 2 && w.sharing.empty();
    if (keep && kept == nullptr) w.last_kept = keep_start(w, X, found, /*with_start=*/false, /*finite=*/true);
    run.lambda = lambda;
    run.b = b->data;
    run.sweeps = 0;
    run.decrease = decrease;
    run.previous = previous;
    return true;
  }

  // Otherwise over the rows, from pinv(X'X) X' (kept with the block once formed).
  const bool start_kept = kept != nullptr && rows(kept->start.get()) == n && cols(kept->start.get()) == m;
  if (!start_kept) {
    if (supports && all_within_bound(inverse)) start_on_supports(inverse, X->data, m, n, w, w.start.get());
    else product_nt(inverse, X, w.start.get());
    if (kept != nullptr) copy_into(w.start, kept->start);
    else if (keep) w.last_kept = keep_start(w, X, found, /*with_start=*/true, finite);
  }
  const DynArrayF64* start = start_kept ? kept->start.get() : w.start.get();
  bool started = rows(start) == n && cols(start) == m;
  if (started) {
    start_times_target(start->data, y->data, n, m, b->data);
    for (int32_t j = 0; j < n && started; ++j) started = !std::isnan(b->data[j]);
  }
  if (!started) {
    matvec(start, y, b);
    resize_1d(b, n);
  }
  resize_1d(w.fitted.get(), m);

  // x_j'x_j, each a plain sum over the rows in order, sits on the diagonal of X'X.
  const double* diag = cross->data;
  const int64_t diag_step = int64_t(n) + 1;
  if (supports) {
    for (int32_t j = 0; j < n && supports; ++j) supports = within_bound(b->data[j]);
    if (!supports) widen_supports(X->data, m, n, w);
  }
  w.sweep_start.resize(size_t(n));
  while (keep_iterating(w.sweeps, kSweepLimit, decrease, kStopDecrease)) {
    ++w.sweeps;
    if (supports) std::copy(b->data, b->data + n, w.sweep_start.data());
    if (!sweep(y->data, X->data, m, n, diag, diag_step, lambda, b->data, w.fitted->data, w, supports)) {
      std::copy(w.sweep_start.begin(), w.sweep_start.end(), b->data);
      supports = false;
      widen_supports(X->data, m, n, w);
      sweep(y->data, X->data, m, n, diag, diag_step, lambda, b->data, w.fitted->data, w, false);
    }
    const double f = criterion(y->data, w.fitted->data, m, n, lambda, b->data);
    decrease = previous - f;
    previous = f;
    // When no two columns share a row, each coordinate's residual product
    // reads only the target and its own column (the fit of the others is
    // +0 on its rows), so the second sweep repeats the first bit for bit,
    // even where z is NaN and b_j keeps its value: its criterion is the
    // same and its decrease, 0 or NaN, ends the loop.
    if (w.sweeps == 1 && w.sharing.empty() &&
        keep_iterating(w.sweeps, kSweepLimit, decrease, kStopDecrease)) {
      ++w.sweeps;
      decrease = previous - f;
    }
  }
  return false;
}

} // namespace

void solve_lassos(const LassoProblem* problems, int32_t count, LassoWork* work) {
  // Records of its own only for a caller that keeps none: a kept set is
  // sized by its first call and the later ones allocate nothing.
  if (work == nullptr) {
    LassoWork local;
    solve_lassos(problems, count, &local);
    return;
  }
  LassoWork& w = *work;
  size_t cells = 0;
  for (int32_t i = 0; i < count; ++i) {
    const size_t n = size_t(std::max<int64_t>(cols(problems[i].X), 0));
    cells += n * n + n;
  }
  if (w.run_cells.size() < cells) w.run_cells.resize(cells);
  if (w.runs.size() < size_t(count)) w.runs.resize(size_t(count));
  // Every y'y, each a sum in row order, a few targets of one length side by
  // side.
  if (w.run_yty.size() < size_t(count)) w.run_yty.resize(size_t(count));
  for (int32_t i0 = 0; i0 < count;) {
    const int32_t m = rows(problems[i0].X);
    int k = 1;
    while (k < kSideBySide && i0 + k < count && rows(problems[i0 + k].X) == m) ++k;
    const double* t[kSideBySide];
    for (int c = 0; c < k; ++c) {
      t[c] = problems[i0 + c].y->data;
      w.run_yty[size_t(i0 + c)] = 0.0;
    }
    sums_side_by_side(k, t, t, m, w.run_yty.data() + i0);
    i0 += k;
  }
  int32_t runs = 0, last_run = -1;
  size_t offset = 0;
  // The records may have changed since the last call.
  w.lists_x = nullptr;
  w.wide_x = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    const size_t n = size_t(std::max<int64_t>(cols(problems[i].X), 0));
    const bool same_x = i > 0 && problems[i].X == problems[i - 1].X;
    last_run = -1;
    if (start_problem(problems[i], w.run_yty[size_t(i)], same_x, w, w.run_cells.data() + offset,
                      w.runs[size_t(runs)])) {
      offset += n * n + n;
      last_run = runs++;
    }
  }
  sweep_runs(w.runs.data(), runs, w);
  if (last_run >= 0) w.sweeps = w.runs[size_t(last_run)].sweeps;
}

void solve_lasso(const DynArrayF64* y, const DynArrayF64* X, double lambda, DynArrayF64* b,
                 LassoWork* work) {
  const LassoProblem problem{y, X, lambda, b};
  solve_lassos(&problem, 1, work);
}

} // namespace velmora::runtime
