// Set-up of a stacked ALS call: the rows each group iterates on, the
// unit-length start scores, and the sort tables of the ordinal quantification.
#include "mg_als_stacked_state.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <velmora/runtime/linalg/block_products.h>
#include <velmora/runtime/linalg/cholesky.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/arrays/builders.h>

#include "mg_als_sorting.h"
#include "mg_product_nonzero.h"

namespace velmora::basic::als {

using runtime::cols;
using runtime::matmul;
using runtime::matmul_tn;
using runtime::rows;

void StackedAls::prepare_rows() {
  const DynArrayF64* pattern = m_.parameter_pattern;
  const int64_t cells = runtime::element_count(pattern);
  free_list_.clear();
  for (int64_t k = 0; k < cells; ++k)
    if (parameter_is_free(pattern->data[k])) free_list_.push_back(int32_t(k));

  g_.resize(size_t(C_));
  int32_t next = 0;
  const bool handed = handed_in_products();
  if (keep_ != nullptr) keep_->handed_in = false;
  if (keep_ != nullptr && !handed) {
    keep_->filled = false;
    keep_->whole_product = false;
    runtime::resize_2d(keep_->blocks.get(), int64_t(J_) * C_, J_);
    keep_->first.assign(size_t(C_), 0);
    keep_->count.assign(size_t(C_), 0);
  }
  // The groups' L_g stay as the last call copied them from the same record.
  layout_reused_ = setup_promised() && layout_seen_record_ == m_.L && layout_seen_groups_ == C_;
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    G.data = m_.groups[size_t(g)];
    if (handed) G.data = {keep_->first[size_t(g)], keep_->count[size_t(g)]};
    // A block that is the whole of Z (one group) is not copied unless
    // the group has to keep its rows.
    const bool whole_data = !handed && G.data.first == 0 && G.data.count == rows(m_.Z) && C_ == 1 &&
                            cols(m_.Z) == J_;
    if (r_.rows == DataRows::full) copy_block(m_.Z, G.data.first, g * J_, G.data.count, J_, G.Y);
    if (r_.rows == DataRows::cholesky_reduced) {
      // The group's cross-products are summed where its rows lie (the
      // values of the copied block); a group keeps its rows only when they
      // do not factorise.
      if (handed) copy_block(keep_->blocks, g * J_, 0, J_, J_, work_a_);
      else if (whole_data) matmul_tn(m_.Z, m_.Z, work_a_);
      else runtime::column_block_cross_products(m_.Z, G.data.first, G.data.count, int64_t(g) * J_, J_, work_a_);
      if (keep_ != nullptr && !handed) {
        keep_->whole_product = whole_data;
        put_block(work_a_, keep_->blocks, g * J_, 0);
        keep_->first[size_t(g)] = G.data.first;
        keep_->count[size_t(g)] = G.data.count;
      }
      G.S_held = r_.weights_from_cross_products;
      if (G.S_held) copy_matrix(work_a_, G.S);
      if (runtime::cholesky_upper(work_a_) == 0) {
        // The factor becomes the group's rows; its old block serves as
        // the next group's working record.
        std::swap(work_a_, G.Y);
        const double* factor = G.Y->data;
        G.upper = runtime::columns_finite(&factor, 1, runtime::element_count(G.Y.get()));
      } else {
        G.upper = false;
        // A group that keeps its rows takes its weights from them.
        G.S_held = false;
        if (whole_data) copy_matrix(m_.Z, G.Y);
        else if (G.data.first + G.data.count <= rows(m_.Z)) copy_block(m_.Z, G.data.first, g * J_, G.data.count, J_, G.Y);
        else runtime::resize_zeroed(G.Y.get(), J_, J_);  // handed-in products that failed after all: no rows to keep
      }
      G.first = next;
      G.n = rows(G.Y.get());
      next += G.n;
    } else {
      G.S_held = false;
      G.upper = false;
      G.first = G.data.first;
      G.n = G.data.count;
    }
    if (!layout_reused_) copy_block(m_.L, g * JP_, 0, JP_, JP_, G.L);
  }
  layout_seen_record_ = m_.L;
  layout_seen_groups_ = C_;
  total_rows_ = r_.rows == DataRows::cholesky_reduced ? next : rows(m_.Z);
  if (keep_ != nullptr) keep_->filled = r_.rows == DataRows::cholesky_reduced;
}

bool StackedAls::handed_in_products() const {
  if (keep_ == nullptr || !keep_->handed_in || r_.rows != DataRows::cholesky_reduced) return false;
  return rows(keep_->blocks.get()) == int64_t(J_) * C_ && cols(keep_->blocks.get()) == J_ &&
         keep_->first.size() == size_t(C_) && keep_->count.size() == size_t(C_);
}

