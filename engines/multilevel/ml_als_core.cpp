#include "ml_als_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/pinv.h>
#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/blocked_sums.h>

#include "ml_als_multilevel.h"
#include "ml_group_centering.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::multilevel::detail {

using namespace velmora::runtime;

void MultilevelAls::check(const double* v, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (!finite(v[i])) params_finite = false;
}

IndexSpan MultilevelAls::every(int64_t n) { return {every_index.data(), every_index.data() + n}; }

// S_g and the column sums of every group's rows, read in place by the
// runtime's blocked kernel or taken as given, and S_all as the sum of the
// S_g in group order.
void MultilevelAls::cross_products() {
  S.resize(size_t(C));
  sums.resize(size_t(C));
  S_all.shape(J, J);
  for (int64_t g = 0; g < C; ++g) {
    Mat& s = S[size_t(g)];
    s.m = s.n = J;
    if (given != nullptr) {
      const double* cross = given->cross.data() + g * J * J;
      s.v.assign(cross, cross + J * J);
      sums[size_t(g)].assign(given->sums.begin() + g * J, given->sums.begin() + (g + 1) * J);
    } else {
      row_block_cross_products(Z, first[size_t(g)], count[size_t(g)], block);
      s.v.assign(block->data, block->data + J * J);
      row_block_column_sums(Z, first[size_t(g)], count[size_t(g)], block_sums);
      sums[size_t(g)].assign(block_sums->data, block_sums->data + J);
    }
    for (int64_t e = 0; e < J * J; ++e) S_all.v[size_t(e)] += s.v[size_t(e)];
  }
  double probe = 0.0;  // x - x: 0 for finite x, NaN otherwise
  for (int64_t e = 0; e < J * J; ++e) probe += S_all.v[size_t(e)] - S_all.v[size_t(e)];
  for (int64_t g = 0; g < C; ++g)
    for (int64_t j = 0; j < J; ++j) probe += sums[size_t(g)][size_t(j)] - sums[size_t(g)][size_t(j)];
  data_finite = probe == 0.0;
}

namespace {

// y := y + a x over n entries, each entry a product rounded and then added,
// as add_scaled_column forms it; inline, as a J-long column is too short
// to pay for a call.
inline void add_column_times(const double* __restrict a, double x, int64_t n, double* __restrict y) {
  for (int64_t i = 0; i < n; ++i) y[i] = y[i] + a[i] * x;
}

}  // namespace

void MultilevelAls::times_by_columns(const Mat& s, const double* xv, double* yv) {
  const int64_t n = s.m;
  for (int64_t a = 0; a < n; ++a) yv[a] = 0.0;
  for (int64_t b = 0; b < n; ++b) add_column_times(s.v.data() + b * n, xv[b], n, yv);
}

// Four rows by two columns at a time, so that each value of S read serves
// two columns.
void MultilevelAls::times_block(const Mat& s, const double* X, int64_t n, double* Y) {
  const int64_t J = s.m;
  int64_t c = 0;
#if defined(__SSE2__)
  const int64_t rows4 = J - J % 4;
  for (; c + 2 <= n; c += 2) {
    const double *x0 = X + c * J, *x1 = x0 + J;
    double *y0 = Y + c * J, *y1 = y0 + J;
    for (int64_t a = 0; a < rows4; a += 4) {
      __m128d p00 = _mm_setzero_pd(), p01 = _mm_setzero_pd(), p10 = _mm_setzero_pd(),
              p11 = _mm_setzero_pd();
      const double* col = s.v.data() + a;
      for (int64_t b = 0; b < J; ++b, col += J) {
        const __m128d s0 = _mm_loadu_pd(col), s1 = _mm_loadu_pd(col + 2);
        const __m128d u0 = _mm_set1_pd(x0[b]), u1 = _mm_set1_pd(x1[b]);
        p00 = _mm_add_pd(p00, _mm_mul_pd(s0, u0));
        p01 = _mm_add_pd(p01, _mm_mul_pd(s1, u0));
        p10 = _mm_add_pd(p10, _mm_mul_pd(s0, u1));
        p11 = _mm_add_pd(p11, _mm_mul_pd(s1, u1));
      }
      _mm_storeu_pd(y0 + a, p00);
      _mm_storeu_pd(y0 + a + 2, p01);
      _mm_storeu_pd(y1 + a, p10);
      _mm_storeu_pd(y1 + a + 2, p11);
    }
    for (int64_t a = rows4; a < J; ++a) {
      double t0 = 0.0, t1 = 0.0;
      for (int64_t b = 0; b < J; ++b) {
        t0 = t0 + s.v[size_t(a + b * J)] * x0[b];
        t1 = t1 + s.v[size_t(a + b * J)] * x1[b];
      }
      y0[a] = t0, y1[a] = t1;
    }
  }
#endif
  for (; c < n; ++c) times_by_columns(s, X + c * J, Y + c * J);
}

