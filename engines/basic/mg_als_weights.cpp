// The weight step: each free weight column solved with everything else fixed.
#include "mg_als_stacked_state.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/linalg/cholesky.h>
#include <velmora/runtime/linalg/column_combination.h>
#include <velmora/runtime/stats/lasso.h>
#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/pinv.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_product_nonzero.h"

namespace velmora::basic::als {

using runtime::matmul;
using runtime::matmul_nt;
using runtime::matmul_tn;

void StackedAls::model_rows_without(int32_t g, int32_t q, const DynArrayF64* t_row) {
  weights_of(g, wg_);
  copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
  copy_block(m_.V, g * J_, g * JP_, J_, JP_, vg_);
  const Group& G = g_[size_t(g)];
  // W_g Dc and V_g Dv, the layouts with one diagonal entry 0, are the
  // blocks with that column zeroed: on finite data the product with the
  // layout gives each other entry as it stands (a sum of its value and
  // signed zeros started from +0.0) and +0 in the zeroed column. The zero
  // cells of the loadings and of the layout add only such signed zeros, so
  // the products leave them out.
  for (int32_t i = 0; i < J_; ++i) at(wg_, i, q) = 0.0;
  matmul_nonzero_terms(wg_, ag_, x1_);
  for (int32_t i = 0; i < J_; ++i) at(vg_, i, J_ + q) = 0.0;
  matmul_nonzero_terms(vg_, G.L, x2_);
  matmul_nonzero_terms(w0_, t_row, x3_);
  runtime::resize_2d(mg_.get(), J_, JP_);
  const int64_t cells = int64_t(J_) * JP_;
  for (int64_t e = 0; e < cells; ++e)
    mg_->data[e] = (x1_->data[e] - x2_->data[e]) - x3_->data[e];
}

void StackedAls::loadings_and_layout_times(int32_t g, const double* t, bool plain, bool skip_zero_t,
                                           double* a_t, double* l_t) const {
  const Group& G = g_[size_t(g)];
  const int64_t lda = runtime::rows(m_.A), ldl = runtime::rows(G.L.get());
  const double* A = m_.A->data + int64_t(g) * P_;
  const auto add_loadings = [&](int32_t e, double te) {
    const double* a = A + e * lda;
    int32_t p = 0;
#if defined(__SSE2__)
    // Each component's sum on its own lane, in the order of e.
    const __m128d tt = _mm_set1_pd(te);
    for (; p + 2 <= P_; p += 2)
      _mm_storeu_pd(a_t + p, _mm_add_pd(_mm_loadu_pd(a_t + p), _mm_mul_pd(_mm_loadu_pd(a + p), tt)));
#endif
    for (; p < P_; ++p) a_t[p] += a[p] * te;
  };
  if (plain && skip_zero_t) {
    // Most cells of t are zero: the loadings' terms at them are skipped
    // first, and L_g t' is t itself, each cell added to +0.
    for (int32_t e = 0; e < JP_; ++e)
      if (t[e] != 0.0) add_loadings(e, t[e]);
    // scaled_column(t, 1.0, ...) without the call: t times 1 is t.
    for (int32_t e = 0; e < JP_; ++e) l_t[e] = 0.0 + t[e];
    return;
  }
  for (int32_t e = 0; e < JP_; ++e) {
    const double te = t[e];
    if (!(skip_zero_t && te == 0.0)) add_loadings(e, te);
    if (plain) {
      l_t[e] = 0.0 + te;
      continue;
    }
    const double* l = G.L->data + e * ldl;
    for (int32_t r = 0; r < JP_; ++r) l_t[r] += l[r] * te;
  }
}

void StackedAls::model_target_without(int32_t g, int32_t q, const DynArrayF64* t_row, double s,
                                      DynArrayF64* out) {
  std::vector<double>& work = target_work_;
  work.assign(size_t(P_) + size_t(JP_) + size_t(J_), 0.0);
  double* __restrict a_t = work.data();  // A_g t'
  double* __restrict l_t = a_t + P_;     // L_g t'
  double* __restrict v_l = l_t + JP_;    // V_g Dv L_g t'
  const double* t = t_row->data;
  // Each sum runs over its terms in index order from +0; a zero cell of the
  // loadings, of the stacked identity or of V's identity block adds a signed
  // zero, which leaves a finite sum as it is. So does a zero cell of t while
  // the loadings are finite.
  const int64_t ldv = runtime::rows(m_.V);
  // With the identities of the layout, the sums of L_g t' and of V's
  // identity block hold one nonzero term each (+0 added to it first).
  const bool plain = g < int32_t(plain_layout_.size()) && plain_layout_[size_t(g)] != 0;
  loadings_and_layout_times(g, t, plain, loadings_finite_, a_t, l_t);
  if (plain) runtime::scaled_column(l_t, 1.0, J_, v_l);  // +0.0 + l_t[i]
  // Dc and Dv leave out the component's own column of W_g and of V_g.
  // With the group's weight columns of W and V finite, a zero factor adds
  // only signed zeros to sums started from +0: those columns are skipped.
  const bool finite_weights = finite_weights_group_ == g;
  for (int32_t e = plain ? J_ : 0; e < JP_; ++e) {
    if (e == J_ + q || (finite_weights && e >= J_ && l_t[e] == 0.0)) continue;
    const double* v = m_.V->data + (int64_t(g) * JP_ + e) * ldv + int64_t(g) * J_;
    add_scaled_column(v, l_t[e], J_, v_l);
  }
  runtime::resize_2d(out, J_, 1);
  const int64_t ldw = runtime::rows(m_.W);
  double* __restrict w_a = out->data;
  for (int32_t i = 0; i < J_; ++i) w_a[i] = 0.0;
  for (int32_t p = 0; p < P_; ++p) {
    if (p == q || (finite_weights && a_t[p] == 0.0)) continue;
    const double* w = m_.W->data + (int64_t(g) * P_ + p) * ldw + int64_t(g) * J_;
    add_scaled_column(w, a_t[p], J_, w_a);
  }
  const double* w0 = w0_->data;
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d ss = _mm_set1_pd(s);
  for (; i + 2 <= J_; i += 2)
    _mm_storeu_pd(w_a + i, _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(w_a + i), _mm_loadu_pd(v_l + i)),
                                      _mm_mul_pd(_mm_loadu_pd(w0 + i), ss)));