void StackedAls::take_ready_rows(const ReadyRows& ready) {
  const DynArrayF64* pattern = m_.parameter_pattern;
  const int64_t cells = runtime::element_count(pattern);
  free_list_.clear();
  for (int64_t k = 0; k < cells; ++k)
    if (parameter_is_free(pattern->data[k])) free_list_.push_back(int32_t(k));
  g_.resize(size_t(C_));
  total_rows_ = rows(ready.Y);
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    G.first = ready.first[g];
    G.n = ready.count[g];
    G.data = {G.first, G.n};
    G.S_held = false;
    G.upper = false;
    copy_block(ready.Y, G.first, g * J_, G.n, J_, G.Y);
    copy_block(ready.F, G.first, g * P_, G.n, P_, G.F);
    copy_block(ready.Psi, G.first, 0, G.n, JP_, G.Psi);
    copy_block(m_.L, g * JP_, 0, JP_, JP_, G.L);
  }
  layout_reused_ = false;
  layout_seen_record_ = nullptr;
}

void StackedAls::start_scores() {
  if (m_.level2 != nullptr) return scale_two_level();
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    weights_of(g, wg_);
    // The weights are mostly zeros: the product adds only their nonzero
    // terms (the full product where the rows are not finite).
    matmul_nonzero_terms(G.Y, wg_, G.F);
    for (int32_t q = 0; q < P_; ++q) {
      const double* f = G.F->data + int64_t(q) * runtime::rows(G.F.get());
      const double length = scale_of(g, dot_in_order(f, f, G.n));
      for (int32_t i = 0; i < G.n; ++i) at(G.F, i, q) = at(G.F, i, q) / length;
      for (int32_t i = 0; i < J_; ++i) at(wg_, i, q) = at(wg_, i, q) / length;
    }
    put_block(wg_, m_.W, g * J_, g * P_);
    put_block(wg_, m_.V, g * J_, g * JP_ + J_);
  }
}

double StackedAls::scale_of(int32_t g, double ss) const {
  if (r_.scale == ScoreScale::unit_length) return std::sqrt(ss);
  return std::sqrt(ss / m_.group_sizes[g]);
}

void StackedAls::weights_of(int32_t g, DynArrayF64* out) const {
  copy_block(m_.W, g * J_, g * P_, J_, P_, out);
}

void StackedAls::psi_of(int32_t g) {
  Group& G = g_[size_t(g)];
  if (psi_of_plain_layout(g)) return;
  copy_block(m_.V, g * J_, g * JP_, J_, JP_, vg_);
  // V_g = [I, W_g] and W_g are mostly zeros: the products add only the
  // nonzero terms, with the runtime's sums.
  matmul_nonzero_terms(G.Y, vg_, work_a_);
  matmul_nonzero_terms(work_a_, G.L, G.Psi);
  if (size_t(g) < psi_rows_current_.size()) psi_rows_current_[size_t(g)] = 0;
}

namespace {

bool cells_finite(const DynArrayF64* a) {
  const double* cells = a->data;
  return columns_finite(&cells, 1, runtime::element_count(a));
}

}  // namespace

bool StackedAls::psi_from_scores(int32_t g) {
  Group& G = g_[size_t(g)];
  if (g >= int32_t(plain_layout_.size()) || plain_layout_[size_t(g)] == 0) return false;
  const int32_t n = G.n;
  if (rows(G.Y.get()) != n || cols(G.Y.get()) != J_ || rows(G.F.get()) != n || cols(G.F.get()) != P_)
    return false;
  // The weight columns of V_g must be W_g's, bit for bit.
  const int64_t ldw = rows(m_.W), ldv = rows(m_.V);
  for (int32_t q = 0; q < P_; ++q) {
    const double* w = m_.W->data + (int64_t(g) * P_ + q) * ldw + int64_t(g) * J_;
    const double* v = m_.V->data + (int64_t(g) * JP_ + J_ + q) * ldv + int64_t(g) * J_;
    if (std::memcmp(w, v, sizeof(double) * size_t(J_)) != 0) return false;
  }
  const bool scores_known = scores_checked_ && size_t(g) < finite_scores_.size();
  if (!rows_finite(g) || !(scores_known ? finite_scores_[size_t(g)] != 0 : cells_finite(G.F.get()))) return false;
  // With V_g = [I, W_g] and L_g = I, each sum of (Y_g V_g) L_g holds one
  // nonzero term in the identity's columns (+0 added to Y's cell) and the
  // terms of F = Y_g W_g in the weights' columns, then +0 added once more.
  // While the rows stay as they are, the identity's columns stay as the
  // last call wrote them.
  const bool rows_current = rows_fixed_ && size_t(g) < psi_rows_current_.size() &&
                            psi_rows_current_[size_t(g)] != 0 && rows(G.Psi.get()) == n &&
                            cols(G.Psi.get()) == JP_;
  runtime::resize_2d(G.Psi.get(), n, JP_);
  double* psi = G.Psi->data;
  const double* y = G.Y->data;
  const int64_t ny = int64_t(n) * J_;
  if (!rows_current) scaled_column(y, 1.0, ny, psi);
  if (rows_fixed_ && size_t(g) < psi_rows_current_.size()) psi_rows_current_[size_t(g)] = 1;
  // A group without rows has no cells to copy, and maybe no blocks either.
  const int64_t scores = int64_t(n) * P_;
  if (scores > 0) std::memcpy(psi + ny, G.F->data, sizeof(double) * size_t(scores));
  return true;
}

