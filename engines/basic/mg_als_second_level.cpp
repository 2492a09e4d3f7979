// The steps of the stacked ALS that a second weight level changes: the start
// scaling, the first-order and second-order weight steps and the sign fixing.
// W and V are kept equal to W1_g V2_g after every weight column, so that the
// loadings, the criterion, the imputation and the quantification read them as
// they read the one-level weights.
#include "mg_als_stacked_state.h"
#include "mg_product_nonzero.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/linalg/column_combination.h>
#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/linalg/pinv.h>
#include <velmora/runtime/linalg/products.h>

namespace velmora::basic::als {

using runtime::matmul;
using runtime::matmul_nt;
using runtime::matmul_tn;

namespace {

// Divides every column of `scores` by its length and the matching column
// of `weights` (rows 0..weight_rows-1) by the same length.
void unit_columns(DynArrayF64* scores, int32_t n, int32_t columns, DynArrayF64* weights,
                  int32_t weight_rows, int32_t weight_column0) {
  for (int32_t q = 0; q < columns; ++q) {
    double ss = 0.0;
    for (int32_t i = 0; i < n; ++i) ss += at(scores, i, q) * at(scores, i, q);
    const double length = std::sqrt(ss);
    for (int32_t i = 0; i < n; ++i) at(scores, i, q) = at(scores, i, q) / length;
    for (int32_t i = 0; i < weight_rows; ++i)
      at(weights, i, weight_column0 + q) = at(weights, i, weight_column0 + q) / length;
  }
}

// p[i] := p[i] + a[i] y for i < m, as add_scaled_column rounds it.
inline void add_scaled(const double* __restrict a, double y, int32_t m, double* __restrict p) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d yy = _mm_set1_pd(y);
  for (; i + 2 <= m; i += 2) _mm_storeu_pd(p + i, _mm_add_pd(_mm_loadu_pd(p + i), _mm_mul_pd(_mm_loadu_pd(a + i), yy)));
#endif
  for (; i < m; ++i) p[i] = p[i] + a[i] * y;
}

// out[i] := the sum over l < k, in order from +0.0, of column(l)[i] b[l]
// for i < m, leaving out the terms with b[l] == 0 and, with `upper` (column
// l zero below its row l), the rows past l. On finite columns and factors
// every term left out is a signed zero, which leaves a sum started from +0.0
// as it is: the value of matmul and of matmul_nonzero_terms bit for bit.
template <class Column>
void nonzero_column_sums(Column column, const double* b, int32_t k, int32_t m, bool upper,
                         double* __restrict out) {
  for (int32_t i = 0; i < m; ++i) out[i] = 0.0;
  for (int32_t l = 0; l < k; ++l) {
    if (b[l] == 0.0) continue;
    add_scaled(column(l), b[l], upper ? std::min(l + 1, m) : m, out);
  }
}

// Whether the m x n block at `a` (leading dimension ld) is finite.
bool block_finite(const double* a, int64_t ld, int32_t m, int32_t n) {
  for (int32_t j = 0; j < n; ++j)
    if (!runtime::all_finite(a + int64_t(j) * ld, m)) return false;
  return true;
}

}  // namespace

void StackedAls::level_free_rows_of(bool second, int32_t c, int32_t r0, int32_t rows,
                                    std::vector<int32_t>& local) const {
  const SecondLevel& L2 = *m_.level2;
  const size_t slot = size_t(c) + (second ? size_t(L2.P1) * size_t(C_) : 0);
  if (slot + 1 < level_free_first_.size()) {
    local.assign(level_free_rows_.begin() + level_free_first_[slot],
                 level_free_rows_.begin() + level_free_first_[slot + 1]);
    return;
  }
  const DynArrayF64* pattern = second ? L2.V2_pattern : L2.W1_pattern;
  local.clear();
  for (int32_t i = 0; i < rows; ++i)
    if (weight_is_free(at(pattern, r0 + i, c))) local.push_back(i);
}