#endif
  for (; i < J_; ++i) w_a[i] = (w_a[i] - v_l[i]) - w0[i] * s;
}

void StackedAls::weights_from_cross_products(int32_t g, int32_t q, int32_t c, int32_t v, double s) {
  const Group& G = g_[size_t(g)];
  const std::vector<int32_t>& local = local_;
  const int32_t k = int32_t(local.size());
  const double* S = G.S->data;
  const int64_t lds = runtime::rows(G.S.get());
  model_target_without(g, q, t_row_, s, x1_);
  const double* x = x1_->data;
  // u = S_ff \ (S_f. x): S is symmetric, so row local[a] of S_f. is read
  // down its column. S_ff is a principal block of a matrix whose Cholesky
  // factor exists, so its own factor is taken, in place; should rounding
  // leave a pivot that is not positive, it is solved by pivoted elimination
  // instead. S and the free rows stay as they are through the call, so the
  // factor taken in the first pass serves every later one.
  runtime::resize_2d(u_.get(), k, 1);
  double* u = u_->data;
  for (int32_t a = 0; a < k; ++a) {
    u[a] = dot_in_order(S + int64_t(local[size_t(a)]) * lds, x, J_);
  }
  const auto form = [&](double* cells) {
    for (int32_t a = 0; a < k; ++a) {
      const double* row = S + int64_t(local[size_t(a)]) * lds;
      for (int32_t b = 0; b < k; ++b) cells[size_t(b) * size_t(k) + size_t(a)] = row[local[size_t(b)]];
    }
  };
  const size_t slot = size_t(g) * size_t(P_) + size_t(q);
  const bool kept = rows_fixed_ && slot < cross_factor_state_.size();
  uint8_t state = kept ? cross_factor_state_[slot] : 0;
  double* factor = nullptr;
  if (state != 2) {
    std::vector<double>& cells = kept ? cross_factors_ : cross_solve_;
    const size_t room = size_t(J_) * size_t(J_);
    if (kept && cells.size() < cross_factor_state_.size() * room) cells.resize(cross_factor_state_.size() * room);
    if (!kept) cells.resize(size_t(k) * size_t(k));
    factor = cells.data() + (kept ? slot * room : 0);
    if (state == 0) {
      form(factor);
      state = runtime::cholesky_factor_in_place(k, factor, k) ? 1 : 2;
      if (kept) cross_factor_state_[slot] = state;
    }
  }
  if (state == 1) {
    runtime::cholesky_solve_factored(k, factor, k, u);
  } else {
    std::vector<double>& lu = cross_solve_;
    lu.resize(size_t(k) * size_t(k));
    form(lu.data());
    cross_pivots_.resize(size_t(k));
    runtime::solve_left_in_place(k, lu.data(), k, cross_pivots_.data(), u);
  }
  for (int32_t i = 0; i < k; ++i) u[i] = u[i] / s;
  // The score's sum of squares u' S_ff u, each row's sum first.
  double ss = 0.0;
  for (int32_t a = 0; a < k; ++a) {
    const double* row = S + int64_t(local[size_t(a)]) * lds;
    double r = 0.0;
    for (int32_t b = 0; b < k; ++b) r += row[local[size_t(b)]] * u[b];
    ss += u[a] * r;
  }
  if (!(ss > 0.0) || !std::isfinite(ss)) {
    // Rounded to zero or below, or not finite: the length of the score itself.
    copy_columns(G.Y, local, yf_);
    runtime::matmul(yf_, u_, work_b_);
    ss = sum_of_squares(work_b_);
  }
  double length = 0.0, root = 1.0;
  if (r_.scale == ScoreScale::unit_length) {
    length = std::sqrt(ss);
  } else if (r_.weights_root_size_first) {
    root = std::sqrt(m_.group_sizes[g]);
    length = std::sqrt(ss);
  } else {
    length = std::sqrt(ss / m_.group_sizes[g]);
  }
  for (int32_t i = 0; i < k; ++i) {
    const double w = r_.weights_root_size_first ? (root * u[i]) / length : u[i] / length;
    at(m_.W, g * J_ + local[size_t(i)], c) = w;
    at(m_.V, g * J_ + local[size_t(i)], v) = w;
    u[i] = w;
    if (!std::isfinite(w)) finite_weights_group_ = -1;
  }
}