double MultilevelAls::form_of(const double* Sx, const double* xv, int64_t n) {
  double acc = 0.0;
  for (int64_t b = 0; b < n; ++b) acc += Sx[b] * xv[b];
  return acc;
}

double MultilevelAls::form(const Mat& s, const double* xv, const double* yv) {
  double acc = 0.0;
  for (int64_t b = 0; b < s.n; ++b) {
    double sy = 0.0;
    for (int64_t a = 0; a < s.m; ++a) sy += xv[a] * s(a, b);
    acc += sy * yv[b];
  }
  return acc;
}

// Over every row this is form(s, x, x), term for term.
double MultilevelAls::form_over(const Mat& s, const double* xv, IndexSpan rows) {
  double acc = 0.0;
  for (int64_t b : rows) {
    double sy = 0.0;
    for (int64_t a : rows) sy += xv[a] * s(a, b);
    acc += sy * xv[b];
  }
  return acc;
}

// FF_g = W'S_gW and FP_g = W'S_gV, less the centring by the mean scores m
// where given (F = ZW - 1m', Psi = ZV).
void MultilevelAls::score_moments(const double* m) {
  const bool live = sparse();
  FF.resize(size_t(C));
  FP.resize(size_t(C));
  s_times_v.resize(size_t(J * (J + P)));
  vsv.resize(size_t(C * (J + P)));
  moments_current = m == nullptr;
  for (int64_t g = 0; g < C; ++g) {
    const Mat& s = S[size_t(g)];
    for (int64_t c = 0; c < J + P; ++c) {
      double* y = s_times_v.data() + c * J;
      for (int64_t a = 0; a < J; ++a) y[a] = 0.0;
      for (int64_t b : v_rows_of(live, c)) add_column_times(s.v.data() + b * J, at(V, b, c), J, y);
    }
    Mat& fp = FP[size_t(g)];
    Mat& ff = FF[size_t(g)];
    fp.shape(P, J + P);
    ff.shape(P, P);
    for (int64_t c = 0; c < J + P; ++c)
      for (int64_t p = 0; p < P; ++p) {
        double acc = 0.0;
        for (int64_t j : weight_rows_of(live, p)) acc += at(W, j, p) * s_times_v[size_t(c * J + j)];
        fp(p, c) = acc;
      }
    for (int64_t q = 0; q < P; ++q)
      for (int64_t p = 0; p < P; ++p) ff(p, q) = fp(p, J + q);
    if (m == nullptr) {
      // V'S_gV's diagonal, which criterion_of_moments reads.
      for (int64_t c = 0; c < J + P; ++c) {
        double acc = 0.0;
        for (int64_t j : v_rows_of(live, c)) acc += at(V, j, c) * s_times_v[size_t(c * J + j)];
        vsv[size_t(g * (J + P) + c)] = acc;
      }
      continue;
    }
    const Vec& sg = sums[size_t(g)];
    sums_times_v.resize(size_t(J + P));
    sums_times_w.resize(size_t(P));
    for (int64_t c = 0; c < J + P; ++c) {
      double acc = 0.0;
      for (int64_t j : v_rows_of(live, c)) acc += sg[size_t(j)] * at(V, j, c);
      sums_times_v[size_t(c)] = acc;
    }
    for (int64_t p = 0; p < P; ++p) sums_times_w[size_t(p)] = sums_times_v[size_t(J + p)];
    const double ng = double(count[size_t(g)]);
    for (int64_t c = 0; c < J + P; ++c)
      for (int64_t p = 0; p < P; ++p) fp(p, c) = fp(p, c) - m[p] * sums_times_v[size_t(c)];
    for (int64_t q = 0; q < P; ++q)
      for (int64_t p = 0; p < P; ++p)
        ff(p, q) = ff(p, q) - sums_times_w[size_t(p)] * m[q] - m[p] * sums_times_w[size_t(q)] + ng * m[p] * m[q];
  }
}

