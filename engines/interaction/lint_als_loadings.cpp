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
    const int32_t first = loading_starts_[size_t(t)], q = loading_starts_[size_t(t) + 1] - first;
    if (q == 0) continue;
    const int32_t* free_rows = loading_rows_.data() + first;
    const bool path = t >= J_ && m_.penalty != PathPenalty::none;
    const bool lasso = path && m_.penalty == PathPenalty::lasso;
    const bool ridge = path && m_.penalty == PathPenalty::ridge;
    const double* coef = nullptr;
    if (lasso || s_.literal) {
      S.assign(free_rows, free_rows + q);
      runtime::resize_1d(afix_.get(), Q_);
      for (int32_t r = 0; r < Q_; ++r) afix_->data[r] = at(m_.A, r, t);
      for (int32_t r : S) afix_->data[r] = 0.0;
      runtime::matvec(G_, afix_, fit_);
      runtime::resize_2d(y_.get(), N_, 1);
      for (int32_t i = 0; i < N_; ++i) y_->data[i] = psi(i, t) - fit_->data[i];
      copy_columns(G_, S, x_);
      if (lasso) {
        runtime::solve_lasso(y_, x_, m_.lambda, coef_, &lasso_work_);
      } else {
        runtime::matmul_tn(x_, x_, system_);
        runtime::matmul_tn(x_, y_, coef_);
        runtime::resize_1d(coef_.get(), q);
        if (ridge)
          for (int32_t a = 0; a < q; ++a) at(system_, a, a) += m_.lambda;
        runtime::solve_left(system_, coef_, lu_, pivots_);
      }
      coef = coef_->data;
    } else {
      // The normal equations from the cross-products of the last refresh,
      // solved where they lie: solve_left's arithmetic, without its records.
      double* const afix = loading_fix_.data();
      double* const system = loading_system_.data();
      double* const rhs = loading_coef_.data();
      // With Gamma'Gamma finite the free rows and the zeros outside A's
      // structure add only signed zeros to a sum from +0.0: the fixed part
      // runs over column t's fixed nonzero entries alone, listed once a run.
      const int32_t* fixed_rows = all_rows_.data();
      int32_t n_fixed = Q_;
      if (gtg_finite_) {
        fixed_rows = fixed_nonzeros_.data() + fixed_nonzero_starts_[size_t(t)];
        n_fixed = fixed_nonzero_starts_[size_t(t) + 1] - fixed_nonzero_starts_[size_t(t)];
      }
      for (int32_t e = 0; e < n_fixed; ++e) afix[fixed_rows[e]] = at(m_.A, fixed_rows[e], t);
      if (!gtg_finite_)
        for (int32_t a = 0; a < q; ++a) afix[free_rows[a]] = 0.0;
      for (int32_t a = 0; a < q; ++a) {
        const int32_t ra = free_rows[a];
        for (int32_t b = 0; b < q; ++b) system[a + int64_t(b) * q] = at(gtg_, ra, free_rows[b]);
        double fixed = 0.0;
        for (int32_t e = 0; e < n_fixed; ++e) fixed += at(gtg_, ra, fixed_rows[e]) * afix[fixed_rows[e]];
        const double gp = t < J_ ? at(ztg_, t, ra) : at(gtg_, ra, t - J_);
        rhs[a] = gp - fixed;
      }
      if (ridge)
        for (int32_t a = 0; a < q; ++a) system[a + int64_t(a) * q] += m_.lambda;
      runtime::solve_left_in_place(q, system, q, loading_pivots_.data(), rhs);
      coef = rhs;
    }
    if (path) {
      double sum = 0.0;
      for (int32_t a = 0; a < q; ++a) sum += lasso ? std::fabs(coef[a]) : coef[a] * coef[a];
      penalty += sum;
      penalised_ = true;
    }
    for (int32_t a = 0; a < q; ++a) at(m_.A, free_rows[a], t) = coef[a];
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