void StackedAls::rewrite_weights(int32_t g, bool into_V) {
  const SecondLevel& L2 = *m_.level2;
  const int32_t P1 = L2.P1;
  const int64_t ld1 = runtime::rows(L2.W1), ld2 = runtime::rows(L2.V2);
  const double* w1 = L2.W1->data + int64_t(g) * P1 * ld1 + int64_t(g) * J_;
  if (block_finite(w1, ld1, J_, P1)) {
    // V2_g is [I | W2_g]: mostly zeros. The product over its nonzero cells,
    // read where W1_g and V2_g lie.
    runtime::resize_2d(wf_.get(), J_, P_);
    for (int32_t q = 0; q < P_; ++q)
      nonzero_column_sums([w1, ld1](int32_t l) { return w1 + l * ld1; },
                          L2.V2->data + (int64_t(g) * P_ + q) * ld2 + int64_t(g) * P1, P1, J_, false,
                          wf_->data + int64_t(q) * J_);
  } else {
    copy_block(L2.W1, g * J_, g * P1, J_, P1, w1_);
    copy_block(L2.V2, g * P1, g * P_, P1, P_, v2_);
    matmul_nonzero_terms(w1_, v2_, wf_);
  }
  put_block(wf_, m_.W, g * J_, g * P_);
  if (into_V) put_block(wf_, m_.V, g * J_, g * JP_ + J_);
}

void StackedAls::scale_two_level() {
  const SecondLevel& L2 = *m_.level2;
  const int32_t P1 = L2.P1, P2 = P_ - P1;
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    copy_block(L2.W1, g * J_, g * P1, J_, P1, w1_);
    rows_times_weights(G, w1_, s1_);
    unit_columns(s1_, G.n, P1, w1_, J_, 0);
    put_block(w1_, L2.W1, g * J_, g * P1);
    // After an imputation the first-order scores are formed again from the
    // scaled weights rather than scaled themselves.
    if (r_.after == AfterWeights::impute) matmul(G.Y, w1_, s1_);
    copy_block(L2.V2, g * P1, g * P_, P1, P_, v2_);
    copy_block(v2_, 0, P1, P1, P2, w2_);
    matmul(s1_, w2_, s2_);
    unit_columns(s2_, G.n, P2, v2_, P1, P1);
    put_block(v2_, L2.V2, g * P1, g * P_);
    rewrite_weights(g, true);
    rows_times_weights(G, wf_, G.F);
  }
}

void StackedAls::rows_times_weights(const Group& G, const DynArrayF64* w, DynArrayF64* out) {
  const int32_t n = runtime::rows(G.Y.get()), k = runtime::rows(w), q = runtime::cols(w);
  if (!G.upper || runtime::cols(G.Y.get()) != k || !block_finite(w->data, k, k, q)) {
    matmul(G.Y, w, out);
    return;
  }
  // A finite factor times finite weights: the terms of zero weights and of
  // the zeros below the factor's diagonal are signed zeros.
  runtime::resize_2d(out, n, q);
  const double* y = G.Y->data;
  for (int32_t c = 0; c < q; ++c)
    nonzero_column_sums([y, n](int32_t l) { return y + int64_t(l) * n; }, w->data + int64_t(c) * k, k, n, true,
                        out->data + int64_t(c) * n);
}

void StackedAls::rows_times(const Group& G, const DynArrayF64* x, DynArrayF64* out) {
  if (!(G.upper && runtime::upper_times_column(G.Y, x, out))) matmul(G.Y, x, out);
}

DynArrayF64* StackedAls::kept_solve_matrix(int32_t slot) {
  if (slot >= 0 && rows_fixed_ && size_t(slot) < fixed_h_formed_.size() && fixed_h_formed_[size_t(slot)] != 0)
    return fixed_h_[size_t(slot)].get();
  return nullptr;
}

