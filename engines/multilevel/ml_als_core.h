// The working state of one multilevel ALS call and its passes, shared by
// the plain estimator and the one that re-estimates missing cells. Every
// product over a group's rows is a quadratic form in the group's
// cross-product S_g = Z_g'Z_g, formed by cross_products().
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <velmora/runtime/stats/blocked_sums.h>
#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/pinv.h>
#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/linalg/products.h>

#include "ml_arrays.h"
#include "ml_group_centering.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::multilevel::detail {

using namespace velmora::runtime;

constexpr double kFree = 99.0;
constexpr double kStartImprovement = 100000.0;
constexpr double kStartPrevious = 1e10;

using Vec = std::vector<double>;

// Column-major dense matrix with 0-based access, the work space of one call.
struct Mat {
  int64_t m = 0, n = 0;
  Vec v;
  void shape(int64_t rows, int64_t cols) { m = rows; n = cols; v.assign(size_t(rows * cols), 0.0); }
  double& operator()(int64_t i, int64_t j) { return v[size_t(i + j * m)]; }
  double operator()(int64_t i, int64_t j) const { return v[size_t(i + j * m)]; }
};

inline double& at(DynArrayF64* a, int64_t i, int64_t j) { return a->data[i + j * int64_t(a->size[0])]; }
using Index = std::vector<int64_t>;
inline double at(const DynArrayF64* a, int64_t i, int64_t j) {
  return a->data[i + j * int64_t(a->size[0])];
}

class MultilevelAls {
 public:
  const DynArrayF64 *Z, *Wp, *Ap, *Dp, *equality;
  DynArrayF64 *W, *A, *D, *V;
  int64_t N = 0, J = 0, P = 0, C = 0, T = 0, K = 0;
  std::vector<int64_t> first, count;
  std::vector<Mat> S;       // Z_g'Z_g
  Mat S_all;                // Z'Z
  std::vector<Vec> sums;    // column sums of Z_g
  std::vector<Mat> FF, FP;  // F_g'F_g (P x P), F_g'Psi_g (P x (J+P))
  std::vector<Mat> AD;      // A D_g
  Vec x, column;
  // block_sums serves the groups (1-D) and start_sums the whole sample
  // (1 x J): one holder for both would change its rank, and reallocate, twice a call.
  ArrayHolder<double> block, block_sums{1}, start_sums;
  // Free entries of the patterns, listed once per call: a_free[t] of column t
  // of A, w_free[p] of column p of W, d_free[g (J+P) + t] of group g's block
  // of column t of D, and d_count[g] of the whole block.
  std::vector<std::vector<int64_t>> a_free, w_free, d_free;
  std::vector<int64_t> d_count;
  // Work records of the passes, kept from pass to pass.
  Mat M, FA, residual_op;
  Vec label_values;
  std::vector<double*> label_cells;
  Vec start_mean, merged, r, sol, Dd, h, fixed, target, y, u, v1, op, Sop, full, rc, SV, sv, sw;
  ArrayHolder<double> solve_a, solve_b{1}, lu_work, G_rec, G_inv;
  ArrayHolder<int32_t> ipiv;

  // The passes add only the terms whose factor from W, V, A, D or the label
  // matrix can be nonzero: the cells that are free or nonzero when the call
  // starts (no pass writes any other). Every sum starts at +0.0 and adds its
  // terms in order, so it is never -0.0 and a term that is exactly +-0.0
  // leaves it as it is: with finite factors the sums are bit for bit those
  // of the full products. Once the data's cross-products or a written
  // parameter are not finite, the full products are taken (dense).
  bool data_finite = true, params_finite = true;
  bool sparse() const { return data_finite && params_finite; }
  // Live cells: w_col[p] rows of column p of W, w_row[j] columns of row j;
  // v_col, v_row the same for V; d_col[g JP + c] rows of column c of block
  // g of D, d_row[g T + r] columns of its row r, d_reach[g T + t] the rows q
  // whose product with row t can be nonzero; e_row[i] columns of row i of
  // the label matrix.
  std::vector<Index> w_col, w_row, v_col, v_row, d_col, d_row, d_reach, e_row;
  // Free cells of block g of D in the order group_step fills them (column
  // by column), as flat indices into D.
  std::vector<Index> d_fill;
  // A cells merged by label, as flat indices into A.
  Index label_index;
  std::vector<uint8_t> mark;
  std::vector<const double*> z_columns;

  static bool finite(double v) { return v - v == 0.0; }
  void check(const double* v, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
      if (!finite(v[i])) params_finite = false;
  }