void MultilevelAls::layout_products() {
  const bool live = sparse();
  const int64_t JP = J + P;
  AD.resize(size_t(C));
  for (int64_t g = 0; g < C; ++g) {
    Mat& ad = AD[size_t(g)];
    ad.shape(P, JP);
    for (int64_t c = 0; c < JP; ++c) {
      const IndexSpan rows = d_rows_of(live, g, c);
      for (int64_t p = 0; p < P; ++p) {
        double acc = 0.0;
        for (int64_t r : rows) acc += at(A, p, r) * at(D, g * T + r, c);
        ad(p, c) = acc;
      }
    }
  }
}

void MultilevelAls::free_rows(const DynArrayF64* pat, int64_t r0, int64_t n, int64_t c, Index& idx) {
  idx.clear();
  for (int64_t r = 0; r < n; ++r)
    if (at(pat, r0 + r, c) == kFree) idx.push_back(r);
}

void MultilevelAls::index_patterns() {
  const int64_t JP = J + P;
  a_free.resize(size_t(T));
  for (int64_t t = 0; t < T; ++t) free_rows(Ap, 0, P, t, a_free[size_t(t)]);
  w_free.resize(size_t(P));
  for (int64_t p = 0; p < P; ++p) {
    w_free[size_t(p)].clear();
    for (int64_t j = 0; j < J; ++j)
      if (at(Wp, j, p) == kFree) w_free[size_t(p)].push_back(j);
  }
  d_free.resize(size_t(C * JP));
  d_count.assign(size_t(C), 0);
  for (int64_t g = 0; g < C; ++g)
    for (int64_t t = 0; t < JP; ++t) {
      free_rows(Dp, g * T, T, t, d_free[size_t(g * JP + t)]);
      d_count[size_t(g)] += int64_t(d_free[size_t(g * JP + t)].size());
    }
}

void MultilevelAls::solve(const Mat& normal, const Vec& rhs, Vec& out) {
  const int64_t k = normal.m;
  // solve_left's arithmetic on the work records where they lie: most of
  // these systems have one or two unknowns, where the records' upkeep
  // would cost more than the solve.
  solve_matrix.assign(normal.v.begin(), normal.v.begin() + k * k);
  out.assign(rhs.begin(), rhs.begin() + k);
  solve_pivots.resize(size_t(k));
  solve_left_in_place(int32_t(k), solve_matrix.data(), k, solve_pivots.data(), out.data());
}

void MultilevelAls::average_pass() {
  const bool live = sparse();
  row_products.resize(size_t(T));
  fixed_fit.resize(size_t(P));
  for (int64_t t = 0; t < T; ++t) {
    const Index& idx = a_free[size_t(t)];
    const int64_t k = int64_t(idx.size());
    if (k == 0) continue;
    normal_matrix.shape(k, k);
    normal_rhs.assign(size_t(k), 0.0);
    for (int64_t g = 0; g < C; ++g) {
      const Mat& ff = FF[size_t(g)];
      const Mat& fp = FP[size_t(g)];
      const IndexSpan row_t = d_cols_of(live, g, t);
      const IndexSpan reach = d_reach_of(live, g, t);
      for (int64_t b = 0; b < k; ++b)
        for (int64_t a = 0; a < k; ++a)
          normal_matrix(a, b) = normal_matrix(a, b) + ff(idx[size_t(a)], idx[size_t(b)]);
      double s = 0.0;
      for (int64_t c : row_t) s += at(D, g * T + t, c) * at(D, g * T + t, c);
      // fixed_fit = (A D_g - a_free d_t) d_t': column t of A counts with its
      // fixed entries only.
      for (int64_t q : reach) {
        double acc = 0.0;
        for (int64_t c : row_t) acc += at(D, g * T + q, c) * at(D, g * T + t, c);
        row_products[size_t(q)] = acc;
      }
      for (int64_t p = 0; p < P; ++p) {
        double acc = 0.0;
        for (int64_t q : reach) acc += at(A, p, q) * row_products[size_t(q)];
        fixed_fit[size_t(p)] = acc;
      }
      for (int64_t p : idx) fixed_fit[size_t(p)] = fixed_fit[size_t(p)] - at(A, p, t) * s;
      for (int64_t a = 0; a < k; ++a) {
        const int64_t p = idx[size_t(a)];
        double pd = 0.0, fh = 0.0;
        for (int64_t c : row_t) pd += fp(p, c) * at(D, g * T + t, c);
        for (int64_t q = 0; q < P; ++q) fh += ff(p, q) * fixed_fit[size_t(q)];
        normal_rhs[size_t(a)] = normal_rhs[size_t(a)] + (pd - fh) / s;
      }
    }
    solve(normal_matrix, normal_rhs, normal_solution);
    for (int64_t i = 0; i < k; ++i) at(A, idx[size_t(i)], t) = normal_solution[size_t(i)];
    check(normal_solution.data(), k);
  }
}