DynArrayF64* StackedAls::solve_matrix(const DynArrayF64* x, int32_t slot) {
  // While the rows stay as they are, a first-order step's free columns are
  // the same in every pass, and so is the solve matrix they give.
  Holder* fixed = nullptr;
  bool formed = false;
  if (slot >= 0 && rows_fixed_ && size_t(slot) < fixed_h_formed_.size()) {
    fixed = &fixed_h_[size_t(slot)];
    formed = fixed_h_formed_[size_t(slot)] != 0;
    fixed_h_formed_[size_t(slot)] = 1;
  }
  DynArrayF64* H = fixed != nullptr ? fixed->get() : h_.get();
  if (formed) return H;
  // x'x as matmul_tn sums it (the upper part, mirrored) and x' as transposed
  // gives it, without the product kernel's set-up for a few columns.
  const int32_t n = runtime::rows(x), k = runtime::cols(x);
  runtime::resize_2d(cross_.get(), k, k);
  for (int32_t b = 0; b < k; ++b)
    for (int32_t a = 0; a <= b; ++a) {
      const double v = dot_in_order(x->data + int64_t(a) * n, x->data + int64_t(b) * n, n);
      cross_->data[int64_t(b) * k + a] = v;
      cross_->data[int64_t(a) * k + b] = v;
    }
  if (r_.weights == WeightRule::pseudo_inverse) {
    runtime::pseudo_inverse(cross_, pinv_);
    matmul_nt(pinv_, x, H);
  } else {
    runtime::resize_2d(work_a_.get(), k, n);
    for (int32_t a = 0; a < k; ++a)
      for (int32_t r = 0; r < n; ++r) work_a_->data[int64_t(r) * k + a] = x->data[int64_t(a) * n + r];
    runtime::solve_left_multi(cross_, work_a_, H, lu_, ipiv_);
  }
  return H;
}

void StackedAls::solve_free_weights(const DynArrayF64* x, const DynArrayF64* H,
                                    const DynArrayF64* t_row, const DynArrayF64* target, double s) {
  const int32_t n = runtime::rows(x), k = runtime::cols(x);
  free_columns_.resize(size_t(std::max(k, 0)));
  for (int32_t l = 0; l < k; ++l) free_columns_[size_t(l)] = x->data + int64_t(l) * n;
  solve_free_weights(free_columns_.data(), n, k, H, t_row, target, s);
}

void StackedAls::solve_free_weights(const double* const* x, int32_t rows_x, int32_t k, const DynArrayF64* H,
                                    const DynArrayF64* t_row, const DynArrayF64* target, double s) {
  if (target != nullptr) {
    // H target, as matmul forms it.
    const int32_t hr = runtime::rows(H), hc = runtime::cols(H);
    runtime::resize_2d(u_.get(), hr, 1);
    const double* h = H->data;
    runtime::combine_columns([h, hr](int32_t l) { return h + int64_t(l) * hr; }, target->data, hc, hr, u_->data);
  } else {
    copy_matrix(t_row, t_col_);
    runtime::resize_2d(t_col_.get(), runtime::cols(t_row), 1);
    matmul(H, ym_, hym_);
    matmul(hym_, t_col_, u_);
  }
  for (int32_t i = 0; i < k; ++i) u_->data[i] = u_->data[i] / s;
  runtime::resize_2d(work_b_.get(), rows_x, 1);
  runtime::combine_columns([x](int32_t l) { return x[l]; }, u_->data, k, rows_x, work_b_->data);
  const double length = euclidean_norm(work_b_);
  for (int32_t i = 0; i < k; ++i) u_->data[i] = u_->data[i] / length;
}

