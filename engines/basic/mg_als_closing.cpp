// The criterion of a pass and the closing pass with the sign fixing.
#include "mg_als_stacked_state.h"

#include <velmora/runtime/products.h>

#include "mg_product_nonzero.h"

namespace velmora::basic::als {

using runtime::matmul;

void StackedAls::residuals() {
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    copy_block(m_.A, g * P_, 0, P_, JP_, ag_);
    // The group's loadings and paths are mostly zeros.
    matmul_nonzero_terms(G.F, ag_, work_a_);
    runtime::resize_2d(G.E.get(), G.n, JP_);
    difference_column(G.Psi->data, work_a_->data, int64_t(G.n) * JP_, G.E->data);
  }
}

double StackedAls::criterion() {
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
  if (r_.penalty == Penalty::none) return f;
  return ((m_.lambda_W * pen_W_ + f) + m_.lambda_C * pen_C_) + m_.lambda_B * pen_B_;
}

void StackedAls::finish(const StackedResult& out) {
  settle_quantified_scores();
  update_loadings();
  merge_equalities();
  residuals();
  fill(out.residual_ss, C_, JP_, 0.0);
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    fix_signs(g);
    for (int32_t k = 0; k < JP_; ++k) {
      double column = 0.0;
      for (int32_t i = 0; i < G.n; ++i) column += at(G.E, i, k) * at(G.E, i, k);
      at(out.residual_ss, g, k) = column;
    }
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

void StackedAls::fix_signs(int32_t g) {
  if (m_.level2 != nullptr) return fix_two_level_signs(g);
  Group& G = g_[size_t(g)];
  const int64_t entries = m_.loc_scale != nullptr ? runtime::element_count(m_.loc_scale) : 0;
  for (int32_t q = 0; q < P_ && q < entries; ++q) {
    const int32_t k = whole(m_.loc_scale->data[q]);
    if (k < 1 || k > J_) continue;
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