// Label means over the free entries of [C | B], column-major.
void MultilevelAls::merge_labels(double* values, int64_t q) {
  if (equality == nullptr || q == 0 || rows(equality) != q || cols(equality) != q) return;
  merged_labels.resize(size_t(q));
  const bool live = sparse() && int64_t(label_cols.size()) == q;
  for (int64_t i = 0; i < q; ++i) {
    double acc = 0.0;
    for (int64_t j : live ? span(label_cols[size_t(i)]) : every(q)) acc += at(equality, i, j) * values[j];
    merged_labels[size_t(i)] = acc;
  }
  for (int64_t i = 0; i < q; ++i) values[i] = merged_labels[size_t(i)];
}

// label_index lists the free cells of the C and B columns of Ap whatever
// the values, so the full and the live products merge the same cells.
void MultilevelAls::merge_average_labels() {
  label_values.clear();
  for (int64_t e : label_index) label_values.push_back(A->data[e]);
  merge_labels(label_values.data(), int64_t(label_values.size()));
  for (size_t i = 0; i < label_index.size(); ++i) A->data[label_index[i]] = label_values[i];
  check(label_values.data(), int64_t(label_values.size()));
}

// Group-specific least-squares values of the free deviation entries,
// group after group, into group_values (K per group); D is not changed.
void MultilevelAls::group_block() {
  const int64_t JP = J + P;
  std::fill(group_values.begin(), group_values.end(), 0.0);
  for (int64_t g = 0; g < C; ++g) {
    const Mat& ff = FF[size_t(g)];
    const Mat& fp = FP[size_t(g)];
    int64_t pos = 0;
    for (int64_t t = 0; t < JP; ++t) {
      const Index& idx = d_free[size_t(g * JP + t)];
      const int64_t k = int64_t(idx.size());
      if (k == 0) continue;
      // The parameter column that this layout column fits, and its fixed part.
      const int64_t tc = t < J ? t : J + P + (t - J);
      fixed_column.resize(size_t(P));
      column_target.resize(size_t(P));
      for (int64_t p = 0; p < P; ++p) fixed_column[size_t(p)] = at(Ap, p, tc) == kFree ? 0.0 : at(A, p, tc);
      for (int64_t p = 0; p < P; ++p) {
        double acc = 0.0;
        for (int64_t q = 0; q < P; ++q) acc += ff(p, q) * fixed_column[size_t(q)];
        column_target[size_t(p)] = fp(p, t) - acc;
      }
      ff_times_a.shape(P, k);
      for (int64_t b = 0; b < k; ++b)
        for (int64_t p = 0; p < P; ++p) {
          double acc = 0.0;
          for (int64_t q = 0; q < P; ++q) acc += ff(p, q) * at(A, q, idx[size_t(b)]);
          ff_times_a(p, b) = acc;
        }
      resize_2d(group_gram.get(), k, k);
      projected_target.resize(size_t(k));
      for (int64_t a = 0; a < k; ++a) {
        for (int64_t b = 0; b < k; ++b) {
          double acc = 0.0;
          for (int64_t p = 0; p < P; ++p) acc += at(A, p, idx[size_t(a)]) * ff_times_a(p, b);
          at(group_gram.get(), a, b) = acc;
        }
        double acc = 0.0;
        for (int64_t p = 0; p < P; ++p) acc += at(A, p, idx[size_t(a)]) * column_target[size_t(p)];
        projected_target[size_t(a)] = acc;
      }
      if (k == 1) {
        // The pseudo-inverse of one value as pseudo_inverse forms it.
        const double inverse = pseudo_inverse_scalar(group_gram->data[0]);
        if (pos < K) group_values[size_t(g * K + pos++)] = 0.0 + inverse * projected_target[0];
        continue;
      }
      pseudo_inverse(group_gram, group_gram_inverse);
      for (int64_t a = 0; a < k && pos < K; ++a) {
        double acc = 0.0;
        for (int64_t b = 0; b < k; ++b) acc += at(group_gram_inverse.get(), a, b) * projected_target[size_t(b)];
        group_values[size_t(g * K + pos++)] = acc;
      }
    }
  }
}

