// The weight step. Every component is solved from A after the loading step
// and the scores of the last refresh, so the components of one step do not
// see each other's new weights.
//
// With R the score columns that move with the weights w of component p (p
// itself, then each product term holding p) and G = Gamma0 A - Psi0 the part
// of the model they do not touch, the weights solve the stacked system whose
// block i (model column i) is diag(h_i) X, h_i = sum_r d_r(i) g_r, against
// G(:, i); d_r = e_(J+r) - A(r, :)', g_p = 1 and g_r the partner's score.
// Its normal equations are those of diag(sqrt(omega)) X w = rho / sqrt(omega)
// with omega = sum_i h_i.^2 and rho = sum_i h_i .* G(:, i) = sum_r g_r .* G d_r,
// an N x q problem instead of the (N M) x q one.
#include <cmath>
#include <vector>

#include <velmora/runtime/lu.h>
#include <velmora/runtime/products.h>
#include <velmora/runtime/qr.h>

#include "lint_als_core.h"
#include "lint_terms.h"
#include "mg_als_common.h"

namespace velmora::interaction {

using basic::als::at;
using basic::als::copy_columns;
using basic::als::weight_is_free;

void InteractionAls::weight_targets(int32_t p, const std::vector<int32_t>& S,
                                    const std::vector<int32_t>& R) {
  const int32_t nr = int32_t(R.size());
  runtime::resize_2d(d_.get(), M_, nr);
  for (int32_t k = 0; k < nr; ++k) {
    const int32_t r = R[size_t(k)];
    for (int32_t i = 0; i < M_; ++i) at(d_, i, k) = (i == J_ + r ? 1.0 : 0.0) - at(m_.A, r, i);
  }
  runtime::matmul(m_.A, d_, ad_);
  // G d_r = Psi u_r: u_r(i) = -d_r(i) on the indicators, (A d_r)(q) - d_r(J+q)
  // on every score column q outside R, 0 on those in R.
  std::vector<uint8_t>& in_r = in_r_;
  in_r.assign(size_t(Q_), 0);
  for (int32_t r : R) in_r[size_t(r)] = 1;
  runtime::resize_2d(u_.get(), M_, nr);
  for (int32_t k = 0; k < nr; ++k)
    for (int32_t i = 0; i < M_; ++i) {
      const int32_t q = i - J_;
      at(u_, i, k) = i < J_ ? -at(d_, i, k) : in_r[size_t(q)] ? 0.0 : at(ad_, q, k) - at(d_, i, k);
    }
  const int32_t nq = int32_t(S.size());
  if (nr == 1) {
    // X'G d_p from Z'Psi = [Z'Z | Z'Gamma].
    runtime::resize_1d(rhs_.get(), nq);
    for (int32_t a = 0; a < nq; ++a) {
      const int32_t j = S[size_t(a)];
      double s = 0.0;
      for (int32_t i = 0; i < M_; ++i)
        s += (i < J_ ? at(ztz_, j, i) : at(ztg_, j, i - J_)) * at(u_, i, 0);
      rhs_->data[a] = s;
    }
    return;
  }
  runtime::resize_2d(gd_.get(), N_, nr);
  for (int64_t e = 0; e < int64_t(N_) * nr; ++e) gd_->data[e] = 0.0;
  for (int32_t k = 0; k < nr; ++k) {
    double* out = gd_->data + int64_t(k) * N_;
    for (int32_t i = 0; i < M_; ++i) {
      const double c = at(u_, i, k);
      if (c == 0.0) continue;
      const double* column = i < J_ ? m_.Z->data + int64_t(i) * N_ : G_->data + int64_t(i - J_) * N_;
      for (int32_t n = 0; n < N_; ++n) out[n] += column[n] * c;
    }
  }
  (void)p;
}

void InteractionAls::weights_from_rows(int32_t p, const std::vector<int32_t>& S,
                                       const std::vector<int32_t>& R) {
  const int32_t nq = int32_t(S.size()), nr = int32_t(R.size());
  weight_targets(p, S, R);
  if (nr == 1) {
    double dd = 0.0;
    for (int32_t i = 0; i < M_; ++i) dd += at(d_, i, 0) * at(d_, i, 0);
    runtime::resize_2d(system_.get(), nq, nq);
    for (int32_t b = 0; b < nq; ++b)
      for (int32_t a = 0; a < nq; ++a)
        at(system_, a, b) = at(ztz_, S[size_t(a)], S[size_t(b)]) * dd;
    runtime::solve_left(system_, rhs_);
    runtime::resize_2d(wsol_.get(), nq, 1);
    for (int32_t a = 0; a < nq; ++a) wsol_->data[a] = rhs_->data[a];
    return;
  }
  // Row n of the reduced system: h(n) = sum_r d_r g_r(n) over the M model
  // columns gives omega(n) = |h(n)|^2 = g(n)' (D'D) g(n) and
  // rho(n) = sum_r g_r(n) (G d_r)(n).
  runtime::matmul_tn(d_, d_, dsum_);
  std::vector<const double*>& g = partners_;
  g.assign(size_t(nr), nullptr);
  for (int32_t k = 1; k < nr; ++k) {
    const int32_t partner = int32_t(at(m_.incidence, p, R[size_t(k)])) - 1;
    g[size_t(k)] = G_->data + int64_t(partner) * N_;
  }
  runtime::resize_2d(rows_.get(), N_, nq);
  runtime::resize_2d(rows_rhs_.get(), N_, 1);
  int32_t kept = 0;
  for (int32_t n = 0; n < N_; ++n) {
    double omega = 0.0;
    for (int32_t k = 0; k < nr; ++k) {
      const double gk = k == 0 ? 1.0 : g[size_t(k)][n];
      double row = 0.0;
      for (int32_t l = 0; l < nr; ++l) row += at(dsum_, k, l) * (l == 0 ? 1.0 : g[size_t(l)][n]);
      omega += gk * row;
    }
    if (!(omega > 0.0)) continue;  // the row carries no information on w
    double rho = gd_->data[n];
    for (int32_t k = 1; k < nr; ++k) rho += g[size_t(k)][n] * gd_->data[n + int64_t(k) * N_];
    const double root = std::sqrt(omega);
    for (int32_t a = 0; a < nq; ++a)
      rows_->data[kept + int64_t(a) * N_] = root * at(m_.Z, n, S[size_t(a)]);
    rows_rhs_->data[kept] = rho / root;
    ++kept;
  }
  if (kept < N_) {
    // Close the gaps left by dropped rows: copy_block keeps the kept rows.
    basic::als::copy_block(rows_, 0, 0, kept, nq, x_);
    basic::als::copy_block(rows_rhs_, 0, 0, kept, 1, y_);
    runtime::least_squares_qr(x_, y_, wsol_);
  } else {
    runtime::least_squares_qr(rows_, rows_rhs_, wsol_);
  }
}

void InteractionAls::weights_kronecker(int32_t p, const std::vector<int32_t>& S,
                                       const std::vector<int32_t>& R) {
  const int32_t nq = int32_t(S.size()), nr = int32_t(R.size());
  // G = Gamma0 A - Psi0, literally.
  basic::als::copy_matrix(G_, h_);
  for (int32_t r : R)
    for (int32_t n = 0; n < N_; ++n) at(h_, n, r) = 0.0;
  runtime::matmul(h_, m_.A, resid_);
  for (int32_t i = 0; i < M_; ++i) {
    const bool zeroed = i >= J_ && at(m_.incidence, p, i - J_) != 0.0;
    for (int32_t n = 0; n < N_; ++n) at(resid_, n, i) -= zeroed ? 0.0 : psi(n, i);
  }
  runtime::resize_2d(d_.get(), M_, nr);
  for (int32_t k = 0; k < nr; ++k)
    for (int32_t i = 0; i < M_; ++i)
      at(d_, i, k) = (i == J_ + R[size_t(k)] ? 1.0 : 0.0) - at(m_.A, R[size_t(k)], i);
  copy_columns(m_.Z, S, x_);
  if (nr == 1) {
    double dd = 0.0;
    for (int32_t i = 0; i < M_; ++i) dd += at(d_, i, 0) * at(d_, i, 0);
    runtime::matmul_tn(x_, x_, system_);
    for (int64_t e = 0; e < int64_t(nq) * nq; ++e) system_->data[e] *= dd;
    basic::als::copy_columns(d_, {0}, col_);
    runtime::matvec(resid_, col_, fit_);
    runtime::matmul_tn(x_, fit_, rhs_);
    runtime::resize_1d(rhs_.get(), nq);
    runtime::solve_left(system_, rhs_);
    runtime::resize_2d(wsol_.get(), nq, 1);
    for (int32_t a = 0; a < nq; ++a) wsol_->data[a] = rhs_->data[a];
    return;
  }
  for (int32_t k = 0; k < nr; ++k) {
    basic::als::copy_matrix(x_, y_);
    if (k > 0) {
      const int32_t partner = int32_t(at(m_.incidence, p, R[size_t(k)])) - 1;
      for (int32_t a = 0; a < nq; ++a)
        for (int32_t n = 0; n < N_; ++n) at(y_, n, a) *= at(G_, n, partner);
    }
    basic::als::copy_columns(d_, {k}, col_);
    runtime::resize_1d(col_.get(), M_);
    lint_kron_vector_matrix(col_, y_, kron_);
    if (k == 0) {
      basic::als::copy_matrix(kron_, dsum_);
    } else {
      for (int64_t e = 0; e < runtime::element_count(kron_.get()); ++e)
        dsum_->data[e] += kron_->data[e];
    }
  }
  runtime::resize_2d(gvec_.get(), int64_t(N_) * M_, 1);
  for (int64_t e = 0; e < int64_t(N_) * M_; ++e) gvec_->data[e] = resid_->data[e];
  runtime::least_squares_qr(dsum_, gvec_, wsol_);
}

void InteractionAls::update_weights() {
  std::vector<int32_t>& S = weight_rows_;
  std::vector<int32_t>& R = moving_columns_;
  for (int32_t p = 0; p < P_; ++p) {
    S.clear();
    for (int32_t j = 0; j < J_; ++j)
      if (weight_is_free(at(m_.weight_pattern, j, p))) S.push_back(j);
    if (S.empty()) continue;  // nothing free: the column keeps its values
    R.clear();
    for (int32_t r = 0; r < Q_; ++r)
      if (at(m_.incidence, p, r) != 0.0) R.push_back(r);
    if (s_.literal) weights_kronecker(p, S, R);
    else weights_from_rows(p, S, R);
    const int32_t nq = int32_t(S.size());
    double ff = 0.0;
    if (s_.literal) {
      copy_columns(m_.Z, S, x_);
      runtime::matvec(x_, wsol_, fit_);
      for (int32_t n = 0; n < N_; ++n) ff += fit_->data[n] * fit_->data[n];
    } else {
      // |X w|^2 = w'(Z'Z)(S, S) w.
      for (int32_t a = 0; a < nq; ++a) {
        double row = 0.0;
        for (int32_t b = 0; b < nq; ++b)
          row += at(ztz_, S[size_t(a)], S[size_t(b)]) * wsol_->data[b];
        ff += wsol_->data[a] * row;
      }
    }
    const double s = std::sqrt(ff / double(N_));
    for (int32_t a = 0; a < nq; ++a) {
      const double w = wsol_->data[a] / s;
      at(m_.W, S[size_t(a)], p) = w;
      at(m_.V, S[size_t(a)], J_ + p) = w;
    }
  }
}

}  // namespace velmora::interaction
