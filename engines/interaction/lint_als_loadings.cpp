// The loading-and-path step of the interaction iterations and the equality
// merge. Column t of A solves its free rows S against
// y = Psi(:, t) - Gamma a_fix with X = Gamma(:, S); the normal equations come
// from the cross-products of the last refresh, the lasso from the rows.
#include <cmath>
#include <vector>

#include <velmora/runtime/stats/lasso.h>
#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/products.h>

#include "lint_als_core.h"
#include "mg_als_common.h"

namespace velmora::interaction {

using basic::als::at;
using basic::als::copy_columns;
using basic::als::parameter_is_free;
using runtime::cols;
using runtime::rows;

double InteractionAls::update_loadings() {
  double penalty = 0.0;
  std::vector<int32_t>& S = free_rows_;
  for (int32_t t = 0; t < M_; ++t) {
    S.clear();
    for (int32_t r = 0; r < Q_; ++r)
      if (parameter_is_free(at(m_.pattern, r, t))) S.push_back(r);
    if (S.empty()) continue;
    const int32_t q = int32_t(S.size());
    const bool path = t >= J_ && m_.penalty != PathPenalty::none;
    const bool lasso = path && m_.penalty == PathPenalty::lasso;
    const bool ridge = path && m_.penalty == PathPenalty::ridge;
    runtime::resize_1d(afix_.get(), Q_);
    for (int32_t r = 0; r < Q_; ++r) afix_->data[r] = at(m_.A, r, t);
    for (int32_t r : S) afix_->data[r] = 0.0;

    if (lasso || s_.literal) {
      runtime::matvec(G_, afix_, fit_);
      runtime::resize_2d(y_.get(), N_, 1);
      for (int32_t i = 0; i < N_; ++i) y_->data[i] = psi(i, t) - fit_->data[i];
      copy_columns(G_, S, x_);
    }
    if (lasso) {
      runtime::solve_lasso(y_, x_, m_.lambda, coef_, &lasso_work_);
    } else {
      if (s_.literal) {
        runtime::matmul_tn(x_, x_, system_);
        runtime::matmul_tn(x_, y_, coef_);
        runtime::resize_1d(coef_.get(), q);
      } else {
        runtime::resize_2d(system_.get(), q, q);
        runtime::resize_1d(coef_.get(), q);
        for (int32_t a = 0; a < q; ++a) {
          const int32_t ra = S[size_t(a)];
          for (int32_t b = 0; b < q; ++b) at(system_, a, b) = at(gtg_, ra, S[size_t(b)]);
          double fixed = 0.0;
          for (int32_t r = 0; r < Q_; ++r) fixed += at(gtg_, ra, r) * afix_->data[r];
          const double gp = t < J_ ? at(ztg_, t, ra) : at(gtg_, ra, t - J_);
          coef_->data[a] = gp - fixed;
        }
      }
      if (ridge)
        for (int32_t a = 0; a < q; ++a) at(system_, a, a) += m_.lambda;
      runtime::solve_left(system_, coef_, lu_, pivots_);
    }
    if (path) {
      double sum = 0.0;
      for (int32_t a = 0; a < q; ++a)
        sum += lasso ? std::fabs(coef_->data[a]) : coef_->data[a] * coef_->data[a];
      penalty += sum;
      penalised_ = true;
    }
    for (int32_t a = 0; a < q; ++a) at(m_.A, S[size_t(a)], t) = coef_->data[a];
  }
  return penalty;
}

void InteractionAls::merge_equalities() {
  const int32_t n = int32_t(free_list_.size());
  if (n == 0 || rows(m_.equality) != n || cols(m_.equality) != n) return;
  runtime::resize_1d(gather_.get(), n);
  for (int32_t i = 0; i < n; ++i) gather_->data[i] = m_.A->data[free_list_[size_t(i)]];
  runtime::matvec(m_.equality, gather_, merged_);
  for (int32_t i = 0; i < n; ++i) m_.A->data[free_list_[size_t(i)]] = merged_->data[i];
}

}  // namespace velmora::interaction