void StackedAls::level_target(int32_t g, int32_t skip_first, int32_t skip_second, const DynArrayF64* w0,
                              double s, DynArrayF64* out) {
  const SecondLevel& L2 = *m_.level2;
  const int32_t P1 = L2.P1;
  std::vector<double>& work = target_work_;
  work.assign(size_t(P_) + size_t(JP_) + size_t(P1), 0.0);
  double* a_t = work.data();  // A_g t'
  double* l_t = a_t + P_;     // L_g t'
  double* z = l_t + JP_;      // V2_g (A_g t' - the component rows of L_g t')
  const double* t = t_row_->data;
  const int64_t ldv = runtime::rows(m_.V);
  const bool plain = g < int32_t(plain_layout_.size()) && plain_layout_[size_t(g)] != 0;
  // A zero cell of t adds a signed zero to each sum of A_g t' while the
  // loadings are finite (update_first_order tells): those terms are skipped.
  loadings_and_layout_times(g, t, plain, loadings_finite_, a_t, l_t);
  // Wf (A_g t') - Wf (rows J.. of L_g t') as W1_g (V2_g d): the J x P
  // product Wf is never formed.
  const int64_t ld1 = runtime::rows(L2.W1), ld2 = runtime::rows(L2.V2);
  // z = V2_g d and y = W1_g z, each over every column but the skipped one
  // (-1: none), each row's terms summed in column order from +0.0 as the
  // scaled-column adds into zeros summed them.
  const auto past = [](int32_t l, int32_t skip) { return skip >= 0 && l >= skip ? l + 1 : l; };
  const double* v2 = L2.V2->data + int64_t(g) * P_ * ld2 + int64_t(g) * P1;
  runtime::combine_columns([&](int32_t l) { return v2 + past(l, skip_second) * ld2; },
                           [&](int32_t l) { return a_t[past(l, skip_second)] - l_t[J_ + past(l, skip_second)]; },
                           P_ - (skip_second >= 0 ? 1 : 0), P1, z);
  runtime::resize_2d(out, J_, 1);
  double* y = out->data;
  const double* w1 = L2.W1->data + int64_t(g) * P1 * ld1 + int64_t(g) * J_;
  runtime::combine_columns([&](int32_t l) { return w1 + past(l, skip_first) * ld1; },
                           [&](int32_t l) { return z[past(l, skip_first)]; }, P1 - (skip_first >= 0 ? 1 : 0), J_,
                           y);
  // Less the indicator block of V_g times the first J rows of L_g t'.
  if (plain) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    for (; i + 2 <= J_; i += 2)
      _mm_storeu_pd(y + i, _mm_sub_pd(_mm_loadu_pd(y + i), _mm_add_pd(zero, _mm_loadu_pd(l_t + i))));
#endif
    for (; i < J_; ++i) y[i] = y[i] - (0.0 + l_t[i]);
  } else {
    std::vector<double>& v_l = gather_work_;
    v_l.assign(size_t(J_), 0.0);
    for (int32_t e = 0; e < J_; ++e) {
      const double* v = m_.V->data + (int64_t(g) * JP_ + e) * ldv + int64_t(g) * J_;
      const double le = l_t[e];
      for (int32_t i = 0; i < J_; ++i) v_l[size_t(i)] += v[i] * le;
    }
    for (int32_t i = 0; i < J_; ++i) y[i] = y[i] - v_l[size_t(i)];
  }
  if (w0 != nullptr) runtime::subtract_scaled_column(w0->data, s, J_, y);
}