void StackedAls::update_weights() {
  if (m_.level2 != nullptr) {
    update_first_order();
    update_second_order();
    return;
  }
  if (r_.penalty == Penalty::lasso) {
    update_lasso_weights();
    return;
  }
  std::vector<int32_t>& local = local_;
  {
    const double* loadings = m_.A->data;
    loadings_finite_ = columns_finite(&loadings, 1, runtime::element_count(m_.A));
  }
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    // Whether the group's weight columns of W and V are finite, kept
    // through its components as each column is written.
    finite_weights_group_ = group_weights_finite(g) ? g : -1;
    for (int32_t q = 0; q < P_; ++q) {
      const int32_t c = g * P_ + q, v = g * JP_ + J_ + q;
      free_weights_of(g, q, local);
      if (local.empty()) continue;  // nothing free: the column keeps its values
      const int32_t k = int32_t(local.size());
      const double s = component_row(g, q, local);

      const bool target_first = r_.target_first;
      // The cross-products hold only while the rows stay as they are.
      if (target_first && rows_fixed_ && G.S_held && r_.weights == WeightRule::left_division &&
          r_.penalty == Penalty::none) {
        weights_from_cross_products(g, q, c, v, s);
        continue;
      }
      runtime::resize_2d(t_col_.get(), JP_, 1);
      std::copy(t_row_->data, t_row_->data + JP_, t_col_->data);
      copy_columns(G.Y, local, yf_);
      if (!target_first) model_rows_without(g, q, t_row_);
      // While the rows stay as they are, the free columns and their
      // cross-products are the same in every pass: the solve matrix formed
      // in the first pass serves every later one.
      Holder* fixed = nullptr;
      bool formed = false;
      if (rows_fixed_) {
        const size_t slot = size_t(g) * size_t(P_) + size_t(q);
        fixed = &fixed_h_[slot];
        formed = fixed_h_formed_[slot] != 0;
        fixed_h_formed_[slot] = 1;
      }
      if (!formed) {
        matmul_tn(yf_, yf_, cross_);
        if (r_.penalty == Penalty::ridge)
          for (int32_t a = 0; a < k; ++a) at(cross_, a, a) = at(cross_, a, a) + m_.lambda_W;
      }

      // u = H (Y M) t' / s.
      DynArrayF64* H = fixed != nullptr ? fixed->get() : h_.get();
      if (!formed) {
        if (r_.weights == WeightRule::left_division) {
          runtime::transposed(yf_, work_a_);
          runtime::solve_left_multi(cross_, work_a_, H, lu_, ipiv_);
        } else {
          runtime::pseudo_inverse(cross_, pinv_);
          matmul_nt(pinv_, yf_, H);
        }
      }
      if (target_first) {
        model_target_without(g, q, t_row_, s, x1_);
        rows_times(G, x1_, x2_);
        matmul(H, x2_, u_);
      } else {
        matmul(G.Y, mg_, ym_);
        matmul(H, ym_, hym_);
        matmul(hym_, t_col_, u_);
      }
      if (r_.weights == WeightRule::pseudo_inverse_scalar) {
        const double h = runtime::pseudo_inverse_scalar(s);
        for (int32_t i = 0; i < k; ++i) u_->data[i] = u_->data[i] * h;
      } else {
        for (int32_t i = 0; i < k; ++i) u_->data[i] = u_->data[i] / s;
      }
      if (!write_scaled_weights(g, q, local, yf_, u_)) finite_weights_group_ = -1;
      if (r_.penalty != Penalty::none) pen_W_ = pen_W_ + penalty_sum(u_->data, k);
    }
  }
  finite_weights_group_ = -1;
}