// d_fill lists the free cells of each D block in the order the values are
// held, whatever the values: the full and the live products fill the same cells.
void MultilevelAls::group_step() {
  group_block();
  ml_center_deviations(group_values.data(), K, C, centering_column.data());
  for (int64_t g = 0; g < C; ++g) {
    const int64_t q = d_count[size_t(g)];
    merge_labels(group_values.data() + g * K, q < K ? q : K);
    const Index& fill = d_fill[size_t(g)];
    for (size_t i = 0; i < fill.size(); ++i) D->data[fill[i]] = group_values[size_t(g * K) + i];
    check(group_values.data() + g * K, int64_t(fill.size()));
  }
}

// Only the free rows of S weight_target are read, and the length is a form
// over the free rows of the new column (every row, on the full products).
void MultilevelAls::weight_pass() {
  const int64_t JP = J + P;
  moments_current = false;
  layout_products();
  const bool live = sparse();
  weight_residual.resize(size_t(JP));
  other_scores.resize(size_t(P));
  weight_target.resize(size_t(J));
  for (int64_t p = 0; p < P; ++p) {
    const Index& idx = w_free[size_t(p)];
    const int64_t k = int64_t(idx.size());
    if (k == 0) continue;
    normal_matrix.shape(k, k);
    normal_rhs.assign(size_t(k), 0.0);
    for (int64_t g = 0; g < C; ++g) {
      const Mat& ad = AD[size_t(g)];
      const Mat& s = S[size_t(g)];
      double ss = 0.0;
      for (int64_t c = 0; c < JP; ++c) {
        weight_residual[size_t(c)] = (c == J + p ? 1.0 : 0.0) - ad(p, c);
        ss += weight_residual[size_t(c)] * weight_residual[size_t(c)];
      }
      for (int64_t b = 0; b < k; ++b)
        for (int64_t a = 0; a < k; ++a)
          normal_matrix(a, b) = normal_matrix(a, b) + s(idx[size_t(a)], idx[size_t(b)]);
      // ((W E_p) AD - V E_Jp) u'
      for (int64_t q = 0; q < P; ++q) {
        double acc = 0.0;
        for (int64_t c = 0; c < JP; ++c) acc += ad(q, c) * weight_residual[size_t(c)];
        other_scores[size_t(q)] = q == p ? 0.0 : acc;
      }
      for (int64_t j = 0; j < J; ++j) {
        double a1 = 0.0, a2 = 0.0;
        for (int64_t q : weight_terms(live, j)) a1 += at(W, j, q) * other_scores[size_t(q)];
        for (int64_t c : v_cols_of(live, j))
          if (c != J + p) a2 += at(V, j, c) * weight_residual[size_t(c)];
        weight_target[size_t(j)] = a1 - a2;
      }
      for (int64_t a = 0; a < k; ++a) {
        const int64_t row = idx[size_t(a)];
        double acc = 0.0;
        for (int64_t b = 0; b < J; ++b) acc += s(row, b) * weight_target[size_t(b)];
        normal_rhs[size_t(a)] = normal_rhs[size_t(a)] + acc / ss;
      }
    }
    solve(normal_matrix, normal_rhs, normal_solution);
    weight_column.assign(size_t(J), 0.0);
    for (int64_t a = 0; a < k; ++a) weight_column[size_t(idx[size_t(a)])] = normal_solution[size_t(a)];
    const double length = std::sqrt(form_over(S_all, weight_column.data(), live ? span(idx) : every(J)));
    for (int64_t a = 0; a < k; ++a) {
      at(W, idx[size_t(a)], p) = normal_solution[size_t(a)] / length;
      at(V, idx[size_t(a)], J + p) = normal_solution[size_t(a)] / length;
    }
    check(W->data + p * J, J);
  }
}