// For first-order component p of group g, with Q_g = V2_g A_g:
// t = [0, row p of V2_g] - row p of Q_g and M = W1m_g Q_g - [I | W1m_g V2_g] S_g - w_fix t,
// W1m_g being W1_g with column p zeroed.
// The two weight steps multiply by block weights, layouts, loadings and
// paths that are mostly zeros: their products leave the zero terms out and
// give matmul's value bit for bit (mg_product_nonzero.h). With
// StackedRule::target_first they form M t' alone (level_target), and a
// group then costs little more than its J x J rows times a vector.
// W and V take W1_g V2_g once both levels of the group are solved (in
// update_second_order, which always follows): no weight step reads the
// weight columns of W or V.
void StackedAls::update_first_order() {
  const SecondLevel& L2 = *m_.level2;
  const int32_t P1 = L2.P1;
  // The loadings and paths stay as they are through both weight steps.
  {
    const double* loadings = m_.A->data;
    loadings_finite_ = columns_finite(&loadings, 1, runtime::element_count(m_.A));
  }
  std::vector<int32_t>& local = local_;
  rewrite_pending_.assign(size_t(std::max(C_, 0)), 0);
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    copy_block(L2.V2, g * P1, g * P_, P1, P_, v2_);
    if (block_finite(v2_->data, P1, P1, P_)) {
      // Q_g = V2_g A_g over the nonzero loadings and paths, read where A_g lies.
      runtime::resize_2d(q_.get(), P1, JP_);
      const double* v2 = v2_->data;
      const int64_t lda = runtime::rows(m_.A);
      for (int32_t e = 0; e < JP_; ++e)
        nonzero_column_sums([v2, P1](int32_t l) { return v2 + int64_t(l) * P1; },
                            m_.A->data + int64_t(e) * lda + int64_t(g) * P_, P_, P1, false,
                            q_->data + int64_t(e) * P1);
    } else {
      copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
      matmul_nonzero_terms(v2_, ag_, q_);
    }
    bool changed = false;
    for (int32_t p = 0; p < P1; ++p) {
      const int32_t c = g * P1 + p;
      level_free_rows_of(false, c, g * J_, J_, local);
      if (local.empty()) continue;

      runtime::resize_2d(t_row_.get(), 1, JP_);
      {
        double* t = t_row_->data;
        const int64_t ldv2 = runtime::rows(v2_.get()), ldq = runtime::rows(q_.get());
        const double* v2p = v2_->data + p;
        const double* qp = q_->data + p;
        for (int32_t e = 0; e < J_; ++e) t[e] = 0.0 - qp[e * ldq];
        for (int32_t e = J_; e < JP_; ++e) t[e] = v2p[(e - J_) * ldv2] - qp[e * ldq];
      }
      const double s = sum_of_squares(t_row_);

      runtime::resize_2d(w0_.get(), J_, 1);
      std::memcpy(w0_->data, L2.W1->data + int64_t(c) * runtime::rows(L2.W1) + int64_t(g) * J_,
                  sizeof(double) * size_t(J_));
      for (int32_t j : local) w0_->data[j] = 0.0;

      const DynArrayF64* target = nullptr;
      if (r_.target_first) {
        level_target(g, p, -1, w0_, s, x1_);
        rows_times(G, x1_, x2_);
        target = x2_;
      } else {
        copy_block(L2.W1, g * J_, g * P1, J_, P1, w1_);
        for (int32_t j = 0; j < J_; ++j) at(w1_, j, p) = 0.0;
        matmul_nonzero_terms(w1_, v2_, wf_);
        matmul_nonzero_terms(w1_, q_, x1_);
        copy_block(m_.V, g * J_, g * JP_, J_, JP_, vg_);
        put_block(wf_, vg_, 0, J_);
        matmul_nonzero_terms(vg_, G.L, x2_);
        matmul_nonzero_terms(w0_, t_row_, x3_);
        runtime::resize_2d(mg_.get(), J_, JP_);
        const int64_t cells = int64_t(J_) * JP_;
        for (int64_t e = 0; e < cells; ++e)
          mg_->data[e] = (x1_->data[e] - x2_->data[e]) - x3_->data[e];
        matmul_nonzero_terms(G.Y, mg_, ym_);
      }

      // The free columns of the rows are read where they lie; they are
      // copied out only to form a solve matrix.
      const DynArrayF64* H = kept_solve_matrix(g * P_ + p);
      if (H == nullptr) {
        copy_columns(G.Y, local, yf_);
        H = solve_matrix(yf_, g * P_ + p);
      }
      const int32_t n = runtime::rows(G.Y.get()), k = int32_t(local.size());
      free_columns_.resize(local.size());
      for (int32_t l = 0; l < k; ++l) free_columns_[size_t(l)] = G.Y->data + int64_t(local[size_t(l)]) * n;
      solve_free_weights(free_columns_.data(), n, k, H, t_row_, target, s);
      for (size_t i = 0; i < local.size(); ++i) at(L2.W1, g * J_ + local[i], c) = u_->data[i];
      changed = true;
    }
    rewrite_pending_[size_t(g)] = changed ? 1 : 0;
  }
}