void StackedAls::free_weights_of(int32_t g, int32_t q, std::vector<int32_t>& local) const {
  const int32_t c = g * P_ + q;
  const size_t slot = size_t(c);
  if (slot + 1 < weight_free_first_.size()) {
    local.assign(weight_free_rows_.begin() + weight_free_first_[slot],
                 weight_free_rows_.begin() + weight_free_first_[slot + 1]);
    return;
  }
  local.clear();
  for (int32_t j = 0; j < J_; ++j)
    if (weight_is_free(at(m_.weight_pattern, g * J_ + j, c))) local.push_back(j);
}

double StackedAls::component_row(int32_t g, int32_t q, const std::vector<int32_t>& local) {
  const int32_t c = g * P_ + q, v = g * JP_ + J_ + q;
  runtime::resize_2d(t_row_.get(), 1, JP_);
  {
    const int64_t ldl = runtime::rows(m_.L), lda = runtime::rows(m_.A);
    const double* l = m_.L->data + v;
    const double* a = m_.A->data + c;
    double* t = t_row_->data;
    for (int32_t e = 0; e < JP_; ++e) t[e] = l[e * ldl] - a[e * lda];
  }
  const double s = sum_of_squares(t_row_);
  runtime::resize_2d(w0_.get(), J_, 1);
  {
    const double* w = m_.W->data + int64_t(c) * runtime::rows(m_.W) + int64_t(g) * J_;
    std::copy(w, w + J_, w0_->data);
  }
  for (int32_t j : local) w0_->data[j] = 0.0;
  return s;
}