// Each group's r'S_gr of residual column r = V(:, c) - W AD(:, c), expanded:
// V'S_gV - 2 AD'(W'S_gV) + AD'(W'S_gW)AD, from the moments of the pass.
double MultilevelAls::criterion_of_moments() {
  if (!moments_current) return criterion();
  const int64_t JP = J + P;
  layout_products();
  double f = 0.0;
  for (int64_t g = 0; g < C; ++g) {
    const Mat& ad = AD[size_t(g)];
    const Mat& ff = FF[size_t(g)];
    const Mat& fp = FP[size_t(g)];
    double fg = 0.0;
    for (int64_t c = 0; c < JP; ++c) {
      double cross = 0.0, quadratic = 0.0;
      for (int64_t p = 0; p < P; ++p) cross += ad(p, c) * fp(p, c);
      for (int64_t q = 0; q < P; ++q) {
        double t = 0.0;
        for (int64_t p = 0; p < P; ++p) t += ff(p, q) * ad(p, c);
        quadratic += t * ad(q, c);
      }
      fg += (vsv[size_t(g * JP + c)] - (cross + cross)) + quadratic;
    }
    f = f + fg;
  }
  return f;
}

double MultilevelAls::criterion() {
  const int64_t JP = J + P;
  layout_products();
  const bool live = sparse();
  double f = 0.0;
  residual_block.shape(J, JP);  // the residual columns of a group, then S times them
  s_times_block.resize(size_t(J * JP));
  for (int64_t g = 0; g < C; ++g) {
    const Mat& ad = AD[size_t(g)];
    for (int64_t c = 0; c < JP; ++c)
      for (int64_t j = 0; j < J; ++j) {
        double acc = 0.0;
        for (int64_t q : weight_terms(live, j)) acc += at(W, j, q) * ad(q, c);
        residual_block(j, c) = at(V, j, c) - acc;
      }
    times_block(S[size_t(g)], residual_block.v.data(), JP, s_times_block.data());
    double fg = 0.0;
    for (int64_t c = 0; c < JP; ++c)
      fg += form_of(s_times_block.data() + c * J, &residual_block.v[size_t(c * J)], J);
    f = f + fg;
  }
  return f;
}

void MultilevelAls::bind(double J_, double P_, double C_, double K_, const double* group_sizes) {
  J = whole_extent(J_);
  P = whole_extent(P_);
  C = whole_extent(C_);
  T = J + 3 * P;
  K = whole_extent(K_);
  if (given != nullptr) C = std::min<int64_t>(C, int64_t(given->size.size()));
  int64_t start = 0;
  first.clear();
  count.clear();
  for (int64_t g = 0; g < C; ++g) {
    const int64_t n = given != nullptr ? given->size[size_t(g)] : whole_extent(group_sizes[g]);
    first.push_back(start);
    count.push_back(n);
    start += n;
  }
  N = given != nullptr ? start : rows(Z);
  group_values.assign(size_t(K * C), 0.0);
  centering_column.assign(size_t(C), 0.0);
  // Room for the longest full index run: the rows of a D block, or a label
  // matrix's side.
  int64_t longest = T;
  if (equality != nullptr) longest = std::max<int64_t>({longest, rows(equality), cols(equality)});
  if (int64_t(every_index.size()) < longest)
    for (int64_t i = int64_t(every_index.size()); i < longest; ++i) every_index.push_back(i);
  // A bootstrap sample starts where the last one did, from the same
  // patterns and values: the lists of the last call serve again.
  if (same_start()) {
    params_finite = start_finite;
    return;
  }
  index_patterns();
  index_live();
  start_finite = params_finite;
}