// For column q of V2_g: t2 = [0, e_q] - row q of A_g and
// Y = Y_g (Wm A_g - [I | Wm] S_g) - (G1_g v_fix) t2, Wm being W_g with
// column q zeroed and G1_g = Y_g W1_g the first-order scores.
void StackedAls::update_second_order() {
  const SecondLevel& L2 = *m_.level2;
  const int32_t P1 = L2.P1;
  std::vector<int32_t>& local = local_;
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    const int64_t ld1 = runtime::rows(L2.W1);
    const double* w1 = L2.W1->data + int64_t(g) * P1 * ld1 + int64_t(g) * J_;
    if (G.upper && block_finite(w1, ld1, J_, P1)) {
      // G1_g = Y_g W1_g over the nonzero weights and the factor's upper part.
      const int32_t n = runtime::rows(G.Y.get());
      runtime::resize_2d(g1_.get(), n, P1);
      const double* y = G.Y->data;
      for (int32_t p = 0; p < P1; ++p)
        nonzero_column_sums([y, n](int32_t l) { return y + int64_t(l) * n; }, w1 + int64_t(p) * ld1, J_, n, true,
                            g1_->data + int64_t(p) * n);
    } else {
      copy_block(L2.W1, g * J_, g * P1, J_, P1, w1_);
      matmul_nonzero_terms(G.Y, w1_, g1_);
    }
    bool changed = false;
    for (int32_t q = 0; q < P_; ++q) {
      const int32_t c = g * P_ + q;
      level_free_rows_of(true, c, g * P1, P1, local);
      if (local.empty()) continue;

      runtime::resize_2d(w0_.get(), P1, 1);
      std::memcpy(w0_->data, L2.V2->data + int64_t(c) * runtime::rows(L2.V2) + int64_t(g) * P1,
                  sizeof(double) * size_t(P1));
      for (int32_t i : local) w0_->data[i] = 0.0;

      runtime::resize_2d(t_row_.get(), 1, JP_);
      {
        double* t = t_row_->data;
        const int64_t lda = runtime::rows(m_.A);
        const double* a = m_.A->data + c;
        for (int32_t e = 0; e < JP_; ++e) t[e] = (e == J_ + q ? 1.0 : 0.0) - a[e * lda];
      }
      const double s = sum_of_squares(t_row_);

      matmul_nonzero_terms(g1_, w0_, gv_);
      const DynArrayF64* target = nullptr;
      if (r_.target_first) {
        // Y M t' less (G1_g v_fix) t2 t2'.
        level_target(g, -1, q, nullptr, s, x1_);
        rows_times(G, x1_, x2_);
        const int32_t n = runtime::rows(x2_.get());
        for (int32_t i = 0; i < n; ++i) x2_->data[i] = x2_->data[i] - gv_->data[i] * s;
        target = x2_;
      } else {
        copy_block(L2.W1, g * J_, g * P1, J_, P1, w1_);
        copy_block(L2.V2, g * P1, g * P_, P1, P_, v2_);
        matmul_nonzero_terms(w1_, v2_, wf_);
        for (int32_t j = 0; j < J_; ++j) at(wf_, j, q) = 0.0;
        copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
        matmul_nonzero_terms(wf_, ag_, x1_);
        copy_block(m_.V, g * J_, g * JP_, J_, JP_, vg_);
        put_block(wf_, vg_, 0, J_);
        matmul_nonzero_terms(vg_, G.L, x2_);
        runtime::resize_2d(mg_.get(), J_, JP_);
        const int64_t cells = int64_t(J_) * JP_;
        for (int64_t e = 0; e < cells; ++e) mg_->data[e] = x1_->data[e] - x2_->data[e];
        matmul_nonzero_terms(G.Y, mg_, ym_);
        matmul_nonzero_terms(gv_, t_row_, x3_);
        const int64_t rows_cells = runtime::element_count(ym_.get());
        for (int64_t e = 0; e < rows_cells; ++e) ym_->data[e] = ym_->data[e] - x3_->data[e];
      }

      copy_columns(g1_, local, yf_);
      // The first-order scores move from pass to pass: no kept solve matrix.
      const DynArrayF64* H = solve_matrix(yf_, -1);
      solve_free_weights(yf_, H, t_row_, target, s);
      for (size_t i = 0; i < local.size(); ++i) at(L2.V2, g * P1 + local[i], c) = u_->data[i];
      changed = true;
    }
    const bool first_changed = size_t(g) < rewrite_pending_.size() && rewrite_pending_[size_t(g)] != 0;
    if (changed || first_changed) rewrite_weights(g, true);
  }
}

