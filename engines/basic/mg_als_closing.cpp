// The criterion of a pass and the closing pass with the sign fixing.
#include "mg_als_stacked_state.h"

#include <algorithm>

#include <velmora/runtime/linalg/products.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mg_product_nonzero.h"

namespace velmora::basic::als {

using runtime::matmul;

void StackedAls::residuals() {
  for (int32_t g = 0; g < C_; ++g) residuals_of(g);
}

void StackedAls::residuals_of(int32_t g) {
  Group& G = g_[size_t(g)];
  copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
  // The group's loadings and paths are mostly zeros.
  matmul_nonzero_terms(G.F, ag_, work_a_);
  runtime::resize_2d(G.E.get(), G.n, JP_);
  difference_column(G.Psi->data, work_a_->data, int64_t(G.n) * JP_, G.E->data);
}

double StackedAls::criterion() {
  double f = 0.0;
  if (!criterion_in_place(&f)) f = criterion_of_residuals();
  if (r_.penalty == Penalty::none) return f;
  return ((m_.lambda_W * pen_W_ + f) + m_.lambda_C * pen_C_) + m_.lambda_B * pen_B_;
}

namespace {

// out[i] := sum over the nonzero a[p] of F(i, p) a[p], p in order, the
// first term added to +0.0 (all zero: +0.0): a column of
// runtime::matmul_nonzero_terms(F, A).
void scores_times(const double* F, int64_t n, int32_t P, const double* a, double* out) {
  bool started = false;
  for (int32_t p = 0; p < P; ++p) {
    if (a[p] == 0.0) continue;
    if (started) add_scaled_column(F + int64_t(p) * n, a[p], n, out);
    else scaled_column(F + int64_t(p) * n, a[p], n, out);
    started = true;
  }
  if (!started)
    for (int64_t i = 0; i < n; ++i) out[i] = 0.0;
}

// The one nonzero cell of a[0 .. P-1] (its index), or P when there is none:
// scores_times then gives +0.0 + F(i, p) a[p], or +0.0, which is also
// +0.0 + F(i, 0) * 0.0 on finite scores. -1 when there are more.
int32_t single_term(const double* a, int32_t P) {
  int32_t term = P;
  for (int32_t p = 0; p < P; ++p) {
    if (a[p] == 0.0) continue;
    if (term != P) return -1;
    term = p;
  }
  return term;
}

}  // namespace

bool StackedAls::criterion_in_place(double* f) {
  // The sums of criterion_of_residuals without forming E: each group's
  // column of F A is formed as residuals() forms it, two columns at a time
  // and their squared residuals summed side by side, every sum in the same
  // order. Only for groups in row order with finite scores.
  int32_t next = 0, longest = 0;
  for (const auto& G : g_) {
    if (G.first < next || runtime::rows(G.F.get()) != G.n || runtime::cols(G.F.get()) != P_ ||
        runtime::rows(G.Psi.get()) != G.n || runtime::cols(G.Psi.get()) != JP_)
      return false;
    const double* scores = G.F->data;
    const size_t g = size_t(&G - g_.data());
    if (scores_checked_ ? finite_scores_[g] == 0 : !columns_finite(&scores, 1, int64_t(G.n) * P_)) return false;
    next = G.first + G.n;
    longest = std::max(longest, G.n);
  }
  criterion_work_.resize(2 * size_t(longest));
  double* fa0 = criterion_work_.data();
  double* fa1 = fa0 + longest;
  const int64_t lda = runtime::rows(m_.A);
  double total = 0.0;
  int32_t k = 0;
  for (; k + 2 <= JP_; k += 2) {
    double column[2] = {0.0, 0.0};
#if defined(__SSE2__)
    __m128d sums = _mm_setzero_pd();
#endif
    for (int32_t g = 0; g < C_; ++g) {
      const Group& G = g_[size_t(g)];
      const int64_t n = G.n;
      const double* a0 = m_.A->data + int64_t(k) * lda + int64_t(g) * P_;
      const double* a1 = a0 + lda;
      const double* psi0 = G.Psi->data + int64_t(k) * n;
      const double* psi1 = psi0 + n;
      int64_t i = 0;
#if defined(__SSE2__)
      // Most columns of a group's loadings hold one nonzero cell: the two
      // columns of F A are then formed as they are summed.
      const int32_t t0 = single_term(a0, P_), t1 = t0 < 0 ? -1 : single_term(a1, P_);
      if (t0 >= 0 && t1 >= 0 && P_ > 0) {
        const double* f0 = G.F->data + int64_t(t0 < P_ ? t0 : 0) * n;
        const double* f1 = G.F->data + int64_t(t1 < P_ ? t1 : 0) * n;
        const __m128d factors = _mm_set_pd(t1 < P_ ? a1[t1] : 0.0, t0 < P_ ? a0[t0] : 0.0);
        const __m128d zero = _mm_setzero_pd();
        // Two rows at a time, read from each column as a pair and turned
        // into one pair per row: each lane still takes its rows in order.
        for (; i + 2 <= n; i += 2) {
          const __m128d p0 = _mm_loadu_pd(psi0 + i), p1 = _mm_loadu_pd(psi1 + i);
          const __m128d g0 = _mm_loadu_pd(f0 + i), g1 = _mm_loadu_pd(f1 + i);
          const __m128d ea = _mm_sub_pd(_mm_unpacklo_pd(p0, p1),
                                        _mm_add_pd(zero, _mm_mul_pd(_mm_unpacklo_pd(g0, g1), factors)));
          sums = _mm_add_pd(sums, _mm_mul_pd(ea, ea));
          const __m128d eb = _mm_sub_pd(_mm_unpackhi_pd(p0, p1),
                                        _mm_add_pd(zero, _mm_mul_pd(_mm_unpackhi_pd(g0, g1), factors)));
          sums = _mm_add_pd(sums, _mm_mul_pd(eb, eb));
        }
        for (; i < n; ++i) {
          const __m128d fa = _mm_add_pd(zero, _mm_mul_pd(_mm_set_pd(f1[i], f0[i]), factors));
          const __m128d e = _mm_sub_pd(_mm_set_pd(psi1[i], psi0[i]), fa);
          sums = _mm_add_pd(sums, _mm_mul_pd(e, e));
        }
        continue;
      }
#endif
      scores_times(G.F->data, n, P_, a0, fa0);
      scores_times(G.F->data, n, P_, a1, fa1);
#if defined(__SSE2__)
      for (; i < n; ++i) {
        const __m128d e = _mm_sub_pd(_mm_set_pd(psi1[i], psi0[i]), _mm_set_pd(fa1[i], fa0[i]));
        sums = _mm_add_pd(sums, _mm_mul_pd(e, e));
      }
#endif
      for (; i < n; ++i) {
        const double e0 = psi0[i] - fa0[i], e1 = psi1[i] - fa1[i];
        column[0] += e0 * e0;
        column[1] += e1 * e1;
      }
    }
#if defined(__SSE2__)
    _mm_storel_pd(column, sums);
    _mm_storeh_pd(column + 1, sums);
#endif
    total += column[0];
    total += column[1];
  }
  for (; k < JP_; ++k) {
    double column = 0.0;
    for (int32_t g = 0; g < C_; ++g) {
      const Group& G = g_[size_t(g)];
      const int64_t n = G.n;
      scores_times(G.F->data, n, P_, m_.A->data + int64_t(k) * lda + int64_t(g) * P_, fa0);
      const double* psi = G.Psi->data + int64_t(k) * n;
      for (int64_t i = 0; i < n; ++i) {
        const double e = psi[i] - fa0[i];
        column += e * e;
      }
    }
    total += column;
  }
  *f = total;
  return true;
}

double StackedAls::criterion_of_residuals() {
  residuals();
  // The groups' rows follow one another in iteration-row order, and a row
  // outside every group adds +0: each column's sum runs over the groups'
  // own blocks in that order, without the stacked E.
  bool in_order = true;
  int32_t next = 0;
  for (const auto& G : g_) {
    in_order = in_order && G.first >= next && runtime::rows(G.E.get()) == G.n;
    next = G.first + G.n;
  }
  double f = 0.0;
  if (in_order) {
    for (int32_t k = 0; k < JP_; ++k) {
      double column = 0.0;
      for (const auto& G : g_) {
        const double* e = G.E->data + int64_t(k) * G.n;
        for (int32_t i = 0; i < G.n; ++i) column += e[i] * e[i];
      }
      f += column;
    }
  } else {
    fill(e_full_, total_rows_, JP_, 0.0);
    for (auto& G : g_) put_block(G.E, e_full_, G.first, 0);
    for (int32_t k = 0; k < JP_; ++k) {
      double column = 0.0;
      for (int32_t i = 0; i < total_rows_; ++i) column += at(e_full_, i, k) * at(e_full_, i, k);
      f += column;
    }
  }
  return f;
}

void StackedAls::finish(const StackedResult& out) {
  settle_quantified_scores();
  scores_checked_ = false;
  update_loadings();
  merge_equalities();
  // Every group's residual sums are taken before any sign is fixed.
  fill(out.residual_ss, C_, JP_, 0.0);
  for (int32_t g = 0; g < C_; ++g) {
    if (residual_sums_in_place(g, out.residual_ss)) continue;
    residuals_of(g);
    const Group& G = g_[size_t(g)];
    for (int32_t k = 0; k < JP_; ++k) {
      const double* e = G.E->data + int64_t(k) * runtime::rows(G.E.get());
      at(out.residual_ss, g, k) = dot_in_order(e, e, G.n);
    }
  }
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    fix_signs(g);
    if (r_.residual_divisor != ResidualDivisor::none) {
      const double n = r_.residual_divisor == ResidualDivisor::group_size ? m_.group_sizes[g]
                                                                          : double(G.data.count);
      for (int32_t k = 0; k < JP_; ++k) at(out.residual_ss, g, k) = at(out.residual_ss, g, k) / n;
    }
  }
  double f = 0.0;
  for (int32_t g = 0; g < C_; ++g) {
    double row = 0.0;
    for (int32_t k = 0; k < JP_; ++k) row += at(out.residual_ss, g, k);
    f += row;
  }
  *out.criterion = f;