bool MultilevelAls::same_start() {
  const int64_t JP = J + P;
  // Compared where the values lie first: a bootstrap sample's start is the
  // last one's, and then nothing is copied.
  size_t at = 0;
  bool same = true;
  auto match = [&](const double* v, int64_t n) {
    if (!same) return;
    same = at + size_t(n) <= last_key.size() &&
           (n == 0 || std::memcmp(v, last_key.data() + at, size_t(n) * sizeof(double)) == 0);
    at += size_t(n);
  };
  auto check = [&](const DynArrayF64* a, int64_t n) {
    if (a == nullptr) {
      const double none = -1.0;
      match(&none, 1);
      return;
    }
    const double shape[2] = {double(rows(a)), double(cols(a))};
    match(shape, 2);
    match(a->data, std::min(n, element_count(a)));
  };
  const double sizes[4] = {double(J), double(P), double(C), double(K)};
  match(sizes, 4);
  check(Wp, J * P), check(Ap, P * T), check(Dp, C * T * JP);
  check(equality, equality != nullptr ? element_count(equality) : 0);
  check(W, J * P), check(V, J * JP), check(A, P * T), check(D, C * T * JP);
  if (same && at == last_key.size()) return true;
  Vec& k = start_key;
  k.clear();
  auto add = [&](const DynArrayF64* a, int64_t n) {
    if (a == nullptr) {
      k.push_back(-1.0);
      return;
    }
    k.push_back(double(rows(a)));
    k.push_back(double(cols(a)));
    if (element_count(a) < n) n = element_count(a);
    k.insert(k.end(), a->data, a->data + n);
  };
  k.push_back(double(J)), k.push_back(double(P)), k.push_back(double(C)), k.push_back(double(K));
  add(Wp, J * P), add(Ap, P * T), add(Dp, C * T * JP);
  add(equality, equality != nullptr ? element_count(equality) : 0);
  add(W, J * P), add(V, J * JP), add(A, P * T), add(D, C * T * JP);
  last_key.swap(k);
  return false;
}

// The live cells of the call's W, V, D and label matrix (see sparse()).
void MultilevelAls::index_live() {
  const int64_t JP = J + P;
  data_finite = params_finite = true;
  check(W->data, J * P);
  check(V->data, J * JP);
  check(A->data, P * T);
  check(D->data, C * T * JP);
  auto live_w = [&](int64_t j, int64_t p) { return at(W, j, p) != 0.0 || at(Wp, j, p) != 0.0; };
  weight_rows.resize(size_t(P));
  weight_cols.resize(size_t(J));
  for (Index& l : weight_cols) l.clear();
  for (int64_t p = 0; p < P; ++p) {
    weight_rows[size_t(p)].clear();
    for (int64_t j = 0; j < J; ++j)
      if (live_w(j, p)) weight_rows[size_t(p)].push_back(j), weight_cols[size_t(j)].push_back(p);
  }
  // Column J + p of V follows column p of W.
  v_rows.resize(size_t(JP));
  v_cols.resize(size_t(J));
  for (Index& l : v_cols) l.clear();
  for (int64_t c = 0; c < JP; ++c) {
    v_rows[size_t(c)].clear();
    for (int64_t j = 0; j < J; ++j)
      if (at(V, j, c) != 0.0 || (c >= J && live_w(j, c - J)))
        v_rows[size_t(c)].push_back(j), v_cols[size_t(j)].push_back(c);
  }
  d_rows.resize(size_t(C * JP));
  d_cols.resize(size_t(C * T));
  d_reach.resize(size_t(C * T));
  d_fill.resize(size_t(C));
  for (int64_t g = 0; g < C; ++g) {
    for (int64_t r = 0; r < T; ++r) d_cols[size_t(g * T + r)].clear();
    d_fill[size_t(g)].clear();
    for (int64_t c = 0; c < JP; ++c) {
      Index& col = d_rows[size_t(g * JP + c)];
      col.clear();
      for (int64_t r = 0; r < T; ++r) {
        const bool free = at(Dp, g * T + r, c) == kFree;
        if (free && int64_t(d_fill[size_t(g)].size()) < K)
          d_fill[size_t(g)].push_back((g * T + r) + c * C * T);
        if (free || at(D, g * T + r, c) != 0.0 || at(Dp, g * T + r, c) != 0.0)
          col.push_back(r), d_cols[size_t(g * T + r)].push_back(c);
      }
    }
    mark.assign(size_t(T), 0);
    for (int64_t t = 0; t < T; ++t) {
      std::fill(mark.begin(), mark.end(), uint8_t(0));
      for (int64_t c : d_cols[size_t(g * T + t)])
        for (int64_t q : d_rows[size_t(g * JP + c)]) mark[size_t(q)] = 1;
      Index& reach = d_reach[size_t(g * T + t)];
      reach.clear();
      for (int64_t q = 0; q < T; ++q)
        if (mark[size_t(q)]) reach.push_back(q);
    }
  }
  label_index.clear();
  for (int64_t t = 0; t < T; ++t) {
    if (!(t < J || (t >= J + P && t < J + 2 * P))) continue;
    for (int64_t p = 0; p < P; ++p)
      if (at(Ap, p, t) == kFree) label_index.push_back(p + t * P);
  }
  // Resized, not cleared: the lists keep their room from call to call.
  const bool square = equality != nullptr && rows(equality) == cols(equality);
  label_cols.resize(square ? size_t(rows(equality)) : 0);
  if (square) {
    const int64_t q = rows(equality);
    check(equality->data, q * q);
    for (int64_t i = 0; i < q; ++i) {
      label_cols[size_t(i)].clear();
      for (int64_t j = 0; j < q; ++j)
        if (at(equality, i, j) != 0.0) label_cols[size_t(i)].push_back(j);
    }
  }
}

