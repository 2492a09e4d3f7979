// The lasso weight step. Group g's weight column of component q reads only
// the group's own blocks of W, V, A and L, and writes only its own column of
// them, so each component's regressions of the several groups are formed one
// group after another and then solved together, side by side. Every value
// is the one that the groups taken one after the other would give.
//
// Each component's free columns are kept in a record of their own, copied
// once a call while the rows stay as they are, and handed to the solver
// unchanged after the first pass.
#include "mg_als_stacked_state.h"

#include <algorithm>

#include <velmora/runtime/stats/lasso.h>

#include "mg_product_nonzero.h"

namespace velmora::basic::als {

void StackedAls::update_lasso_weights() {
  {
    const double* loadings = m_.A->data;
    loadings_finite_ = columns_finite(&loadings, 1, runtime::element_count(m_.A));
  }
  const size_t groups = size_t(std::max(C_, 0));
  if (lasso_local_.size() < groups) lasso_local_.resize(groups);
  const size_t slots = groups * size_t(std::max(P_, 0));
  if (lasso_group_x_.size() < slots) lasso_group_x_.resize(slots);
  if (lasso_x_current_.size() != slots) lasso_x_current_.assign(slots, 0);
  if (lasso_group_y_.size() < groups) lasso_group_y_.resize(groups);
  while (lasso_group_b_.size() < groups) lasso_group_b_.emplace_back(1);
  const size_t cells = groups * size_t(std::max(P_, 0));
  lasso_pen_.assign(cells, 0.0);
  lasso_pen_added_.assign(cells, 0);
  // Whether each group's weight columns of W and V are finite, kept through
  // its components as each column is written. While the rows stay as they
  // are nothing but this step writes W and V, so the flags the last pass
  // left hold for this one: a 1 still means every cell is finite, and a 0
  // only takes the full sums, which give the same values on finite weights.
  if (!rows_fixed_ || !lasso_finite_carried_ || lasso_group_finite_.size() != groups) {
    lasso_group_finite_.resize(groups);
    for (int32_t g = 0; g < C_; ++g) lasso_group_finite_[size_t(g)] = group_weights_finite(g) ? 1 : 0;
  }
  lasso_finite_carried_ = rows_fixed_;

  for (int32_t q = 0; q < P_; ++q) {
    lasso_problems_.clear();
    lasso_problem_group_.clear();
    for (int32_t g = 0; g < C_; ++g) {
      std::vector<int32_t>& local = lasso_local_[size_t(g)];
      free_weights_of(g, q, local);
      if (local.empty()) continue;  // nothing free: the column keeps its values
      const Group& G = g_[size_t(g)];
      const double s = component_row(g, q, local);
      const size_t slot = size_t(g) * size_t(P_) + size_t(q);
      DynArrayF64* x = lasso_group_x_[slot].get();
      DynArrayF64* y = lasso_group_y_[size_t(g)].get();
      // While the rows stay as they are, the component's free columns copied
      // in an earlier pass of the call are still its columns.
      const bool unchanged = rows_fixed_ && lasso_x_current_[slot] != 0;
      if (!unchanged) {
        copy_columns(G.Y, local, x);
        lasso_x_current_[slot] = rows_fixed_ ? 1 : 0;
      }
      finite_weights_group_ = lasso_group_finite_[size_t(g)] != 0 ? g : -1;
      lasso_target(g, q, G, s, y);
      lasso_problems_.push_back({y, x, m_.lambda_W, lasso_group_b_[size_t(g)].get(), false, unchanged});
      lasso_problem_group_.push_back(g);
    }
    runtime::solve_lassos(lasso_problems_.data(), int32_t(lasso_problems_.size()), &lasso_);

    for (size_t i = 0; i < lasso_problems_.size(); ++i) {
      const int32_t g = lasso_problem_group_[i];
      const std::vector<int32_t>& local = lasso_local_[size_t(g)];
      const int32_t c = g * P_ + q, k = int32_t(local.size());
      DynArrayF64* u = lasso_problems_[i].b;
      const size_t slot = size_t(g) * size_t(P_) + size_t(q);
      lasso_pen_added_[slot] = 1;
      bool all_zero = true;
      for (int32_t e = 0; e < k; ++e) all_zero = all_zero && u->data[e] == 0.0;
      if (all_zero) {
        // A score of length 0 cannot be rescaled: the component keeps the
        // weights it had, and they stay in the penalty.
        runtime::resize_2d(work_a_.get(), k, 1);
        for (int32_t e = 0; e < k; ++e) work_a_->data[e] = at(m_.W, g * J_ + local[size_t(e)], c);
        lasso_pen_[slot] = penalty_sum(work_a_->data, k);
        continue;
      }
      if (!write_scaled_weights(g, q, local, lasso_problems_[i].X, u)) lasso_group_finite_[size_t(g)] = 0;
      lasso_pen_[slot] = penalty_sum(u->data, k);
    }
  }
  // The penalty in the order of the groups, then of their components.
  for (size_t slot = 0; slot < cells; ++slot)
    if (lasso_pen_added_[slot] != 0) pen_W_ = pen_W_ + lasso_pen_[slot];
  finite_weights_group_ = -1;
}

}  // namespace velmora::basic::als