  fill(out.scores, total_rows_, P_ * C_, 0.0);
  for (int32_t g = 0; g < C_; ++g) put_block(g_[size_t(g)].F, out.scores, g_[size_t(g)].first, g * P_);
  if (r_.after == AfterWeights::impute) {
    for (int32_t g = 0; g < C_; ++g) put_block(g_[size_t(g)].Y, m_.Z_writable, g_[size_t(g)].data.first, g * J_);
  }
}

bool StackedAls::residual_sums_in_place(int32_t g, DynArrayF64* sums) {
  // residuals_of's E and the sums of its squared columns without forming
  // E, on finite scores: a column of F A is formed as the product forms it
  // (+0.0 + F(i, p) a where the column of the group's loadings and paths
  // holds one nonzero cell, scores_times otherwise), and each column of E
  // summed in row order from +0.
  const Group& G = g_[size_t(g)];
  const int32_t n = G.n;
  if (P_ < 1 || runtime::rows(G.F.get()) != n || runtime::cols(G.F.get()) != P_ ||
      runtime::rows(G.Psi.get()) != n || runtime::cols(G.Psi.get()) != JP_)
    return false;
  const double* scores = G.F->data;
  if (!columns_finite(&scores, 1, int64_t(n) * P_)) return false;
  const int64_t lda = runtime::rows(m_.A);
  const double* A = m_.A->data + int64_t(g) * P_;
  criterion_work_.resize(size_t(n));
  double* fa = criterion_work_.data();
  for (int32_t k = 0; k < JP_; ++k) {
    const double* a = A + int64_t(k) * lda;
    const double* psi = G.Psi->data + int64_t(k) * n;
    const int32_t t = single_term(a, P_);
    double s = 0.0;
    if (t >= 0) {
      const double factor = t < P_ ? a[t] : 0.0;
      const double* f = G.F->data + int64_t(t < P_ ? t : 0) * n;
      int32_t i = 0;
      for (; i + 2 <= n; i += 2) {
        const double e0 = psi[i] - (0.0 + f[i] * factor), e1 = psi[i + 1] - (0.0 + f[i + 1] * factor);
        s += e0 * e0;
        s += e1 * e1;
      }
      for (; i < n; ++i) {
        const double e = psi[i] - (0.0 + f[i] * factor);
        s += e * e;
      }
    } else {
      scores_times(G.F->data, n, P_, a, fa);
      for (int32_t i = 0; i < n; ++i) {
        const double e = psi[i] - fa[i];
        s += e * e;
      }
    }
    at(sums, g, k) = s;
  }
  return true;
}