// Start scaling from the cross-products: the scores ZW are centred by the
// mean scores (from the column sums of Z) and brought to unit length.
// mean returns the mean scores of the scaled W.
void MultilevelAls::scale_start(Vec& mean) {
  const bool live = sparse();
  moments_current = false;
  mean.assign(static_cast<size_t>(P), 0.0);
  const double* zsum = nullptr;
  if (given != nullptr) {
    given_start_sums.assign(size_t(J), 0.0);
    for (int64_t g = 0; g < C; ++g)
      for (int64_t j = 0; j < J; ++j) given_start_sums[size_t(j)] += sums[size_t(g)][size_t(j)];
    zsum = given_start_sums.data();
  } else {
    column_sums(Z, start_sums, SumOrder::Blocked);
    zsum = start_sums->data;
  }
  for (int64_t p = 0; p < P; ++p) {
    double acc = 0.0;
    for (int64_t j = 0; j < J; ++j) acc += zsum[j] * at(W, j, p);
    mean[size_t(p)] = acc / double(N);
  }
  for (int64_t p = 0; p < P; ++p) {
    const double w_form = form_over(S_all, W->data + p * J, weight_rows_of(live, p));
    const double d = std::sqrt(w_form - double(N) * mean[size_t(p)] * mean[size_t(p)]);
    for (int64_t j = 0; j < J; ++j) at(W, j, p) = at(W, j, p) / d;
    mean[size_t(p)] = mean[size_t(p)] / d;
  }
  for (int64_t p = 0; p < P; ++p)
    for (int64_t j = 0; j < J; ++j) at(V, j, J + p) = at(W, j, p);
  check(W->data, J * P);
}

// The start pass on the centred scores: average parameters, labels and
// group step.
void MultilevelAls::start_pass(const Vec& mean) {
  score_moments(mean.data());
  average_pass();
  merge_average_labels();
  group_step();
}

// One iteration up to the criterion: weights, then the average parameters
// and the group step on the new scores.
void MultilevelAls::pass() {
  weight_pass();
  score_moments(nullptr);
  average_pass();
  merge_average_labels();
  group_step();
}

// C_avg, B_avg and every group's dC_g and dB_g from A and D.
void MultilevelAls::copy_out(DynArrayF64* C_avg, DynArrayF64* B_avg, DynArrayF64* dC, DynArrayF64* dB) const {
  filled_2d(C_avg, P, J, 0.0);
  filled_2d(B_avg, P, P, 0.0);
  for (int64_t j = 0; j < J; ++j)
    for (int64_t p = 0; p < P; ++p) at(C_avg, p, j) = at(A, p, j);
  for (int64_t q = 0; q < P; ++q)
    for (int64_t p = 0; p < P; ++p) at(B_avg, p, q) = at(A, p, J + P + q);
  filled_2d(dC, P * C, J, 0.0);
  filled_2d(dB, P * C, P, 0.0);
  for (int64_t g = 0; g < C; ++g) {
    for (int64_t j = 0; j < J; ++j)
      for (int64_t p = 0; p < P; ++p) at(dC, g * P + p, j) = at(D, g * T + J + p, j);
    for (int64_t q = 0; q < P; ++q)
      for (int64_t p = 0; p < P; ++p) at(dB, g * P + p, q) = at(D, g * T + J + 2 * P + p, J + q);
  }
}

}  // namespace velmora::multilevel::detail