bool StackedAls::write_scaled_weights(int32_t g, int32_t q, const std::vector<int32_t>& local,
                                      const DynArrayF64* x, DynArrayF64* u) {
  const int32_t c = g * P_ + q, v = g * JP_ + J_ + q;
  const int32_t k = int32_t(local.size());
  // The score x u, each entry summed from +0.0 over x's columns in order as
  // matmul sums it, without the product kernel's set-up.
  {
    const int32_t m = runtime::rows(x), kx = runtime::cols(x);
    const double* columns = x->data;
    runtime::resize_2d(work_b_.get(), m, 1);
    runtime::combine_columns([columns, m](int32_t l) { return columns + int64_t(l) * m; }, u->data, kx, m,
                             work_b_->data);
  }
  double length = 0.0, root = 1.0;
  if (r_.scale == ScoreScale::unit_length) {
    length = euclidean_norm(work_b_);
  } else if (r_.weights_root_size_first) {
    root = std::sqrt(m_.group_sizes[g]);
    length = euclidean_norm(work_b_);
  } else {
    length = std::sqrt(sum_of_squares(work_b_) / m_.group_sizes[g]);
  }
  bool finite = true;
  for (int32_t i = 0; i < k; ++i) {
    const double w = r_.weights_root_size_first ? (root * u->data[i]) / length : u->data[i] / length;
    at(m_.W, g * J_ + local[size_t(i)], c) = w;
    at(m_.V, g * J_ + local[size_t(i)], v) = w;
    u->data[i] = w;
    if (!std::isfinite(w)) finite = false;
  }
  return finite;
}

bool StackedAls::group_weights_finite(int32_t g) {
  if (runtime::rows(m_.W) < int64_t(J_) * C_ || runtime::cols(m_.W) < int64_t(P_) * C_ ||
      runtime::rows(m_.V) < int64_t(J_) * C_ || runtime::cols(m_.V) < int64_t(JP_) * C_)
    return false;
  const int64_t ldw = runtime::rows(m_.W), ldv = runtime::rows(m_.V);
  std::vector<const double*>& columns = weight_columns_;
  columns.clear();
  for (int32_t p = 0; p < P_; ++p) {
    columns.push_back(m_.W->data + (int64_t(g) * P_ + p) * ldw + int64_t(g) * J_);
    columns.push_back(m_.V->data + (int64_t(g) * JP_ + J_ + p) * ldv + int64_t(g) * J_);
  }
  return columns_finite(columns.data(), int64_t(columns.size()), J_);
}

namespace {

// The largest magnitude among the cells, +inf when one is a NaN or an
// infinity.
double largest_magnitude(const DynArrayF64* a) {
  const int64_t n = runtime::element_count(a);
  const double* x = a->data;
  int64_t e = 0;
  double m = 0.0, f = 0.0;  // f: x - x summed, NaN once a cell is not finite
#if defined(__SSE2__)
  // Two lanes, two registers each: the bound needs no branch per cell.
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128d m0 = _mm_setzero_pd(), m1 = m0, f0 = m0, f1 = m0;
  for (; e + 4 <= n; e += 4) {
    const __m128d x0 = _mm_loadu_pd(x + e), x1 = _mm_loadu_pd(x + e + 2);
    m0 = _mm_max_pd(m0, _mm_andnot_pd(sign, x0));
    m1 = _mm_max_pd(m1, _mm_andnot_pd(sign, x1));
    f0 = _mm_add_pd(f0, _mm_sub_pd(x0, x0));
    f1 = _mm_add_pd(f1, _mm_sub_pd(x1, x1));
  }
  alignas(16) double lanes[4];
  _mm_store_pd(lanes, _mm_max_pd(m0, m1));
  _mm_store_pd(lanes + 2, _mm_add_pd(f0, f1));
  m = std::max(lanes[0], lanes[1]);
  f = lanes[2] + lanes[3];
#endif
  for (; e < n; ++e) {
    m = std::max(m, std::fabs(x[e]));
    f += x[e] - x[e];
  }
  return f == 0.0 ? m : HUGE_VAL;
}

}  // namespace

double StackedAls::rows_magnitude(int32_t g, const Group& G) {
  // While the rows stay as they are, every pass of a call reads the same
  // value: arm_fixed_rows forgets it at the start of each call.
  if (rows_fixed_ && size_t(g) < rows_magnitude_.size() && rows_magnitude_[size_t(g)] >= 0.0)
    return rows_magnitude_[size_t(g)];
  const double m = largest_magnitude(G.Y.get());
  if (rows_fixed_ && size_t(g) < rows_magnitude_.size()) rows_magnitude_[size_t(g)] = m;
  return m;
}