bool StackedAls::nominal_indicator(int32_t k) const {
  // A nominal quantification's direction is as arbitrary as the
  // component's: the caller fixes the sign once it has oriented it
  // (mg_nominal_orientation.h).
  return m_.vartype != nullptr && k < runtime::element_count(m_.vartype) && m_.vartype->data[k] == 1.0;
}

void StackedAls::fix_signs(int32_t g) {
  if (m_.level2 != nullptr) return fix_two_level_signs(g);
  Group& G = g_[size_t(g)];
  const int64_t entries = m_.loc_scale != nullptr ? runtime::element_count(m_.loc_scale) : 0;
  for (int32_t q = 0; q < P_ && q < entries; ++q) {
    const int32_t k = whole(m_.loc_scale->data[q]);
    if (k < 1 || k > J_ || nominal_indicator(k - 1)) continue;
    double d = 0.0;
    for (int32_t i = 0; i < G.n; ++i) d += at(G.Y, i, k - 1) * at(G.F, i, q);
    if (!(d < 0)) continue;
    const int32_t c = g * P_ + q;
    for (int32_t i = 0; i < G.n; ++i) at(G.F, i, q) = -at(G.F, i, q);
    for (int32_t e = 0; e < JP_; ++e) at(m_.A, c, e) = -at(m_.A, c, e);
    for (int32_t r = 0; r < P_; ++r) at(m_.A, g * P_ + r, J_ + q) = -at(m_.A, g * P_ + r, J_ + q);
    for (int32_t j = 0; j < J_; ++j) at(m_.W, g * J_ + j, c) = -at(m_.W, g * J_ + j, c);
  }
}

}  // namespace velmora::basic::als