bool StackedAls::psi_of_plain_layout(int32_t g) {
  Group& G = g_[size_t(g)];
  if (g >= int32_t(plain_layout_.size()) || plain_layout_[size_t(g)] == 0 || !rows_finite(g)) return false;
  const int32_t n = rows(G.Y.get());
  if (cols(G.Y.get()) != J_) return false;
  // With V_g = [I, W_g] and L_g = I, (Y_g V_g) L_g keeps one nonzero term
  // per sum in the identity's columns (+0 added to Y's cell, then +0 added
  // to that) and in V's weight columns the nonzero terms of Y_g times that
  // column (then +0 added once more, which changes none of them). Those
  // sums must be finite for the second product to skip its zeros.
  weights_of_layout(g, vg_);
  const double* w = vg_->data;
  if (!columns_finite(&w, 1, int64_t(J_) * P_)) return false;
  row_columns_.resize(size_t(J_));
  for (int32_t j = 0; j < J_; ++j) row_columns_[size_t(j)] = G.Y->data + int64_t(j) * n;
  if (!runtime::matmul_nonzero_terms_of_columns(row_columns_, n, vg_, work_a_, /*known_finite=*/true) ||
      !cells_finite(work_a_.get()))
    return false;
  runtime::resize_2d(G.Psi.get(), n, JP_);
  double* psi = G.Psi->data;
  const int64_t ny = int64_t(n) * J_;
  scaled_column(G.Y->data, 1.0, ny, psi);
  scaled_column(work_a_->data, 1.0, int64_t(n) * P_, psi + ny);
  if (size_t(g) < psi_rows_current_.size()) psi_rows_current_[size_t(g)] = rows_fixed_ ? 1 : 0;
  return true;
}

void StackedAls::weights_of_layout(int32_t g, DynArrayF64* out) const {
  copy_block(m_.V, g * J_, g * JP_ + J_, J_, P_, out);
}

bool StackedAls::rows_finite(int32_t g) {
  const bool kept = rows_fixed_ && size_t(g) < rows_finite_.size();
  if (kept && rows_finite_[size_t(g)] >= 0) return rows_finite_[size_t(g)] != 0;
  const bool finite = cells_finite(g_[size_t(g)].Y.get());
  if (kept) rows_finite_[size_t(g)] = finite ? 1 : 0;
  return finite;
}

void StackedAls::rescore() {
  finite_scores_.assign(size_t(std::max(C_, 0)), 0);
  for (int32_t g = 0; g < C_; ++g) {
    Group& G = g_[size_t(g)];
    weights_of(g, wg_);
    // F = Y_g W_g over the nonzero weights, as matmul_nonzero_terms sums
    // it, without scanning rows already known to be finite.
    const int32_t n = rows(G.Y.get()), ny = cols(G.Y.get());
    bool formed = false;
    if (rows_finite(g)) {
      row_columns_.resize(size_t(ny));
      for (int32_t j = 0; j < ny; ++j) row_columns_[size_t(j)] = G.Y->data + int64_t(j) * n;
      formed = runtime::matmul_nonzero_terms_of_columns(row_columns_, n, wg_, G.F, /*known_finite=*/true);
    }
    if (!formed) matmul_nonzero_terms(G.Y, wg_, G.F);
    finite_scores_[size_t(g)] = cells_finite(G.F.get()) ? 1 : 0;
  }
  // Every group's scores are formed and checked before any Psi is.
  scores_checked_ = true;
  for (int32_t g = 0; g < C_; ++g)
    if (!psi_from_scores(g)) psi_of(g);
}

void StackedAls::build_sort_tables() {
  // The nominal fit reads its categories, the ordinal fit its order, from
  // the sort of the sample's own codes; no other column is read.
  const int64_t types = m_.vartype != nullptr ? runtime::element_count(m_.vartype) : 0;
  const int32_t n = rows(m_.Z), jc = J_ * C_;
  fill(tie_sizes_, n, jc, 0.0);
  fill(sort_positions_, n, jc, 0.0);
  for (int32_t g = 0; g < C_; ++g) {
    const GroupRows& R = g_[size_t(g)].data;
    int32_t count = R.count;
    if (m_.group_sizes != nullptr) count = std::min(count, whole(m_.group_sizes[g]));
    if (count < 1) continue;
    for (int32_t k = 0; k < J_ && k < types; ++k) {
      const double type = m_.vartype->data[k];
      if (type != 1.0 && type != 2.0) continue;
      column_tie_table(m_.Xb, R.first, count, g * J_ + k, tie_sizes_, sort_positions_, tie_work_);
    }
  }
}

}  // namespace velmora::basic::als
