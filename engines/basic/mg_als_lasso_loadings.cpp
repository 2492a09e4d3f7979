// The lasso's loadings step. Column p of [loadings | paths] is regressed on
// the free score columns of every group, stacked on the iteration rows, with
// the target Psi_p - F A0_p; it reads no other column of A and writes only
// its own, so the columns are solved together. Columns with the same free
// rows (the indicators of one component) share one record of score columns,
// formed once, whose set-up the solver then reads from the column before.
//
// The solver is lent Psi's own column as a column's target (a record that
// owns no block) where one group holds every iteration row and no fixed
// loading of the column adds a term (the copy it replaces was Psi - 0.0,
// the same bits), and that group's consecutive score columns in place of
// their stacked copy.
#include "mg_als_stacked_state.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <velmora/runtime/stats/lasso.h>
#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_product_nonzero.h"

namespace velmora::basic::als {

void StackedAls::lasso_column_rows(const int32_t* free_rows, int32_t k, DynArrayF64* x) const {
  // The rows of the other groups are zero in a group's columns.
  runtime::resize_2d(x, total_rows_, k);
  for (int32_t r = 0; r < k; ++r) {
    const int32_t g = free_rows[r] / P_, q = free_rows[r] - g * P_;
    const Group& G = g_[size_t(g)];
    const double* f = G.F->data + int64_t(q) * runtime::rows(G.F.get());
    double* column = x->data + int64_t(r) * total_rows_;
    std::fill(column, column + G.first, 0.0);
    std::copy(f, f + G.n, column + G.first);
    std::fill(column + G.first + G.n, column + total_rows_, 0.0);
  }
}

const DynArrayF64* StackedAls::lasso_column_target(int32_t p, const int32_t* free_rows, int32_t k, DynArrayF64* y,
                                                   DynArrayF64* view) {
  if (k > 0 && psi_column_is_target(p, free_rows, k)) {
    // Psi's column itself: x - 0.0 is x, bit for bit, for every x (-0.0
    // included), so the copy the general path writes holds the same bits.
    const Group& G = g_[size_t(free_rows[0] / P_)];
    view->data = G.Psi->data + int64_t(p) * runtime::rows(G.Psi.get());
    view->size[0] = total_rows_;
    view->allocated_size = 0;
    view->owns_data = false;
    return view;
  }
  runtime::resize_1d(y, total_rows_);
  std::fill(y->data, y->data + total_rows_, 0.0);
  runtime::resize_1d(a0_.get(), P_);
  int32_t next = 0;
  while (next < k) {
    const int32_t g = free_rows[next] / P_;
    const Group& G = g_[size_t(g)];
    const int32_t group_free = next;
    while (next < k && free_rows[next] / P_ == g) ++next;
    // A0: the column's loadings of the group with its free rows zeroed.
    const auto form_a0 = [&] {
      for (int32_t q = 0; q < P_; ++q) a0_->data[q] = at(m_.A, g * P_ + q, p);
      for (int32_t r = group_free; r < next; ++r) a0_->data[free_rows[r] - g * P_] = 0.0;
    };
    // F A0 with the terms of the zero cells of A0 left out while the scores
    // are finite: each adds a signed zero to a sum that starts at +0.0, and
    // with no term left each sum is that +0.0.
    const double* psi = G.Psi->data + int64_t(p) * runtime::rows(G.Psi.get());
    double* target = y->data + G.first;
    if (finite_scores_[size_t(g)] != 0 && runtime::rows(G.F.get()) == G.n && runtime::cols(G.F.get()) >= P_) {
      if (fixed_loadings_zero(p, g, free_rows + group_free, next - group_free)) {
        int32_t i = 0;
#if defined(__SSE2__)
        const __m128d zero = _mm_setzero_pd();
        for (; i + 2 <= G.n; i += 2) _mm_storeu_pd(target + i, _mm_sub_pd(_mm_loadu_pd(psi + i), zero));
#endif
        for (; i < G.n; ++i) target[i] = psi[i] - 0.0;
        continue;
      }
      form_a0();
      runtime::resize_1d(fa0_.get(), G.n);
      std::vector<const double*>& columns = lasso_score_columns_;
      columns.clear();
      for (int32_t q = 0; q < P_; ++q) columns.push_back(G.F->data + int64_t(q) * G.n);
      runtime::nonzero_terms_of_rows(columns.data(), a0_->data, P_, 0, G.n, fa0_->data);
    } else {
      form_a0();
      matvec(G.F, a0_, fa0_);
    }
    runtime::difference_column(psi, fa0_->data, G.n, target);
  }
  return y;
}

bool StackedAls::score_columns_in_place(const int32_t* free_rows, int32_t k, DynArrayF64* view) const {
  // With one group holding every iteration row, the stacked columns of
  // consecutive components are those columns of its F as they stand.
  const int32_t g = free_rows[0] / P_;
  if (g != psi_whole_group_ || free_rows[k - 1] != free_rows[0] + k - 1 || free_rows[k - 1] / P_ != g) return false;
  const Group& G = g_[size_t(g)];
  view->data = G.F->data + int64_t(free_rows[0] - g * P_) * G.n;
  view->size[0] = G.n;
  view->size[1] = k;
  view->allocated_size = 0;
  view->owns_data = false;
  return true;
}

int32_t StackedAls::whole_rows_group() const {
  // Read once a loadings step: the scores and Psi do not change within it.
  for (int32_t g = 0; g < C_; ++g) {
    const Group& G = g_[size_t(g)];
    if (G.n == 0) continue;
    const bool whole = G.first == 0 && G.n == total_rows_ && finite_scores_[size_t(g)] != 0 &&
                       runtime::rows(G.F.get()) == G.n && runtime::cols(G.F.get()) >= P_ &&
                       runtime::rows(G.Psi.get()) == G.n && runtime::cols(G.Psi.get()) >= JP_;
    return whole ? g : -1;
  }
  return -1;
}

bool StackedAls::take_fixed_loadings_zero(int32_t p, int32_t g, const int32_t* free_rows, int32_t k) {
  const size_t slot = size_t(p) * size_t(C_) + size_t(g);
  const double* a = m_.A->data + int64_t(p) * runtime::rows(m_.A) + int64_t(g) * P_;
  bool zero = true;
  int32_t next = 0;
  for (int32_t q = 0; q < P_ && zero; ++q) {
    if (next < k && free_rows[next] - g * P_ == q) {
      ++next;
      continue;
    }
    zero = a[q] == 0.0;
  }
  if (slot < lasso_fixed_zero_.size()) lasso_fixed_zero_[slot] = zero ? 1 : 2;
  return zero;
}

bool StackedAls::psi_column_is_target(int32_t p, const int32_t* free_rows, int32_t k) {
  // The group holding every iteration row (finite scores), and no loading
  // of the column outside its free rows: F A0 adds no term and the target
  // is Psi's column less +0.0 row by row.
  const int32_t g = free_rows[0] / P_;
  if (g != psi_whole_group_ || free_rows[k - 1] / P_ != g) return false;
  return fixed_loadings_zero(p, g, free_rows, k);
}

void StackedAls::update_lasso_loadings() {
  const bool listed = column_free_first_.size() == size_t(JP_) + 1;
  const size_t columns = size_t(std::max(JP_, 0));
  while (lasso_column_y_.size() < columns) lasso_column_y_.emplace_back(1);
  while (lasso_column_b_.size() < columns) lasso_column_b_.emplace_back(1);
  while (lasso_column_views_.size() < columns) lasso_column_views_.emplace_back(1);
  psi_whole_group_ = whole_rows_group();
  lasso_column_first_.clear();
  lasso_column_rows_.clear();
  lasso_columns_.clear();
  lasso_problems_.clear();
  int32_t records = 0;
  for (int32_t p = 0; p < JP_; ++p) {
    const int32_t first = int32_t(lasso_column_rows_.size());
    if (listed) {
      lasso_column_rows_.insert(lasso_column_rows_.end(), column_free_rows_.begin() + column_free_first_[size_t(p)],
                                column_free_rows_.begin() + column_free_first_[size_t(p) + 1]);
    } else {
      for (int32_t r = 0; r < P_ * C_; ++r)
        if (parameter_is_free(at(m_.parameter_pattern, r, p))) lasso_column_rows_.push_back(r);
    }
    const int32_t k = int32_t(lasso_column_rows_.size()) - first;
    if (k == 0) continue;
    const int32_t* rows = lasso_column_rows_.data() + first;
    // The same free rows as the column before: the same score columns.
    const bool same = !lasso_columns_.empty() &&
                      lasso_column_first_.back() + k == first &&
                      std::equal(rows, rows + k, lasso_column_rows_.data() + lasso_column_first_.back());
    if (!same) {
      if (lasso_column_x_.size() <= size_t(records)) lasso_column_x_.resize(size_t(records) + 1);
      if (lasso_column_x_views_.size() <= size_t(records)) lasso_column_x_views_.resize(size_t(records) + 1);
      if (lasso_column_x_in_use_.size() <= size_t(records)) lasso_column_x_in_use_.resize(size_t(records) + 1);
      DynArrayF64* view = lasso_column_x_views_[size_t(records)].get();
      DynArrayF64* x = lasso_column_x_[size_t(records)].get();
      if (score_columns_in_place(rows, k, view)) x = view;
      else lasso_column_rows(rows, k, x);
      lasso_column_x_in_use_[size_t(records++)] = x;
    }
    const DynArrayF64* y =
        lasso_column_target(p, rows, k, lasso_column_y_[size_t(p)].get(), lasso_column_views_[size_t(p)].get());
    const double lambda = p < J_ ? m_.lambda_C : m_.lambda_B;
    // The score columns move from pass to pass: their starts are not kept.
    lasso_problems_.push_back(
        {y, lasso_column_x_in_use_[size_t(records - 1)], lambda, lasso_column_b_[size_t(p)].get(), /*transient=*/true});
    lasso_column_first_.push_back(first);
    lasso_columns_.push_back(p);
  }
  runtime::solve_lassos(lasso_problems_.data(), int32_t(lasso_problems_.size()), &lasso_);
  for (size_t i = 0; i < lasso_columns_.size(); ++i) {
    const int32_t p = lasso_columns_[i];
    const int32_t first = lasso_column_first_[i];
    const int32_t end = i + 1 < lasso_columns_.size() ? lasso_column_first_[i + 1] : int32_t(lasso_column_rows_.size());
    const int32_t k = end - first;
    const double* b = lasso_problems_[i].b->data;
    const double pen = penalty_sum(b, k);
    if (p < J_) pen_C_ = pen_C_ + pen;
    else pen_B_ = pen_B_ + pen;
    for (int32_t r = 0; r < k; ++r) at(m_.A, lasso_column_rows_[size_t(first + r)], p) = b[r];
  }
}

}  // namespace velmora::basic::als
