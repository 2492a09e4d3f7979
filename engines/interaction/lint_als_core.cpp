// Set-up, refresh, criterion, closing pass and sign fixing of the shared
// interaction iterations.
#include "lint_als_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>
#include <velmora/runtime/run/stop_rule.h>

#include "lint_als.h"
#include "lint_terms.h"
#include "mg_als_common.h"
#include "mg_oob.h"
#include "mg_product_nonzero.h"

namespace velmora::interaction {

#include "lint_eight_lanes.inc"

using basic::als::at;
using basic::als::copy_block;
using basic::als::parameter_is_free;
using runtime::cols;
using runtime::rows;

PathPenalty path_penalty_of(const double* lnorm_value, const int32_t* lnorm_size) {
  if (lnorm_size == nullptr || lnorm_value == nullptr || lnorm_size[0] == 0 || lnorm_size[1] == 0)
    return PathPenalty::none;
  if (*lnorm_value == 1.0) return PathPenalty::lasso;
  if (*lnorm_value == 2.0) return PathPenalty::ridge;
  return PathPenalty::none;
}

LintModel lint_model_structure(const DynArrayF64* weight_pattern, const DynArrayF64* pattern,
                               const DynArrayF64* pairs, const DynArrayF64* incidence,
                               const DynArrayF64* equality, double J, double P,
                               const double* lnorm_value, const int32_t* lnorm_size) {
  LintModel m;
  m.weight_pattern = weight_pattern;
  m.pattern = pattern;
  m.pairs = pairs;
  m.incidence = incidence;
  m.equality = equality;
  m.J = basic::als::whole(J);
  m.P = basic::als::whole(P);
  m.penalty = path_penalty_of(lnorm_value, lnorm_size);
  return m;
}

namespace {

// Each column's population variance over the rows each taken w times:
// the weighted mean over n, then the weighted squared deviations over n,
// each sum in eight lanes (row i in lane i mod 8, each lane in row order),
// so that no add waits for the one before it.
void weighted_variances(const double* X, int32_t N, int32_t K, const double* w, double n, DynArrayF64* out) {
  runtime::resize_2d(out, 1, K);
  const int32_t whole = N / 8 * 8;
  for (int32_t k = 0; k < K; ++k) {
    const double* x = X + int64_t(k) * N;
    alignas(16) double lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int32_t i = 0;
#if defined(__SSE2__)
    __m128d s[4];
    for (int h = 0; h < 4; ++h) s[h] = _mm_setzero_pd();
    for (; i < whole; i += 8)
      for (int h = 0; h < 4; ++h)
        s[h] = _mm_add_pd(s[h], _mm_mul_pd(_mm_loadu_pd(x + i + 2 * h), _mm_loadu_pd(w + i + 2 * h)));
    for (int h = 0; h < 4; ++h) _mm_store_pd(lanes + 2 * h, s[h]);
#endif
    for (; i < N; ++i) lanes[i & 7] = lanes[i & 7] + x[i] * w[i];
    const double mean = eight_lane_total(lanes) / n;
    for (int32_t l = 0; l < 8; ++l) lanes[l] = 0.0;
    detail::weighted_square_lanes(x, mean, w, N, lanes);
    out->data[k] = eight_lane_total(lanes) / n;
  }
}

}  // namespace

double InteractionAls::psi(int64_t i, int32_t t) const {
  return t < J_ ? m_.Z->data[i + int64_t(t) * N_] : G_->data[i + int64_t(t - J_) * N_];
}

void InteractionAls::prepare() {
  N_ = rows(m_.Z);
  w_ = m_.rows.counts;
  rows_absent_ = w_ != nullptr && m_.rows.rows_absent;
  n_ = w_ != nullptr ? m_.rows.draws : double(N_);
  if (w_ != nullptr) {
    // Room for as many rows as the sample draws: a later sample with more
    // distinct rows then finds its records grown already.
    const int64_t most = int64_t(m_.rows.draws);
    runtime::resize_2d(zw_.get(), most, m_.J);
    runtime::resize_2d(zw_.get(), N_, m_.J);
    const int32_t terms = runtime::element_count(m_.pairs) == 0 ? 0 : rows(m_.pairs);
    runtime::resize_2d(tw_.get(), most, terms);
    runtime::resize_2d(tw_.get(), N_, terms);
    const int32_t scores = m_.P + terms;
    runtime::resize_2d(G_, most, scores);
    runtime::resize_2d(G_, N_, scores);
    root_w_.reserve(size_t(most));
  }
  J_ = m_.J;
  P_ = m_.P;
  K_ = runtime::element_count(m_.pairs) == 0 ? 0 : rows(m_.pairs);
  Q_ = P_ + K_;
  M_ = J_ + Q_;
  free_list_.clear();
  const int64_t cells = runtime::element_count(m_.pattern);
  for (int64_t k = 0; k < cells; ++k)
    if (parameter_is_free(m_.pattern->data[k])) free_list_.push_back(int32_t(k));
  loading_rows_.clear();
  loading_starts_.assign(1, 0);
  for (int32_t t = 0; t < M_; ++t) {
    for (int32_t r = 0; r < Q_; ++r)
      if (parameter_is_free(at(m_.pattern, r, t))) loading_rows_.push_back(r);
    loading_starts_.push_back(int32_t(loading_rows_.size()));
  }
  a_structure();
  // Each component's free weights and the score columns that move with
  // them, in order.
  free_weights_.clear();
  free_weight_starts_.assign(1, 0);
  moving_sets_.clear();
  moving_set_starts_.assign(1, 0);
  for (int32_t p = 0; p < P_; ++p) {
    for (int32_t j = 0; j < J_; ++j)
      if (basic::als::weight_is_free(at(m_.weight_pattern, j, p))) free_weights_.push_back(j);
    free_weight_starts_.push_back(int32_t(free_weights_.size()));
    for (int32_t r = 0; r < Q_; ++r)
      if (at(m_.incidence, p, r) != 0.0) moving_sets_.push_back(r);
    moving_set_starts_.push_back(int32_t(moving_sets_.size()));
  }
  loading_fix_.resize(size_t(Q_));
  loading_system_.resize(size_t(Q_) * Q_);
  loading_coef_.resize(size_t(Q_));
  loading_pivots_.resize(size_t(Q_));
  z_columns_.clear();
  for (int32_t j = 0; j < J_; ++j) z_columns_.push_back(m_.Z->data + int64_t(j) * N_);
  sum_data_cross_products();
  // Z' beside Z, for Z'T each refresh: the products then read the rows of
  // Z' in place instead of gathering them from Z's columns every time
  // (the same sums, so the same values). The imputation changes Z.
  // Z'T is read by the loading and residual of an indicator only through a
  // term's entry in its column; without such an entry the terms' sums come
  // from the scores.
  bool term_on_indicator = false;
  for (int32_t q = P_; q < Q_; ++q)
    for (int32_t t = 0; t < J_; ++t)
      term_on_indicator = term_on_indicator || parameter_is_free(at(m_.pattern, q, t)) ||
                          at(m_.A, q, t) != 0.0;
  direct_terms_ = !s_.impute && !s_.literal && K_ > 0 && z_finite_ && !term_on_indicator;
  transposed_ = !s_.impute && !s_.literal && K_ > 0 && !direct_terms_;
  if (transposed_) detail::transpose_data(m_.Z, zt_);

  missing_rows_.assign(s_.impute ? size_t(J_) : 0, {});
  if (!s_.impute) return;
  const bool nan_code = std::isnan(m_.missing_value);
  const int64_t ld = rows(m_.z_raw);
  for (int32_t j = 0; j < J_; ++j)
    for (int32_t i = 0; i < N_; ++i) {
      const double x = m_.z_raw->data[i + j * ld];
      if (nan_code ? std::isnan(x) : x == m_.missing_value) missing_rows_[size_t(j)].push_back(i);
    }
}

void InteractionAls::start_scores() {
  if (rows_absent_) {
    // Each component and its weights to mean square 1 from Z'Z: the mean
    // square of Z w is w'(Z'Z)w / n, over the nonzero weights.
    for (int32_t p = 0; p < P_; ++p) {
      double* w = m_.W->data + int64_t(p) * J_;
      double ff = 0.0;
      for (int32_t a = 0; a < J_; ++a) {
        if (w[a] == 0.0) continue;
        double row = 0.0;
        for (int32_t b = 0; b < J_; ++b)
          if (w[b] != 0.0) row += at(ztz_, a, b) * w[b];
        ff += w[a] * row;
      }
      const double scale = std::sqrt(ff / n_);
      for (int32_t j = 0; j < J_; ++j) {
        w[j] = w[j] / scale;
        at(m_.V, j, J_ + p) = w[j];
      }
    }
    return;
  }
  // Z W over the nonzero weights, as lint_start_scores forms it, without
  // its check of every value when Z'Z showed them finite.
  if (z_finite_) {
    // The terms' cross-products centre them in their own pass.
    term_means_.resize(size_t(K_));
    detail::start_scores_with_terms(z_columns_.data(), N_, m_.W, m_.V, m_.pairs, G_,
                                    &score_columns_, &score_weights_,
                                    direct_terms_ ? term_means_.data() : nullptr, w_, n_);
    terms_uncentred_ = direct_terms_;
    return;
  }
  basic::matmul_nonzero_terms(m_.Z, m_.W, G_);
  lint_scale_start_scores(N_, m_.W, m_.V, m_.pairs, G_);
}

void InteractionAls::sum_data_cross_products() {
  const DynArrayF64* given = m_.rows.cross_products;
  if (w_ != nullptr && given != nullptr && rows(given) == J_ && cols(given) == J_) {
    runtime::resize_2d(ztz_.get(), J_, J_);
    std::copy(given->data, given->data + int64_t(J_) * J_, ztz_->data);
  } else if (w_ != nullptr) {
    // (sqrt(w) z)'(sqrt(w) z): one operand, so the product is symmetric
    // and takes half the work of (w z)'z.
    runtime::resize_2d(zw_.get(), N_, J_);
    root_w_.resize(size_t(N_));
    for (int32_t i = 0; i < N_; ++i) root_w_[size_t(i)] = std::sqrt(w_[i]);
    for (int32_t j = 0; j < J_; ++j) {
      const double* z = m_.Z->data + int64_t(j) * N_;
      double* to = zw_->data + int64_t(j) * N_;
      for (int32_t i = 0; i < N_; ++i) to[i] = z[i] * root_w_[size_t(i)];
    }
    runtime::matmul_tn(zw_, zw_, ztz_);
  } else {
    runtime::matmul_tn(m_.Z, m_.Z, ztz_);
  }
  // A NaN or an infinity in a column makes its sum of squares one too.
  z_finite_ = true;
  for (int32_t j = 0; j < J_; ++j) z_finite_ = z_finite_ && std::isfinite(at(ztz_, j, j));
  ztz_finite_ = products_finite(ztz_->data, int64_t(J_) * J_);
}

bool InteractionAls::products_finite(const double* x, int64_t n) { return runtime::all_finite(x, n); }

const int32_t* InteractionAls::weight_nonzeros() {
  // Every row of W when Z'Z is not finite: a zero weight then adds what the
  // product gives.
  weight_nonzeros_.resize(size_t(J_) * P_);
  weight_starts_.resize(size_t(P_) + 1);
  int32_t* const list = weight_nonzeros_.data();
  int32_t count = 0;
  weight_starts_[0] = 0;
  for (int32_t p = 0; p < P_; ++p) {
    const double* w = m_.W->data + int64_t(p) * J_;
    for (int32_t j = 0; j < J_; ++j)
      if (!ztz_finite_ || w[j] != 0.0) list[count++] = j;
    weight_starts_[size_t(p) + 1] = count;
  }
  return list;
}

void InteractionAls::cross_products() {
  if (s_.literal) {
    runtime::matmul_tn(m_.Z, G_, ztg_);
    runtime::matmul_tn(G_, G_, gtg_);
    gtg_finite_ = products_finite(gtg_->data, int64_t(Q_) * Q_);
    return;
  }
  // Z'F = Z'Z W and F'F = W'Z'Z W; only the product terms need the rows.
  // On finite products a zero weight adds only a signed zero to a sum from
  // +0.0, so each sum runs over the nonzero weights: matmul's bits.
  const int32_t* nonzero = weight_nonzeros();
  runtime::resize_2d(wz_.get(), J_, P_);
  const int32_t ldz = rows(ztz_.get());
  for (int32_t p = 0; p < P_; ++p) {
    const int32_t* rows_p = nonzero + weight_starts_[size_t(p)];
    const int32_t count = weight_starts_[size_t(p) + 1] - weight_starts_[size_t(p)];
    detail::indexed_combination(ztz_->data, ldz, rows_p, count, m_.W->data + int64_t(p) * J_, J_,
                                wz_->data + int64_t(p) * J_);
  }
  if (direct_terms_) {
    detail::score_term_products(G_->data, N_, P_, K_, zt_terms_, dsum_, pair_lanes_,
                                terms_uncentred_ ? term_means_.data() : nullptr, w_);
    terms_uncentred_ = false;
  } else if (transposed_) {
    const double* terms = G_->data + int64_t(N_) * P_;
    const double* weighted = nullptr;
    if (w_ != nullptr) {
      runtime::resize_2d(tw_.get(), N_, K_);
      for (int32_t k = 0; k < K_; ++k)
        for (int32_t i = 0; i < N_; ++i) tw_->data[i + int64_t(k) * N_] = terms[i + int64_t(k) * N_] * w_[i];
      weighted = tw_->data;
    }
    detail::term_cross_products(zt_->data, J_, N_, terms, K_, zt_terms_, dsum_, weighted);
  } else {
    copy_block(G_, 0, P_, N_, K_, terms_);
    runtime::matmul_tn(m_.Z, terms_, zt_terms_);
    runtime::matmul_tn(terms_, terms_, dsum_);
  }
  runtime::resize_2d(ztg_.get(), J_, Q_);
  std::copy(wz_->data, wz_->data + int64_t(J_) * P_, ztg_->data);
  double* const ztg_terms = ztg_->data + int64_t(J_) * P_;
  if (direct_terms_) std::fill(ztg_terms, ztg_terms + int64_t(J_) * K_, 0.0);
  else std::copy(zt_terms_->data, zt_terms_->data + int64_t(J_) * K_, ztg_terms);
  // W'[Z'F | Z'T]: the first P rows, over the nonzero weights as above.
  const bool ztg_finite = products_finite(ztg_->data, int64_t(J_) * Q_);
  ztg_finite_ = ztg_finite;
  const int32_t* rows_w = ztg_finite ? nonzero : nullptr;
  runtime::resize_2d(system_.get(), P_, Q_);
  for (int32_t c = 0; c < Q_; ++c)
    for (int32_t p = 0; p < P_; ++p) {
      const double* w = m_.W->data + int64_t(p) * J_;
      const double* g = ztg_->data + int64_t(c) * J_;
      double s = 0.0;
      if (rows_w != nullptr) {
        const int32_t* rows_p = rows_w + weight_starts_[size_t(p)];
        const int32_t count = weight_starts_[size_t(p) + 1] - weight_starts_[size_t(p)];
        for (int32_t e = 0; e < count; ++e) s += w[rows_p[e]] * g[rows_p[e]];
      } else {
        for (int32_t j = 0; j < J_; ++j) s += w[j] * g[j];
      }
      at(system_, p, c) = s;
    }
  runtime::resize_2d(gtg_.get(), Q_, Q_);
  // F'T: W'Z'T, or from the scores (zt_terms_ then holds F'T).
  auto ft = [&](int32_t p, int32_t k) {
    return direct_terms_ ? at(zt_terms_, p, k) : at(system_, p, P_ + k);
  };
  for (int32_t c = 0; c < Q_; ++c)
    for (int32_t r = 0; r < Q_; ++r) {
      if (r < P_) at(gtg_, r, c) = c < P_ ? at(system_, r, c) : ft(r, c - P_);
      else if (c < P_) at(gtg_, r, c) = ft(c, r - P_);
      else at(gtg_, r, c) = at(dsum_, r - P_, c - P_);
    }
  gtg_finite_ = products_finite(gtg_->data, int64_t(Q_) * Q_);
}

void InteractionAls::refresh() {
  if (scores_on_demand()) {
    cross_products();
    return;
  }
  refresh_rows();
}

bool InteractionAls::scores_on_demand() const {
  // Without product terms or lasso no step reads the rows of the scores
  // (the imputation reads only the term columns), so they are formed once,
  // for the closing pass.
  return K_ == 0 && m_.penalty != PathPenalty::lasso && !s_.literal;
}

void InteractionAls::refresh_rows() {
  // F straight into the first columns of the scores, the terms appended.
  scores_match_ = true;
  if (z_finite_) {
    // The terms' cross-products centre them in their own pass.
    term_means_.resize(size_t(K_));
    detail::scores_with_terms(z_columns_.data(), N_, m_.W, m_.pairs, G_, &score_columns_,
                              &score_weights_, direct_terms_ ? term_means_.data() : nullptr, w_, n_);
    terms_uncentred_ = direct_terms_;
    cross_products();
    return;
  }
  if (!basic::matmul_nonzero_terms_of_columns(z_columns_, N_, m_.W, G_, false))
    runtime::matmul(m_.Z, m_.W, G_);
  detail::append_term_scores(m_.pairs, P_, G_);
  cross_products();
}

double InteractionAls::residual_ss() {
  double total = 0.0;
  if (s_.literal) {
    runtime::matmul(G_, m_.A, resid_);
    for (int32_t t = 0; t < M_; ++t) {
      double ss = 0.0;
      for (int32_t i = 0; i < N_; ++i) {
        const double e = psi(i, t) - at(resid_, i, t);
        ss += e * e;
      }
      total += ss;
    }
    return total;
  }
  // |psi - Gamma a|^2 = psi'psi - 2 a'Gamma'psi + a'Gamma'Gamma a. Z'Gamma
  // is the last refresh's and A the weight step's, which tested them.
  residual_structure_ = gtg_finite_ && ztg_finite_ && a_finite_;
  for (int32_t t = 0; t < M_; ++t) total += column_residual_ss(t);
  return total;
}

void InteractionAls::residual_terms() {
  // With every product and coefficient finite, the entries of A outside
  // its structure (fixed at 0, or -0 after a sign change) add only signed
  // zeros to sums from +0.0: each column's sums run over its structure
  // alone, with the bits of the sums over every row.
  residual_structure_ = products_finite(gtg_->data, int64_t(Q_) * Q_) &&
                        products_finite(ztg_->data, int64_t(J_) * Q_) &&
                        products_finite(m_.A->data, runtime::element_count(m_.A));
}

void InteractionAls::a_structure() {
  // Free, or fixed at a value other than 0: no step writes the others but
  // the sign fixing, which leaves a zero a zero. By column the structure
  // and its fixed entries, in row order; the kind of each entry (0 outside,
  // 1 free, 2 fixed) for the rows.
  structure_rows_.clear();
  structure_starts_.assign(1, 0);
  fixed_nonzeros_.clear();
  fixed_nonzero_starts_.assign(1, 0);
  entry_kinds_.resize(size_t(Q_) * M_);
  all_rows_.resize(size_t(Q_));
  for (int32_t q = 0; q < Q_; ++q) all_rows_[size_t(q)] = q;
  const double* pattern = m_.pattern->data;
  const double* A = m_.A->data;
  const int64_t ldp = rows(m_.pattern), lda = rows(m_.A);
  for (int32_t t = 0; t < M_; ++t) {
    for (int32_t q = 0; q < Q_; ++q) {
      const bool free = parameter_is_free(pattern[q + t * ldp]);
      const bool fixed = !free && A[q + t * lda] != 0.0;
      entry_kinds_[size_t(q) + size_t(t) * Q_] = free ? 1 : fixed ? 2 : 0;
      if (free || fixed) structure_rows_.push_back(q);
      if (fixed) fixed_nonzeros_.push_back(q);
    }
    structure_starts_.push_back(int32_t(structure_rows_.size()));
    fixed_nonzero_starts_.push_back(int32_t(fixed_nonzeros_.size()));
  }
  // By row of A, the structure (and the diagonal of the paths, where d_r
  // holds its 1) in column order.
  row_candidates_.clear();
  row_candidate_starts_.assign(1, 0);
  for (int32_t q = 0; q < Q_; ++q) {
    for (int32_t t = 0; t < M_; ++t)
      if (t == J_ + q || entry_kinds_[size_t(q) + size_t(t) * Q_] != 0) row_candidates_.push_back(t);
    row_candidate_starts_.push_back(int32_t(row_candidates_.size()));
  }
}

double InteractionAls::column_residual_ss(int32_t t) const {
  const double pp = t < J_ ? at(ztz_, t, t) : at(gtg_, t - J_, t - J_);
  double cross = 0.0, quad = 0.0;
  const int32_t* rows_t =
      residual_structure_ ? structure_rows_.data() + structure_starts_[size_t(t)] : all_rows_.data();
  const int32_t count =
      residual_structure_ ? structure_starts_[size_t(t) + 1] - structure_starts_[size_t(t)] : Q_;
  const double* a_t = m_.A->data + int64_t(t) * rows(m_.A);
  for (int32_t e = 0; e < count; ++e) {
    const int32_t q = rows_t[e];
    const double a = a_t[q];
    const double gp = t < J_ ? at(ztg_, t, q) : at(gtg_, q, t - J_);
    cross += a * gp;
    double ga = 0.0;
    for (int32_t f = 0; f < count; ++f) ga += at(gtg_, q, rows_t[f]) * a_t[rows_t[f]];
    quad += a * ga;
  }
  return (pp - 2.0 * cross) + quad;
}

bool InteractionAls::fix_signs() {
  runtime::resize_1d(signs_.get(), Q_);
  for (int32_t q = 0; q < Q_; ++q) signs_->data[q] = 1.0;
  // Each component with an indicator of Z, and F'Z(:, l) of its own.
  constexpr int32_t kTogether = 4;
  int32_t listed[kTogether];
  const double* f[kTogether];
  const double* z[kTogether];
  int32_t count = 0;
  auto sign_listed = [&]() {
    double v[kTogether];
    if (!rows_absent_) detail::paired_sums(f, z, count, N_, w_, v);
    for (int32_t c = 0; c < count; ++c) {
      const int32_t p = listed[c];
      // Without rows: F'Z(:, l) = (Z'Z W)(l, p), of the last refresh's W.
      if (rows_absent_) v[c] = at(wz_, int32_t(m_.loc_scale->data[p]) - 1, p);
      if (v[c] < 0) signs_->data[p] = -1.0;
    }
    count = 0;
  };
  for (int32_t p = 0; p < P_; ++p) {
    const double code = m_.loc_scale->data[p];
    if (!(code >= 1.0 && code < double(J_) + 1.0)) continue;  // no indicator of Z
    const int32_t l = int32_t(code) - 1;
    listed[count] = p;
    f[count] = G_->data + int64_t(p) * N_;
    z[count] = m_.Z->data + int64_t(l) * N_;
    if (++count == kTogether) sign_listed();
  }
  if (count > 0) sign_listed();
  // A product term changes sign with each of its members, so its paths keep
  // their meaning against the scores formed from the signed components.
  for (int32_t k = 0; k < K_; ++k) {
    const int32_t a = int32_t(m_.pairs->data[k]) - 1, b = int32_t(m_.pairs->data[k + K_]) - 1;
    signs_->data[P_ + k] = signs_->data[a] * signs_->data[b];
  }
  for (int32_t q = 0; q < Q_; ++q) {
    const double sq = signs_->data[q];
    for (int32_t t = 0; t < J_; ++t) at(m_.A, q, t) *= sq;
    for (int32_t c = 0; c < Q_; ++c) at(m_.A, q, J_ + c) *= sq * signs_->data[c];
  }
  bool flipped = false;
  for (int32_t p = 0; p < P_; ++p) {
    const double sp = signs_->data[p];
    if (sp > 0) continue;
    flipped = true;
    for (int32_t j = 0; j < J_; ++j) at(m_.W, j, p) = -at(m_.W, j, p);
    if (!rows_absent_)
      for (int32_t i = 0; i < N_; ++i) at(G_, i, p) = -at(G_, i, p);
  }
  return flipped;
}

void InteractionAls::keep_score_moments() {
  score_moments_ = false;
  if (s_.literal || s_.impute || !z_finite_) return;
  for (int32_t q = 0; q < Q_; ++q)
    if (!std::isfinite(at(gtg_, q, q))) return;
  // Gamma'Gamma of the last refresh, which fix_signs turned with the
  // columns: a column's sign flips each of its cross-products exactly.
  runtime::resize_2d(score_cross_.get(), Q_, Q_);
  for (int32_t c = 0; c < Q_; ++c)
    for (int32_t r = 0; r < Q_; ++r) {
      const double s = s_.fix_signs ? signs_->data[r] * signs_->data[c] : 1.0;
      at(score_cross_, r, c) = s * at(gtg_, r, c);
    }
  // The components' means (1'Z / N) W, summed only when asked for; the
  // terms are centred as they are formed.
  runtime::resize_1d(score_means_.get(), Q_);
  for (int32_t q = 0; q < Q_; ++q) score_means_->data[q] = 0.0;
  score_moments_ = true;
}

bool InteractionAls::score_correlations(DynArrayF64* out, bool centred_data) {
  if (!score_moments_) return false;
  if (!centred_data) {
    for (int32_t q = 0; q < Q_; ++q) score_means_->data[q] = 0.0;
    for (int32_t j = 0; j < J_; ++j) {
      const double* z = m_.Z->data + int64_t(j) * N_;
      double sum = 0.0;
      if (w_ != nullptr)
        for (int32_t i = 0; i < N_; ++i) sum += z[i] * w_[i];
      else
        for (int32_t i = 0; i < N_; ++i) sum += z[i];
      const double mean = sum / n_;
      for (int32_t p = 0; p < P_; ++p) score_means_->data[p] += mean * at(m_.W, j, p);
    }
  }
  runtime::correlations_from_cross_products(score_cross_.get(),
                                            centred_data ? nullptr : score_means_->data, int64_t(n_), out);
  return true;
}

void InteractionAls::final_residual_ss() {
  runtime::resize_1d(col_.get(), M_);
  // From the cross-products of the last refresh, which the closing loading
  // step leaves current, when every column is finite (a NaN or an infinity
  // in a column makes its sum of squares one too): no pass over the rows.
  bool scores_finite = true;
  for (int32_t q = 0; q < Q_; ++q) scores_finite = scores_finite && std::isfinite(at(gtg_, q, q));
  if (!s_.literal && !s_.impute && z_finite_ && scores_finite) {
    residual_terms();
    for (int32_t t = 0; t < M_; ++t) col_->data[t] = column_residual_ss(t);
    return;
  }
  std::vector<const double*>& psi_columns = psi_columns_;
  psi_columns.clear();
  for (int32_t t = 0; t < M_; ++t)
    psi_columns.push_back(t < J_ ? m_.Z->data + int64_t(t) * N_ : G_->data + int64_t(t - J_) * N_);
  const bool finite = z_finite_ ? basic::columns_finite(psi_columns.data() + J_, Q_, N_)
                                : basic::columns_finite(psi_columns.data(), M_, N_);
  if (finite && w_ == nullptr) {
    // Psi I - Gamma A a chunk of rows at a time: no N x M residual is kept.
    runtime::resize_2d(identity_.get(), M_, M_);
    for (int64_t e = 0; e < int64_t(M_) * M_; ++e) identity_->data[e] = 0.0;
    for (int32_t t = 0; t < M_; ++t) at(identity_, t, t) = 1.0;
    const double* const* scores = psi_columns.data() + J_;
    basic::mg_squared_errors(psi_columns.data(), identity_, scores, m_.A, N_, M_, col_->data);
    return;
  }
  runtime::matmul(G_, m_.A, resid_);
  for (int32_t t = 0; t < M_; ++t) {
    double ss = 0.0;
    for (int32_t i = 0; i < N_; ++i) {
      const double e = psi(i, t) - at(resid_, i, t);
      ss += w_ != nullptr ? (e * e) * w_[i] : e * e;
    }
    col_->data[t] = ss;
  }
}

void InteractionAls::closing(const LintResult& out) {
  // Without rows the last refresh left the cross-products of these weights.
  if (scores_on_demand() && !rows_absent_) refresh_rows();
  if (!s_.closing_pass) return;
  update_loadings();
  merge_equalities();
  // The residual of the final state, before any sign changes.
  final_residual_ss();
  const bool flipped = s_.fix_signs && fix_signs();
  keep_score_moments();
  // The terms read the (signed) component columns in place, and their
  // variances the term columns of the scores. The last refresh formed them
  // from these very columns unless a sign changed since.
  if (flipped) detail::append_term_scores(m_.pairs, P_, G_, w_, n_);
  int32_t term_size[2] = {N_, K_};
  DynArrayF64 term_columns;
  term_columns.data = G_->data + int64_t(N_) * P_;
  term_columns.size = term_size;
  term_columns.num_dimensions = 2;
  term_columns.allocated_size = int32_t(int64_t(N_) * K_);
  if (w_ != nullptr) weighted_variances(term_columns.data, N_, K_, w_, n_, sd_);
  else runtime::column_var_pop(&term_columns, sd_);
  runtime::resize_2d(out.residual_share, 1, M_);
  double f = 0.0;
  for (int32_t t = 0; t < M_; ++t) {
    double share = col_->data[t] / n_;
    if (t >= J_ + P_) share = share / sd_->data[t - J_ - P_];
    out.residual_share->data[t] = share;
    f += share;
  }
  *out.criterion = f;
}

void InteractionAls::run(const LintModel& model, const LintStop& stop, const LintSteps& steps,
                         const LintResult& result) {
  m_ = model;
  s_ = steps;
  G_ = result.scores;
  scores_match_ = false;
  score_moments_ = false;
  terms_uncentred_ = false;
  prepare();
  if (s_.start_scores) start_scores();
  cross_products();
  double iterations = 0.0, improvement = basic::als::kStartImprovement;
  double previous = basic::als::kStartPrevious;
  while (runtime::keep_iterating_unless_stopped(iterations, stop.itmax, improvement, stop.ceps)) {
    iterations += 1.0;
    penalised_ = false;
    const double penalty = update_loadings();
    merge_equalities();
    update_weights();
    scores_match_ = false;
    if (s_.impute) impute();
    refresh();
    const double f = residual_ss() + (penalised_ ? m_.lambda * penalty : 0.0);
    *result.criterion = f;
    improvement = previous - f;
    previous = f;
  }
  *result.iterations = iterations;
  *result.improvement = improvement;
  closing(result);
}

}  // namespace velmora::interaction
