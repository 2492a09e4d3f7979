// What follows the weight step: least-squares imputation with rescaling, or
// optimal scaling; both end with new scores and a new Psi.
#include "mg_als_stacked_state.h"

#include <cmath>

#include <velmora/runtime/linalg/products.h>

#include "mg_quantify_nonmetric.h"

namespace velmora::basic::als {

using runtime::matmul;

void StackedAls::model_matrix_of(int32_t g, DynArrayF64* out) {
  copy_block(m_.V, g * J_, g * JP_, J_, JP_, vg_);
  matmul(vg_, g_[size_t(g)].L, x1_);
  weights_of(g, wg_);
  copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
  matmul(wg_, ag_, x2_);
  runtime::resize_2d(out, J_, JP_);
  const int64_t cells = int64_t(J_) * JP_;
  for (int64_t e = 0; e < cells; ++e) out->data[e] = x1_->data[e] - x2_->data[e];
}

bool StackedAls::is_missing(double x) const {
  return std::isnan(m_.missing_value) ? std::isnan(x) : x == m_.missing_value;
}

void StackedAls::impute_cells() {
  std::vector<int32_t>& miss = miss_;
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    model_matrix_of(g, tg_);
    for (int32_t jl = 0; jl < J_; ++jl) {
      const int32_t j = g * J_ + jl;
      miss.clear();
      for (int32_t i = 0; i < G.data.count; ++i)
        if (is_missing(at(m_.Xb, G.data.first + i, j))) miss.push_back(i);
      if (miss.empty()) continue;
      const int32_t mcount = int32_t(miss.size());

      runtime::resize_2d(t_col_.get(), JP_, 1);
      for (int32_t e = 0; e < JP_; ++e) t_col_->data[e] = at(tg_, jl, e);
      const double s = sum_of_squares(t_col_);

      runtime::resize_2d(zm_.get(), mcount, J_);
      for (int32_t c = 0; c < J_; ++c)
        for (int32_t i = 0; i < mcount; ++i) at(zm_, i, c) = at(G.Y, miss[size_t(i)], c);
      // The rows times the identity with a hole are the rows with the
      // column zeroed (on finite data, as in the weight step).
      for (int32_t i = 0; i < mcount; ++i) at(zm_, i, jl) = 0.0;
      matmul(zm_, tg_, x1_);
      const int64_t cells = runtime::element_count(x1_.get());
      for (int64_t e = 0; e < cells; ++e) x1_->data[e] = -x1_->data[e];
      matmul(x1_, t_col_, work_b_);
      for (int32_t i = 0; i < mcount; ++i) at(G.Y, miss[size_t(i)], jl) = work_b_->data[i] / s;

      double ss = 0.0;
      for (int32_t i = 0; i < G.n; ++i) ss += at(G.Y, i, jl) * at(G.Y, i, jl);
      const double length = scale_of(g, ss);
      for (int32_t i = 0; i < G.n; ++i) at(G.Y, i, jl) = at(G.Y, i, jl) / length;
    }
  }
}

void StackedAls::impute_and_rescale() {
  impute_cells();
  rescale_scores();
}

void StackedAls::rescale_scores() {
  if (m_.level2 != nullptr) {
    scale_two_level();
    for (int32_t g = 0; g < C_; ++g) psi_of(g);
    return;
  }
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    weights_of(g, wg_);
    matmul(G.Y, wg_, G.F);
    for (int32_t q = 0; q < P_; ++q) {
      double ss = 0.0;
      for (int32_t i = 0; i < G.n; ++i) ss += at(G.F, i, q) * at(G.F, i, q);
      const double length = scale_of(g, ss);
      for (int32_t i = 0; i < G.n; ++i) at(G.F, i, q) = at(G.F, i, q) / length;
      for (int32_t i = 0; i < J_; ++i) at(wg_, i, q) = at(wg_, i, q) / length;
    }
    put_block(wg_, m_.W, g * J_, g * P_);
    put_block(wg_, m_.V, g * J_, g * JP_ + J_);
    // The penalized fits take their scores from the rescaled weights.
    if (r_.scale == ScoreScale::group_size) matmul(G.Y, wg_, G.F);
    psi_of(g);
  }
}

void StackedAls::quantify_and_rescore() {
  runtime::resize_2d(t_full_.get(), J_ * C_, JP_);
  for (int32_t g = 0; g < C_; ++g) {
    model_matrix_of(g, tg_);
    put_block(tg_, t_full_, g * J_, 0);
  }
  mg_quantify_nonmetric(m_.Z_writable, m_.Xb, t_full_, m_.vartype, tie_sizes_, sort_positions_, J_, C_,
                        m_.group_table, m_.group_table_size, m_.group_sizes);
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    copy_block(m_.Z, G.data.first, g * J_, G.data.count, J_, G.Y);
  }
  rescore();
}

void StackedAls::settle_quantified_scores() {
  // The weights were scaled against the data before the last quantification
  // changed it, so the scores are a little short of unit length; without
  // this the component correlations would not have a diagonal of 1.
  if (r_.after == AfterWeights::quantify) rescale_scores();
}

}  // namespace velmora::basic::als