void StackedAls::fix_two_level_signs(int32_t g) {
  const SecondLevel& L2 = *m_.level2;
  const int32_t P1 = L2.P1;
  Group& G = g_[size_t(g)];
  // Reflects component q of the group: scores, loadings, paths out, then paths in.
  auto reflect = [&](int32_t q) {
    const int32_t c = g * P_ + q;
    for (int32_t i = 0; i < G.n; ++i) at(G.F, i, q) = -at(G.F, i, q);
    for (int32_t e = 0; e < JP_; ++e) at(m_.A, c, e) = -at(m_.A, c, e);
    for (int32_t r = 0; r < P_; ++r) at(m_.A, g * P_ + r, J_ + q) = -at(m_.A, g * P_ + r, J_ + q);
  };
  const int64_t first = m_.loc_scale != nullptr ? runtime::element_count(m_.loc_scale) : 0;
  for (int32_t p = 0; p < P1 && p < first; ++p) {
    const int32_t k = whole(m_.loc_scale->data[p]);
    if (k < 1 || k > J_ || nominal_indicator(k - 1)) continue;
    double d = 0.0;
    for (int32_t i = 0; i < G.n; ++i) d += at(G.Y, i, k - 1) * at(G.F, i, p);
    if (!(d < 0)) continue;
    reflect(p);
    for (int32_t j = 0; j < J_; ++j) at(L2.W1, g * J_ + j, g * P1 + p) = -at(L2.W1, g * J_ + j, g * P1 + p);
    for (int32_t q = P1; q < P_; ++q) at(L2.V2, g * P1 + p, g * P_ + q) = -at(L2.V2, g * P1 + p, g * P_ + q);
  }
  const int64_t second = L2.hi_loc_scale != nullptr ? runtime::element_count(L2.hi_loc_scale) : 0;
  for (int32_t h = 0; h < P_ - P1 && h < second; ++h) {
    const int32_t k = whole(L2.hi_loc_scale->data[h]);
    if (k < 1 || k > P1) continue;
    const int32_t q = P1 + h;
    double d = 0.0;
    for (int32_t i = 0; i < G.n; ++i) d += at(G.F, i, k - 1) * at(G.F, i, q);
    if (!(d < 0)) continue;
    reflect(q);
    for (int32_t i = 0; i < P1; ++i) at(L2.V2, g * P1 + i, g * P_ + q) = -at(L2.V2, g * P1 + i, g * P_ + q);
  }
  rewrite_weights(g, false);
}

}  // namespace velmora::basic::als