  // S_g and the column sums of every group's rows, read in place by the
  // runtime's blocked kernel, and S_all as the sum of the S_g in group order.
  void cross_products() {
    S.resize(size_t(C));
    sums.resize(size_t(C));
    S_all.shape(J, J);
    for (int64_t g = 0; g < C; ++g) {
      Mat& s = S[size_t(g)];
      row_block_cross_products(Z, first[size_t(g)], count[size_t(g)], block);
      s.m = s.n = J;
      s.v.assign(block->data, block->data + J * J);
      row_block_column_sums(Z, first[size_t(g)], count[size_t(g)], block_sums);
      sums[size_t(g)].assign(block_sums->data, block_sums->data + J);
      for (int64_t e = 0; e < J * J; ++e) S_all.v[size_t(e)] += s.v[size_t(e)];
    }
    double probe = 0.0;  // x - x: 0 for finite x, NaN otherwise
    for (int64_t e = 0; e < J * J; ++e) probe += S_all.v[size_t(e)] - S_all.v[size_t(e)];
    for (int64_t g = 0; g < C; ++g)
      for (int64_t j = 0; j < J; ++j) probe += sums[size_t(g)][size_t(j)] - sums[size_t(g)][size_t(j)];
    data_finite = probe == 0.0;
  }

  // y := S x as times() sums it, each y[a] over b in order, a column of S
  // at a time so that the sums run side by side.
  static void times_by_columns(const Mat& s, const double* xv, double* yv) {
    const int64_t n = s.m;
    for (int64_t a = 0; a < n; ++a) yv[a] = 0.0;
    for (int64_t b = 0; b < n; ++b) runtime::add_scaled_column(s.v.data() + b * n, xv[b], n, yv);
  }
  // Y := S X for the n columns of X (J rows each, column-major), every
  // entry summed as times_by_columns sums it; four rows by two columns at a
  // time, so that each value of S read serves two columns.
  static void times_block(const Mat& s, const double* X, int64_t n, double* Y) {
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

  // x' S x as form() sums it, given Sx = times_by_columns(S, x): S is
  // symmetric, so the inner sums of form() are the entries of S x.
  static double form_of(const double* Sx, const double* xv, int64_t n) {
    double acc = 0.0;
    for (int64_t b = 0; b < n; ++b) acc += Sx[b] * xv[b];
    return acc;
  }

  // y := S x for a J-vector x.
  static void times(const Mat& s, const double* xv, double* y) {
    for (int64_t a = 0; a < s.m; ++a) {
      double acc = 0.0;
      for (int64_t b = 0; b < s.n; ++b) acc += s(a, b) * xv[b];
      y[a] = acc;
    }
  }
  // x' S y.
  static double form(const Mat& s, const double* xv, const double* yv) {
    double acc = 0.0;
    for (int64_t b = 0; b < s.n; ++b) {
      double sy = 0.0;
      for (int64_t a = 0; a < s.m; ++a) sy += xv[a] * s(a, b);
      acc += sy * yv[b];
    }
    return acc;
  }

  // FF_g = W'S_gW and FP_g = W'S_gV, less the centring by the mean scores m
  // where given (F = ZW - 1m', Psi = ZV).
  void score_moments(const double* m) {
    if (sparse()) return score_moments_live(m);
    FF.resize(size_t(C));
    FP.resize(size_t(C));
    SV.resize(size_t(J * (J + P)));
    for (int64_t g = 0; g < C; ++g) {
      const Mat& s = S[size_t(g)];
      for (int64_t c = 0; c < J + P; ++c) times(s, V->data + c * J, SV.data() + c * J);
      Mat& fp = FP[size_t(g)];
      Mat& ff = FF[size_t(g)];
      fp.shape(P, J + P);
      ff.shape(P, P);
      for (int64_t c = 0; c < J + P; ++c)
        for (int64_t p = 0; p < P; ++p) {
          double acc = 0.0;
          for (int64_t j = 0; j < J; ++j) acc += at(W, j, p) * SV[size_t(c * J + j)];
          fp(p, c) = acc;
        }
      for (int64_t q = 0; q < P; ++q)
        for (int64_t p = 0; p < P; ++p) ff(p, q) = fp(p, J + q);
      if (m == nullptr) continue;
      const Vec& sg = sums[size_t(g)];
      sv.resize(size_t(J + P));
      sw.resize(size_t(P));
      for (int64_t c = 0; c < J + P; ++c) {
        double acc = 0.0;
        for (int64_t j = 0; j < J; ++j) acc += sg[size_t(j)] * at(V, j, c);
        sv[size_t(c)] = acc;
      }
      for (int64_t p = 0; p < P; ++p) sw[size_t(p)] = sv[size_t(J + p)];
      const double ng = double(count[size_t(g)]);
      for (int64_t c = 0; c < J + P; ++c)
        for (int64_t p = 0; p < P; ++p) fp(p, c) = fp(p, c) - m[p] * sv[size_t(c)];
      for (int64_t q = 0; q < P; ++q)
        for (int64_t p = 0; p < P; ++p)
          ff(p, q) = ff(p, q) - sw[size_t(p)] * m[q] - m[p] * sw[size_t(q)] + ng * m[p] * m[q];
    }
  }

  void score_moments_live(const double* m) {
    FF.resize(size_t(C));
    FP.resize(size_t(C));
    SV.resize(size_t(J * (J + P)));
    for (int64_t g = 0; g < C; ++g) {
      const Mat& s = S[size_t(g)];
      for (int64_t c = 0; c < J + P; ++c) {
        double* y = SV.data() + c * J;
        for (int64_t a = 0; a < J; ++a) y[a] = 0.0;
        for (int64_t b : v_col[size_t(c)]) runtime::add_scaled_column(s.v.data() + b * J, at(V, b, c), J, y);
      }
      Mat& fp = FP[size_t(g)];
      Mat& ff = FF[size_t(g)];
      fp.shape(P, J + P);
      ff.shape(P, P);
      for (int64_t c = 0; c < J + P; ++c)
        for (int64_t p = 0; p < P; ++p) {
          double acc = 0.0;
          for (int64_t j : w_col[size_t(p)]) acc += at(W, j, p) * SV[size_t(c * J + j)];
          fp(p, c) = acc;
        }
      for (int64_t q = 0; q < P; ++q)
        for (int64_t p = 0; p < P; ++p) ff(p, q) = fp(p, J + q);
      if (m == nullptr) continue;
      const Vec& sg = sums[size_t(g)];
      sv.resize(size_t(J + P));
      sw.resize(size_t(P));
      for (int64_t c = 0; c < J + P; ++c) {
        double acc = 0.0;
        for (int64_t j : v_col[size_t(c)]) acc += sg[size_t(j)] * at(V, j, c);
        sv[size_t(c)] = acc;
      }
      for (int64_t p = 0; p < P; ++p) sw[size_t(p)] = sv[size_t(J + p)];
      const double ng = double(count[size_t(g)]);
      for (int64_t c = 0; c < J + P; ++c)
        for (int64_t p = 0; p < P; ++p) fp(p, c) = fp(p, c) - m[p] * sv[size_t(c)];
      for (int64_t q = 0; q < P; ++q)
        for (int64_t p = 0; p < P; ++p)
          ff(p, q) = ff(p, q) - sw[size_t(p)] * m[q] - m[p] * sw[size_t(q)] + ng * m[p] * m[q];
    }
  }

  void layout_products() {
    if (sparse()) {
      AD.resize(size_t(C));
      const int64_t JP = J + P;
      for (int64_t g = 0; g < C; ++g) {
        Mat& ad = AD[size_t(g)];
        ad.shape(P, JP);
        for (int64_t c = 0; c < JP; ++c) {
          const Index& live = d_col[size_t(g * JP + c)];
          for (int64_t p = 0; p < P; ++p) {
            double acc = 0.0;
            for (int64_t r : live) acc += at(A, p, r) * at(D, g * T + r, c);
            ad(p, c) = acc;
          }
        }
      }
      return;
    }
    AD.resize(size_t(C));
    for (int64_t g = 0; g < C; ++g) {
      Mat& ad = AD[size_t(g)];
      ad.shape(P, J + P);
      for (int64_t c = 0; c < J + P; ++c)
        for (int64_t p = 0; p < P; ++p) {
          double acc = 0.0;
          for (int64_t r = 0; r < T; ++r) acc += at(A, p, r) * at(D, g * T + r, c);
          ad(p, c) = acc;
        }
    }
  }

  static void free_rows(const DynArrayF64* pat, int64_t r0, int64_t n, int64_t c,
                        std::vector<int64_t>& idx) {
    idx.clear();
    for (int64_t r = 0; r < n; ++r)
      if (at(pat, r0 + r, c) == kFree) idx.push_back(r);
  }

  void index_patterns() {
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

  void solve(const Mat& Mm, const Vec& rv, Vec& out) {
    const int64_t k = Mm.m;
    resize_2d(solve_a.get(), k, k);
    for (int64_t e = 0; e < k * k; ++e) solve_a->data[e] = Mm.v[size_t(e)];
    resize_1d(solve_b.get(), k);
    for (int64_t i = 0; i < k; ++i) solve_b->data[i] = rv[size_t(i)];
    solve_left(solve_a, solve_b, lu_work, ipiv);
    out.assign(solve_b->data, solve_b->data + k);
  }

  void average_pass() {
    if (sparse()) return average_pass_live();
    const int64_t JP = J + P;
    Dd.resize(size_t(T));
    h.resize(size_t(P));
    for (int64_t t = 0; t < T; ++t) {
      const std::vector<int64_t>& idx = a_free[size_t(t)];
      const int64_t k = int64_t(idx.size());
      if (k == 0) continue;
      M.shape(k, k);
      r.assign(size_t(k), 0.0);
      for (int64_t g = 0; g < C; ++g) {
        const Mat& ff = FF[size_t(g)];
        const Mat& fp = FP[size_t(g)];
        for (int64_t b = 0; b < k; ++b)
          for (int64_t a = 0; a < k; ++a) M(a, b) = M(a, b) + ff(idx[size_t(a)], idx[size_t(b)]);
        double s = 0.0;
        for (int64_t c = 0; c < JP; ++c) s += at(D, g * T + t, c) * at(D, g * T + t, c);
        // h = (A D_g - a_free d_t) d_t': column t of A counts with its fixed
        // entries only.
        for (int64_t q = 0; q < T; ++q) {
          double acc = 0.0;
          for (int64_t c = 0; c < JP; ++c) acc += at(D, g * T + q, c) * at(D, g * T + t, c);
          Dd[size_t(q)] = acc;
        }
        for (int64_t p = 0; p < P; ++p) {
          double acc = 0.0;
          for (int64_t q = 0; q < T; ++q) acc += at(A, p, q) * Dd[size_t(q)];
          h[size_t(p)] = acc;
        }
        for (int64_t p : idx) h[size_t(p)] = h[size_t(p)] - at(A, p, t) * s;
        for (int64_t a = 0; a < k; ++a) {
          const int64_t p = idx[size_t(a)];
          double pd = 0.0, fh = 0.0;
          for (int64_t c = 0; c < JP; ++c) pd += fp(p, c) * at(D, g * T + t, c);
          for (int64_t q = 0; q < P; ++q) fh += ff(p, q) * h[size_t(q)];
          r[size_t(a)] = r[size_t(a)] + (pd - fh) / s;
        }
      }
      solve(M, r, sol);
      for (int64_t i = 0; i < k; ++i) at(A, idx[size_t(i)], t) = sol[size_t(i)];
    }
  }

  void average_pass_live() {
    Dd.resize(size_t(T));
    h.resize(size_t(P));
    for (int64_t t = 0; t < T; ++t) {
      const std::vector<int64_t>& idx = a_free[size_t(t)];
      const int64_t k = int64_t(idx.size());
      if (k == 0) continue;
      M.shape(k, k);
      r.assign(size_t(k), 0.0);
      for (int64_t g = 0; g < C; ++g) {
        const Mat& ff = FF[size_t(g)];
        const Mat& fp = FP[size_t(g)];
        const Index& row_t = d_row[size_t(g * T + t)];
        const Index& reach = d_reach[size_t(g * T + t)];
        for (int64_t b = 0; b < k; ++b)
          for (int64_t a = 0; a < k; ++a) M(a, b) = M(a, b) + ff(idx[size_t(a)], idx[size_t(b)]);
        double s = 0.0;
        for (int64_t c : row_t) s += at(D, g * T + t, c) * at(D, g * T + t, c);
        for (int64_t q : reach) {
          double acc = 0.0;
          for (int64_t c : row_t) acc += at(D, g * T + q, c) * at(D, g * T + t, c);
          Dd[size_t(q)] = acc;
        }
        for (int64_t p = 0; p < P; ++p) {
          double acc = 0.0;
          for (int64_t q : reach) acc += at(A, p, q) * Dd[size_t(q)];
          h[size_t(p)] = acc;
        }
        for (int64_t p : idx) h[size_t(p)] = h[size_t(p)] - at(A, p, t) * s;
        for (int64_t a = 0; a < k; ++a) {
          const int64_t p = idx[size_t(a)];
          double pd = 0.0, fh = 0.0;
          for (int64_t c : row_t) pd += fp(p, c) * at(D, g * T + t, c);
          for (int64_t q = 0; q < P; ++q) fh += ff(p, q) * h[size_t(q)];
          r[size_t(a)] = r[size_t(a)] + (pd - fh) / s;
        }
      }
      solve(M, r, sol);
      for (int64_t i = 0; i < k; ++i) at(A, idx[size_t(i)], t) = sol[size_t(i)];
      check(sol.data(), k);
    }
  }

  // Label means over the free entries of [C | B], column-major.
  void merge_labels(double* values, int64_t q) {
    if (equality == nullptr || q == 0 || rows(equality) != q || cols(equality) != q) return;
    merged.resize(size_t(q));
    if (sparse() && int64_t(e_row.size()) == q) {
      for (int64_t i = 0; i < q; ++i) {
        double acc = 0.0;
        for (int64_t j : e_row[size_t(i)]) acc += at(equality, i, j) * values[j];
        merged[size_t(i)] = acc;
      }
    } else {
      for (int64_t i = 0; i < q; ++i) {
        double acc = 0.0;
        for (int64_t j = 0; j < q; ++j) acc += at(equality, i, j) * values[j];
        merged[size_t(i)] = acc;
      }
    }
    for (int64_t i = 0; i < q; ++i) values[i] = merged[size_t(i)];
  }

  void merge_average_labels() {
    Vec& values = label_values;
    std::vector<double*>& cells = label_cells;
    values.clear();
    cells.clear();
    if (sparse()) {
      for (int64_t e : label_index) values.push_back(A->data[e]);
      merge_labels(values.data(), int64_t(values.size()));
      for (size_t i = 0; i < label_index.size(); ++i) A->data[label_index[i]] = values[i];
      check(values.data(), int64_t(values.size()));
      return;
    }
    for (int64_t t = 0; t < T; ++t) {
      if (!(t < J || (t >= J + P && t < J + 2 * P))) continue;
      for (int64_t p = 0; p < P; ++p)
        if (at(Ap, p, t) == kFree) cells.push_back(&at(A, p, t));
    }
    for (double* c : cells) values.push_back(*c);
    merge_labels(values.data(), int64_t(values.size()));
    for (size_t i = 0; i < cells.size(); ++i) *cells[i] = values[i];
  }

  // Group-specific least-squares values of the free deviation entries,
  // group after group, into x (K per group); D is not changed.
  void group_block() {
    const int64_t JP = J + P;
    std::fill(x.begin(), x.end(), 0.0);
    for (int64_t g = 0; g < C; ++g) {
      const Mat& ff = FF[size_t(g)];
      const Mat& fp = FP[size_t(g)];
      int64_t pos = 0;
      for (int64_t t = 0; t < JP; ++t) {
        const std::vector<int64_t>& idx = d_free[size_t(g * JP + t)];
        const int64_t k = int64_t(idx.size());
        if (k == 0) continue;
        // The parameter column that this layout column fits, and its fixed part.
        const int64_t tc = t < J ? t : J + P + (t - J);
        fixed.resize(size_t(P));
        target.resize(size_t(P));
        for (int64_t p = 0; p < P; ++p) fixed[size_t(p)] = at(Ap, p, tc) == kFree ? 0.0 : at(A, p, tc);
        for (int64_t p = 0; p < P; ++p) {
          double acc = 0.0;
          for (int64_t q = 0; q < P; ++q) acc += ff(p, q) * fixed[size_t(q)];
          target[size_t(p)] = fp(p, t) - acc;
        }
        FA.shape(P, k);  // F_g'F_g A(:, idx)
        for (int64_t b = 0; b < k; ++b)
          for (int64_t p = 0; p < P; ++p) {
            double acc = 0.0;
            for (int64_t q = 0; q < P; ++q) acc += ff(p, q) * at(A, q, idx[size_t(b)]);
            FA(p, b) = acc;
          }
        resize_2d(G_rec.get(), k, k);
        y.resize(size_t(k));
        for (int64_t a = 0; a < k; ++a) {
          for (int64_t b = 0; b < k; ++b) {
            double acc = 0.0;
            for (int64_t p = 0; p < P; ++p) acc += at(A, p, idx[size_t(a)]) * FA(p, b);
            at(G_rec.get(), a, b) = acc;
          }
          double acc = 0.0;
          for (int64_t p = 0; p < P; ++p) acc += at(A, p, idx[size_t(a)]) * target[size_t(p)];
          y[size_t(a)] = acc;
        }
        pseudo_inverse(G_rec, G_inv);
        for (int64_t a = 0; a < k && pos < K; ++a) {
          double acc = 0.0;
          for (int64_t b = 0; b < k; ++b) acc += at(G_inv.get(), a, b) * y[size_t(b)];
          x[size_t(g * K + pos++)] = acc;
        }
      }
    }
  }

  void group_step() {
    group_block();
    ml_center_deviations(x.data(), K, C, column.data());
    const int64_t JP = J + P;
    for (int64_t g = 0; g < C; ++g) {
      const int64_t q = d_count[size_t(g)];
      merge_labels(x.data() + g * K, q < K ? q : K);
      if (sparse()) {
        const Index& fill = d_fill[size_t(g)];
        for (size_t i = 0; i < fill.size(); ++i) D->data[fill[i]] = x[size_t(g * K) + i];
        check(x.data() + g * K, int64_t(fill.size()));
        continue;
      }
      int64_t pos = 0;
      for (int64_t t = 0; t < JP; ++t)
        for (int64_t r = 0; r < T; ++r)
          if (at(Dp, g * T + r, t) == kFree && pos < K) at(D, g * T + r, t) = x[size_t(g * K + pos++)];
    }
  }

  void weight_pass() {
    if (sparse()) return weight_pass_live();
    const int64_t JP = J + P;
    layout_products();
    u.resize(size_t(JP));
    v1.resize(size_t(P));
    op.resize(size_t(J));
    Sop.resize(size_t(J));
    for (int64_t p = 0; p < P; ++p) {
      const std::vector<int64_t>& idx = w_free[size_t(p)];
      const int64_t k = int64_t(idx.size());
      if (k == 0) continue;
      M.shape(k, k);
      r.assign(size_t(k), 0.0);
      for (int64_t g = 0; g < C; ++g) {
        const Mat& ad = AD[size_t(g)];
        const Mat& s = S[size_t(g)];
        double ss = 0.0;
        for (int64_t c = 0; c < JP; ++c) {
          u[size_t(c)] = (c == J + p ? 1.0 : 0.0) - ad(p, c);
          ss += u[size_t(c)] * u[size_t(c)];
        }
        for (int64_t b = 0; b < k; ++b)
          for (int64_t a = 0; a < k; ++a) M(a, b) = M(a, b) + s(idx[size_t(a)], idx[size_t(b)]);
        // ((W E_p) AD - V E_Jp) u'
        for (int64_t q = 0; q < P; ++q) {
          double acc = 0.0;
          for (int64_t c = 0; c < JP; ++c) acc += ad(q, c) * u[size_t(c)];
          v1[size_t(q)] = q == p ? 0.0 : acc;
        }
        for (int64_t j = 0; j < J; ++j) {
          double a1 = 0.0, a2 = 0.0;
          for (int64_t q = 0; q < P; ++q) a1 += at(W, j, q) * v1[size_t(q)];
          for (int64_t c = 0; c < JP; ++c)
            if (c != J + p) a2 += at(V, j, c) * u[size_t(c)];
          op[size_t(j)] = a1 - a2;
        }
        times(s, op.data(), Sop.data());
        for (int64_t a = 0; a < k; ++a) r[size_t(a)] = r[size_t(a)] + Sop[size_t(idx[size_t(a)])] / ss;
      }
      solve(M, r, sol);
      full.assign(size_t(J), 0.0);
      for (int64_t a = 0; a < k; ++a) full[size_t(idx[size_t(a)])] = sol[size_t(a)];
      const double length = std::sqrt(form(S_all, full.data(), full.data()));
      for (int64_t a = 0; a < k; ++a) {
        at(W, idx[size_t(a)], p) = sol[size_t(a)] / length;
        at(V, idx[size_t(a)], J + p) = sol[size_t(a)] / length;
      }
    }
  }

  // Only the free rows of S op are read, and the length is a form over the
  // free cells of the new column.
  void weight_pass_live() {
    const int64_t JP = J + P;
    layout_products();
    u.resize(size_t(JP));
    v1.resize(size_t(P));
    op.resize(size_t(J));
    Sop.resize(size_t(J));
    for (int64_t p = 0; p < P; ++p) {
      const std::vector<int64_t>& idx = w_free[size_t(p)];
      const int64_t k = int64_t(idx.size());
      if (k == 0) continue;
      M.shape(k, k);
      r.assign(size_t(k), 0.0);
      for (int64_t g = 0; g < C; ++g) {
        const Mat& ad = AD[size_t(g)];
        const Mat& s = S[size_t(g)];
        double ss = 0.0;
        for (int64_t c = 0; c < JP; ++c) {
          u[size_t(c)] = (c == J + p ? 1.0 : 0.0) - ad(p, c);
          ss += u[size_t(c)] * u[size_t(c)];
        }
        for (int64_t b = 0; b < k; ++b)
          for (int64_t a = 0; a < k; ++a) M(a, b) = M(a, b) + s(idx[size_t(a)], idx[size_t(b)]);
        for (int64_t q = 0; q < P; ++q) {
          double acc = 0.0;
          for (int64_t c = 0; c < JP; ++c) acc += ad(q, c) * u[size_t(c)];
          v1[size_t(q)] = q == p ? 0.0 : acc;
        }
        for (int64_t j = 0; j < J; ++j) {
          double a1 = 0.0, a2 = 0.0;
          for (int64_t q : w_row[size_t(j)]) a1 += at(W, j, q) * v1[size_t(q)];
          for (int64_t c : v_row[size_t(j)])
            if (c != J + p) a2 += at(V, j, c) * u[size_t(c)];
          op[size_t(j)] = a1 - a2;
        }
        for (int64_t a = 0; a < k; ++a) {
          const int64_t row = idx[size_t(a)];
          double acc = 0.0;
          for (int64_t b = 0; b < J; ++b) acc += s(row, b) * op[size_t(b)];
          r[size_t(a)] = r[size_t(a)] + acc / ss;
        }
      }
      solve(M, r, sol);
      double length = 0.0;
      for (int64_t b = 0; b < k; ++b) {
        double sy = 0.0;
        for (int64_t a = 0; a < k; ++a) sy += sol[size_t(a)] * S_all(idx[size_t(a)], idx[size_t(b)]);
        length += sy * sol[size_t(b)];
      }
      length = std::sqrt(length);
      for (int64_t a = 0; a < k; ++a) {
        at(W, idx[size_t(a)], p) = sol[size_t(a)] / length;
        at(V, idx[size_t(a)], J + p) = sol[size_t(a)] / length;
      }
      check(W->data + p * J, J);
    }
  }

  double criterion() {
    if (sparse()) return criterion_live();
    const int64_t JP = J + P;
    layout_products();
    double f = 0.0;
    rc.resize(size_t(J));
    for (int64_t g = 0; g < C; ++g) {
      const Mat& ad = AD[size_t(g)];
      double fg = 0.0;
      for (int64_t c = 0; c < JP; ++c) {
        for (int64_t j = 0; j < J; ++j) {
          double acc = 0.0;
          for (int64_t q = 0; q < P; ++q) acc += at(W, j, q) * ad(q, c);
          rc[size_t(j)] = at(V, j, c) - acc;
        }
        fg += form(S[size_t(g)], rc.data(), rc.data());
      }
      f = f + fg;
    }
    return f;
  }

  double criterion_live() {
    const int64_t JP = J + P;
    layout_products();
    double f = 0.0;
    residual_op.shape(J, JP);  // the residual columns of a group, then S times them
    rc.resize(size_t(J * JP));
    for (int64_t g = 0; g < C; ++g) {
      const Mat& ad = AD[size_t(g)];
      for (int64_t c = 0; c < JP; ++c)
        for (int64_t j = 0; j < J; ++j) {
          double acc = 0.0;
          for (int64_t q : w_row[size_t(j)]) acc += at(W, j, q) * ad(q, c);
          residual_op(j, c) = at(V, j, c) - acc;
        }
      times_block(S[size_t(g)], residual_op.v.data(), JP, rc.data());
      double fg = 0.0;
      for (int64_t c = 0; c < JP; ++c) fg += form_of(rc.data() + c * J, &residual_op.v[size_t(c * J)], J);
      f = f + fg;
    }
    return f;
  }

  // Sizes and group rows of one call, and the work vectors they shape.
  void bind(double J_, double P_, double C_, double K_, const double* group_sizes) {
    N = rows(Z);
    J = whole_extent(J_);
    P = whole_extent(P_);
    C = whole_extent(C_);
    T = J + 3 * P;
    K = whole_extent(K_);
    int64_t start = 0;
    first.clear();
    count.clear();
    for (int64_t g = 0; g < C; ++g) {
      const int64_t n = whole_extent(group_sizes[g]);
      first.push_back(start);
      count.push_back(n);
      start += n;
    }
    x.assign(size_t(K * C), 0.0);
    column.assign(size_t(C), 0.0);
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

  // What the lists were made from: the sizes, the patterns and the start
  // values of the call, bit for bit.
  Vec start_key, last_key;
  bool start_finite = true;
  bool same_start() {
    const int64_t JP = J + P;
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
    const bool same = k.size() == last_key.size() &&
                      std::memcmp(k.data(), last_key.data(), k.size() * sizeof(double)) == 0;
    last_key.swap(k);
    return same;
  }

  // The live cells of the call's W, V, D and label matrix (see sparse()).
  void index_live() {
    const int64_t JP = J + P;
    data_finite = params_finite = true;
    check(W->data, J * P);
    check(V->data, J * JP);
    check(A->data, P * T);
    check(D->data, C * T * JP);
    auto live_w = [&](int64_t j, int64_t p) { return at(W, j, p) != 0.0 || at(Wp, j, p) != 0.0; };
    w_col.resize(size_t(P));
    w_row.resize(size_t(J));
    for (Index& l : w_row) l.clear();
    for (int64_t p = 0; p < P; ++p) {
      w_col[size_t(p)].clear();
      for (int64_t j = 0; j < J; ++j)
        if (live_w(j, p)) w_col[size_t(p)].push_back(j), w_row[size_t(j)].push_back(p);
    }
    // Column J + p of V follows column p of W.
    v_col.resize(size_t(JP));
    v_row.resize(size_t(J));
    for (Index& l : v_row) l.clear();
    for (int64_t c = 0; c < JP; ++c) {
      v_col[size_t(c)].clear();
      for (int64_t j = 0; j < J; ++j)
        if (at(V, j, c) != 0.0 || (c >= J && live_w(j, c - J)))
          v_col[size_t(c)].push_back(j), v_row[size_t(j)].push_back(c);
    }
    d_col.resize(size_t(C * JP));
    d_row.resize(size_t(C * T));
    d_reach.resize(size_t(C * T));
    d_fill.resize(size_t(C));
    for (int64_t g = 0; g < C; ++g) {
      for (int64_t r = 0; r < T; ++r) d_row[size_t(g * T + r)].clear();
      d_fill[size_t(g)].clear();
      for (int64_t c = 0; c < JP; ++c) {
        Index& col = d_col[size_t(g * JP + c)];
        col.clear();
        for (int64_t r = 0; r < T; ++r) {
          const bool free = at(Dp, g * T + r, c) == kFree;
          if (free && int64_t(d_fill[size_t(g)].size()) < K)
            d_fill[size_t(g)].push_back((g * T + r) + c * C * T);
          if (free || at(D, g * T + r, c) != 0.0 || at(Dp, g * T + r, c) != 0.0)
            col.push_back(r), d_row[size_t(g * T + r)].push_back(c);
        }
      }
      mark.assign(size_t(T), 0);
      for (int64_t t = 0; t < T; ++t) {
        std::fill(mark.begin(), mark.end(), uint8_t(0));
        for (int64_t c : d_row[size_t(g * T + t)])
          for (int64_t q : d_col[size_t(g * JP + c)]) mark[size_t(q)] = 1;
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
    e_row.resize(square ? size_t(rows(equality)) : 0);
    if (square) {
      const int64_t q = rows(equality);
      check(equality->data, q * q);
      for (int64_t i = 0; i < q; ++i) {
        e_row[size_t(i)].clear();
        for (int64_t j = 0; j < q; ++j)
          if (at(equality, i, j) != 0.0) e_row[size_t(i)].push_back(j);
      }
    }
  }

  // Start scaling from the cross-products: the scores ZW are centred by the
  // mean scores (from the column sums of Z) and brought to unit length.
  // mean returns the mean scores of the scaled W.
  void scale_start(Vec& mean) {
    mean.assign(static_cast<size_t>(P), 0.0);
    column_sums(Z, start_sums, SumOrder::Blocked);
    const double* zsum = start_sums->data;
    for (int64_t p = 0; p < P; ++p) {
      double acc = 0.0;
      for (int64_t j = 0; j < J; ++j) acc += zsum[j] * at(W, j, p);
      mean[size_t(p)] = acc / double(N);
    }
    for (int64_t p = 0; p < P; ++p) {
      const double w_form = sparse() ? live_form(S_all, W->data + p * J, w_col[size_t(p)])
                                     : form(S_all, W->data + p * J, W->data + p * J);
      const double d = std::sqrt(w_form - double(N) * mean[size_t(p)] * mean[size_t(p)]);
      for (int64_t j = 0; j < J; ++j) at(W, j, p) = at(W, j, p) / d;
      mean[size_t(p)] = mean[size_t(p)] / d;
    }
    for (int64_t p = 0; p < P; ++p)
      for (int64_t j = 0; j < J; ++j) at(V, j, J + p) = at(W, j, p);
    check(W->data, J * P);
  }

  // form(S, x, x) for an x that is zero off the rows `live`.
  static double live_form(const Mat& s, const double* xv, const Index& live) {
    double acc = 0.0;
    for (int64_t b : live) {
      double sy = 0.0;
      for (int64_t a : live) sy += xv[a] * s(a, b);
      acc += sy * xv[b];
    }
    return acc;
  }

  // The start pass on the centred scores: average parameters, labels and
  // group step.
  void start_pass(const Vec& mean) {
    score_moments(mean.data());
    average_pass();
    merge_average_labels();
    group_step();
  }

  // One iteration up to the criterion: weights, then the average parameters
  // and the group step on the new scores.
  void pass() {
    weight_pass();
    score_moments(nullptr);
    average_pass();
    merge_average_labels();
    group_step();
  }

  // C_avg, B_avg and every group's dC_g and dB_g from A and D.
  void copy_out(DynArrayF64* C_avg, DynArrayF64* B_avg, DynArrayF64* dC, DynArrayF64* dB) const {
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

  // Sign fixing, unless loc_scale sums to 0: component p with a marker
  // (loc_scale(p) > 0) is negated where dot(p, s), its scores against the
  // 0-based marker column s, is below 0: its scores, weights, loadings, the
  // paths from and to it and every group's deviations, written back into D.
  template <class Dot>
  void fix_signs(const DynArrayF64* loc_scale, Dot dot, DynArrayF64* F, DynArrayF64* C_avg,
                 DynArrayF64* B_avg, DynArrayF64* dC, DynArrayF64* dB) {
    if (sum_row(loc_scale) == 0) return;
    const int64_t n = rows(F);
    for (int64_t p = 0; p < P; ++p) {
      const double mark = loc_scale->data[p];
      if (!(mark > 0) || !(dot(p, int64_t(mark) - 1) < 0)) continue;
      for (int64_t i = 0; i < n; ++i) at(F, i, p) = -at(F, i, p);
      for (int64_t j = 0; j < J; ++j) at(W, j, p) = -at(W, j, p);
      for (int64_t j = 0; j < J; ++j) at(C_avg, p, j) = -at(C_avg, p, j);
      for (int64_t q = 0; q < P; ++q) at(B_avg, p, q) = -at(B_avg, p, q);
      for (int64_t q = 0; q < P; ++q) at(B_avg, q, p) = -at(B_avg, q, p);
      for (int64_t g = 0; g < C; ++g) {
        for (int64_t j = 0; j < J; ++j) at(dC, g * P + p, j) = -at(dC, g * P + p, j);
        for (int64_t q = 0; q < P; ++q) at(dB, g * P + p, q) = -at(dB, g * P + p, q);
        for (int64_t q = 0; q < P; ++q) at(dB, g * P + q, p) = -at(dB, g * P + q, p);
        for (int64_t j = 0; j < J; ++j) at(D, g * T + J + p, j) = at(dC, g * P + p, j);
        for (int64_t q = 0; q < P; ++q)
          for (int64_t r = 0; r < P; ++r) at(D, g * T + J + 2 * P + r, J + q) = at(dB, g * P + r, q);
      }
    }
  }
};


}  // namespace velmora::multilevel::detail