bool StackedAls::lasso_target_at_nonzero_cells(int32_t g, int32_t q, const Group& G, double s,
                                              DynArrayF64* y) {
  // Each row of Y M t' is a sum over the cells of t, in order from +0.0, so
  // never -0.0: a cell t_e that is +-0 adds (Y M)(i, e) * t_e, a signed zero
  // that leaves the sum as it is, whenever (Y M)(i, e) is finite. Those
  // columns of M and of Y M are then not formed; the columns that are keep
  // their sums, as each cell of a product is its own sum. The cells left
  // out are finite when the operands are and a bound on their size stays
  // far below overflow.
  const int32_t ldl = runtime::rows(G.L.get());
  const double* t = t_row_->data;
  std::vector<int32_t>& cells = target_cells_;
  cells.clear();
  for (int32_t e = 0; e < JP_; ++e)
    if (t[e] != 0.0) cells.push_back(e);
  weights_of(g, wg_);
  copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
  copy_block(m_.V, g * J_, g * JP_, J_, JP_, vg_);
  // W_g Dc and V_g Dv, as model_rows_without forms them.
  for (int32_t i = 0; i < J_; ++i) at(wg_, i, q) = 0.0;
  for (int32_t i = 0; i < J_; ++i) at(vg_, i, J_ + q) = 0.0;
  const double bound =
      double(J_) * rows_magnitude(g, G) *
      ((double(P_) * largest_magnitude(wg_.get()) * largest_magnitude(ag_.get()) +
        double(JP_) * largest_magnitude(vg_.get()) * largest_magnitude(G.L.get())) +
       largest_magnitude(w0_.get()) * largest_magnitude(t_row_.get()));
  if (!(bound <= 1e300) || ldl != JP_) return false;

  const int32_t n = runtime::rows(G.Y.get()), k = int32_t(cells.size());
  runtime::resize_2d(y, n, 1);
  if (k == 0) {
    for (int32_t i = 0; i < n; ++i) y->data[i] = 0.0;
    return true;
  }
  runtime::resize_2d(target_a_.get(), P_, k);
  runtime::resize_2d(target_l_.get(), JP_, k);
  runtime::resize_2d(target_t_.get(), 1, k);
  for (int32_t c = 0; c < k; ++c) {
    const int32_t e = cells[size_t(c)];
    for (int32_t p = 0; p < P_; ++p) at(target_a_, p, c) = at(ag_, p, e);
    for (int32_t r = 0; r < JP_; ++r) at(target_l_, r, c) = G.L->data[int64_t(e) * ldl + r];
    target_t_->data[c] = t[e];
  }
  matmul_nonzero_terms(wg_, target_a_, x1_);
  matmul_nonzero_terms(vg_, target_l_, x2_);
  matmul_nonzero_terms(w0_, target_t_, x3_);
  runtime::resize_2d(mg_.get(), J_, k);
  const int64_t m_cells = int64_t(J_) * k;
  for (int64_t e = 0; e < m_cells; ++e) mg_->data[e] = (x1_->data[e] - x2_->data[e]) - x3_->data[e];
  matmul(G.Y, mg_, ym_);
  runtime::resize_2d(target_t_.get(), k, 1);
  matmul(ym_, target_t_, y);
  for (int32_t i = 0; i < n; ++i) y->data[i] = y->data[i] / s;
  return true;
}

void StackedAls::lasso_target(int32_t g, int32_t q, const Group& G, double s, DynArrayF64* y) {
  if (r_.target_first) {
    // (Y (M t')) / s, M t' taken from the blocks' products with t' as the
    // several-group left division takes it: J sums per row, not J (J + P).
    model_target_without(g, q, t_row_, s, x1_);
    rows_times(G, x1_, y);
    const int32_t n = runtime::rows(y);
    for (int32_t i = 0; i < n; ++i) y->data[i] = y->data[i] / s;
  } else if (!lasso_target_at_nonzero_cells(g, q, G, s, y)) {
    // t' as a column, which only this form reads.
    runtime::resize_2d(t_col_.get(), JP_, 1);
    std::copy(t_row_->data, t_row_->data + JP_, t_col_->data);
    model_rows_without(g, q, t_row_);
    matmul(G.Y, mg_, ym_);
    matmul(ym_, t_col_, y);
    const int32_t n = runtime::rows(y);
    for (int32_t i = 0; i < n; ++i) y->data[i] = y->data[i] / s;
  }
}

}  // namespace velmora::basic::als
