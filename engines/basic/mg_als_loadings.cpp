// The loadings-and-paths step and the equality merge.
#include "mg_als_stacked_state.h"

#include <algorithm>
#include <cmath>

#include <velmora/runtime/stats/lasso.h>
#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_product_nonzero.h"

namespace velmora::basic::als {

namespace {

// A solved block of order kb: false when a solution cell is zero; otherwise
// x - x of every factor and solution cell added to *check, which stays 0
// only while all are finite.
bool add_solved_block_check(const double* factor, int32_t kb, const double* x, double* check) {
  const int64_t cells = int64_t(kb) * kb;
  for (int64_t e = 0; e < cells; ++e) *check += factor[e] - factor[e];
  for (int32_t r = 0; r < kb; ++r) {
    if (x[r] == 0.0) return false;
    *check += x[r] - x[r];
  }
  return true;
}

}  // namespace

using runtime::cols;
using runtime::matmul_tn;
using runtime::matvec;
using runtime::rows;

void StackedAls::update_loadings() {
  const DynArrayF64* pattern = m_.parameter_pattern;
  std::vector<int32_t>& free_rows = free_rows_;
  std::vector<int32_t>& local = local_;
  // A score column times a zero loading adds a signed zero to r, which
  // leaves its sum as it is when the scores are finite: those terms are
  // left out, and a column of r with no term left is Psi's column itself.
  std::vector<uint8_t>& finite = finite_scores_;
  if (!scores_checked_ || finite.size() != size_t(std::max(C_, 0))) {
    finite.assign(size_t(std::max(C_, 0)), 0);
    for (int32_t g = 0; g < C_; ++g) {
      const Group& G = g_[size_t(g)];
      const int64_t cells = int64_t(G.n) * P_;
      const double* scores = G.F->data;
      finite[size_t(g)] = runtime::element_count(G.F.get()) >= cells && columns_finite(&scores, 1, cells) ? 1 : 0;
    }
  }
  scores_checked_ = false;
  if (r_.penalty == Penalty::lasso) {
    update_lasso_loadings();
    return;
  }
  // Ff'Ff takes its cells from each group's F'F: one column's sums are the
  // same for every indicator of the component, so they are summed once.
  std::vector<double>& gram = score_gram_;
  gram.resize(size_t(std::max(C_, 0)) * size_t(P_) * size_t(P_));
  for (int32_t g = 0; g < C_; ++g) {
    const Group& G = g_[size_t(g)];
    const int32_t n = G.n;
    double* out = gram.data() + size_t(g) * size_t(P_) * size_t(P_);
    for (int32_t b = 0; b < P_; ++b) {
      const double* fb = G.F->data + int64_t(b) * n;
      for (int32_t a = 0; a <= b; ++a) {
        const double* fa = G.F->data + int64_t(a) * n;
        out[int64_t(b) * P_ + a] = dot_in_order(fa, fb, n);
      }
    }
  }
  const bool listed = column_free_first_.size() == size_t(JP_) + 1;
  runtime::resize_1d(a0_.get(), P_);
  for (int32_t p = 0; p < JP_; ++p) {
    if (listed && r_.penalty == Penalty::none &&
        loading_column_by_blocks(p, column_free_first_[size_t(p)],
                                 column_free_first_[size_t(p) + 1] - column_free_first_[size_t(p)]))
      continue;
    free_rows.clear();
    if (listed) {
      free_rows.assign(column_free_rows_.begin() + column_free_first_[size_t(p)],
                       column_free_rows_.begin() + column_free_first_[size_t(p) + 1]);
    } else {
      for (int32_t r = 0; r < P_ * C_; ++r)
        if (parameter_is_free(at(pattern, r, p))) free_rows.push_back(r);
    }
    if (free_rows.empty()) continue;
    const int32_t k = int32_t(free_rows.size());
    fill(system_, k, k, 0.0);
    runtime::resize_1d(rhs_.get(), k);
    int32_t offset = 0;
    size_t next = 0;
    block_sizes_.clear();
    while (next < free_rows.size()) {
      const int32_t g = free_rows[next] / P_;
      local.clear();
      while (next < free_rows.size() && free_rows[next] / P_ == g)
        local.push_back(free_rows[next++] - g * P_);
      const int32_t kg = int32_t(local.size());
      column_block(g, p, local.data(), kg, system_->data + int64_t(offset) * k + offset, k, rhs_->data + offset);
      offset += kg;
      block_sizes_.push_back(kg);
    }
    if (r_.penalty != Penalty::none) {
      solve_penalized_column(p, free_rows);
      continue;
    }
    const double* x = rhs_->data;
    if (solve_diagonal_blocks()) {
      x = block_solution_.data();
    } else if (block_sizes_.size() == 1) {
      // One group's system, formed anew for every column, is factorised
      // where it lies: the same elimination as solve_left without the copy.
      block_pivots_.resize(size_t(k));
      runtime::solve_left_in_place(k, system_->data, k, block_pivots_.data(), rhs_->data);
    } else {
      runtime::solve_left(system_, rhs_, lu_, ipiv_);
    }
    for (int32_t i = 0; i < k; ++i) at(m_.A, free_rows[size_t(i)], p) = x[i];
  }
}

void StackedAls::column_block(int32_t g, int32_t p, const int32_t* local, int32_t kg, double* cells, int64_t ld,
                              double* rhs) {
  const Group& G = g_[size_t(g)];
  // r = Psi(:, p) - F a0, a0 the group's column of A with its free cells
  // zeroed, then Ff'Ff and Ff'r, each sum over the group's rows from +0 in
  // index order, as the runtime's products sum them; the group's few rows
  // make the products' set-up the larger cost.
  const int64_t lda = runtime::rows(m_.A);
  const double* a_column = m_.A->data + int64_t(p) * lda + int64_t(g) * P_;
  const int32_t n = G.n;
  const bool skip_zeros = finite_scores_[size_t(g)] != 0;
  // On finite scores a0 adds a term only at a fixed cell that is not zero
  // (local lists the free components in order).
  bool any_term = !skip_zeros;
  for (int32_t q = 0, b = 0; q < P_ && !any_term; ++q) {
    if (b < kg && local[b] == q) {
      ++b;
      continue;
    }
    any_term = a_column[q] != 0.0;
  }
  const double* psi = G.Psi->data + int64_t(p) * n;
  const double* r = psi;
  if (any_term) {
    // a0_ holds P cells: update_loadings sizes it once.
    double* a0 = a0_->data;
    for (int32_t q = 0; q < P_; ++q) a0[q] = a_column[q];
    for (int32_t b = 0; b < kg; ++b) a0[local[b]] = 0.0;
    runtime::resize_2d(resid_.get(), n, 1);
    double* __restrict out = resid_->data;
    for (int32_t i = 0; i < n; ++i) out[i] = 0.0;
    for (int32_t q = 0; q < P_; ++q) {
      const double aq = a0[q];
      if (skip_zeros && aq == 0.0) continue;
      add_scaled_column(G.F->data + int64_t(q) * n, aq, n, out);
    }
    difference_column(psi, out, n, out);
    r = out;
  }
  const double* group_gram = score_gram_.data() + size_t(g) * size_t(P_) * size_t(P_);
  for (int32_t b = 0; b < kg; ++b) {
    const int32_t qb = local[b];
    const double* fb = G.F->data + int64_t(qb) * n;
    for (int32_t a = 0; a <= b; ++a) {
      // fa'fb, summed with fa first (local lists its components in order).
      const double c = group_gram[int64_t(qb) * P_ + local[a]];
      cells[int64_t(b) * ld + a] = c;
      cells[int64_t(a) * ld + b] = c;
    }
    rhs[b] = dot_in_order(fb, r, n);
  }
}

bool StackedAls::one_free_loading(int32_t g, int32_t p, int32_t q, bool alone, double* x, double* f,
                                  double* check) {
  // column_block and the solve below for a block of one cell: only where
  // a0 adds no term, on finite scores, the usual case of an indicator's
  // loading. `check` turns NaN where the block's checks would give up.
  if (finite_scores_[size_t(g)] == 0) return false;
  const double* a_column = m_.A->data + int64_t(p) * runtime::rows(m_.A) + int64_t(g) * P_;
  for (int32_t r = 0; r < P_; ++r)
    if (r != q && a_column[r] != 0.0) return false;
  const Group& G = g_[size_t(g)];
  const int32_t n = G.n;
  const double c = score_gram_[(size_t(g) * size_t(P_) + size_t(q)) * size_t(P_) + size_t(q)];
  const double rhs = dot_in_order(G.F->data + int64_t(q) * n, G.Psi->data + int64_t(p) * n, n);
  *f = c;
  *x = rhs;
  if (!alone && !(((c - c) + (rhs - rhs)) == 0.0)) {
    *check = std::nan("");
    return true;
  }
  if (rhs != 0.0) *x = rhs / c;
  if (!alone) {
    if (*x == 0.0) *check = std::nan("");
    else *check += (c - c) + (*x - *x);
  }
  return true;
}

bool StackedAls::loading_column_by_blocks(int32_t p, int32_t first, int32_t k) {
  // The sums and solves of the general path below, formed block by block
  // without the whole k x k system: each group's block is solved where it
  // is formed, as solve_diagonal_blocks solves it. Whenever that path would
  // solve the whole system instead (a value that is not finite, a solution
  // cell that is zero), nothing is written and the general path runs.
  if (k == 0) return true;
  block_solution_.resize(size_t(k));
  block_pivots_.resize(size_t(k));
  block_factors_.resize(size_t(k) * size_t(k));
  double* x = block_solution_.data();
  double* f = block_factors_.data();
  const int32_t* free_rows = column_free_rows_.data() + first;
  const int32_t* groups = column_free_group_.data() + first;
  const int32_t* components = column_free_local_.data() + first;
  const bool one_block = groups[0] == groups[k - 1];
  double check = 0.0;
  int32_t next = 0;
  while (next < k) {
    const int32_t g = groups[next];
    const int32_t offset = next;
    while (next < k && groups[next] == g) ++next;
    const int32_t kg = next - offset;
    if (kg > kMaxBlockComponents) return false;
    if (kg == 1 && one_free_loading(g, p, components[offset], one_block, x + offset, f, &check)) {
      if (!(check == 0.0)) return false;
      f += 1;
      continue;
    }
    column_block(g, p, components + offset, kg, f, kg, x + offset);
    if (!one_block) {
      // The general path checks every cell of the blocks and of the right
      // side before it solves them one by one.
      const int64_t cells = int64_t(kg) * kg;
      double before = 0.0;
      for (int64_t e = 0; e < cells; ++e) before += f[e] - f[e];
      for (int32_t b = 0; b < kg; ++b) before += x[offset + b] - x[offset + b];
      if (!(before == 0.0)) return false;
    }
    if (kg == 1) {
      if (x[offset] != 0.0) x[offset] = x[offset] / f[0];
    } else {
      runtime::solve_left_in_place(kg, f, kg, block_pivots_.data() + offset, x + offset);
    }
    if (!one_block && !add_solved_block_check(f, kg, x + offset, &check)) return false;
    f += int64_t(kg) * kg;
  }
  if (!(check == 0.0)) return false;
  for (int32_t i = 0; i < k; ++i) at(m_.A, free_rows[i], p) = x[i];
  return true;
}

bool StackedAls::solve_diagonal_blocks() {
  // The system is block-diagonal, one block per group, and the cells
  // between the blocks are +0. The pivoted elimination of the whole system
  // picks its pivots inside each block (a zero never exceeds a block's
  // largest magnitude) and skips the zero cells of the pivot rows, so the
  // cells of every block follow the arithmetic of the block alone; outside
  // the blocks it only moves signed zeros about, which leave a finite
  // nonzero value as it is. The blocks are solved one by one, then, and
  // the whole system is solved instead whenever that argument might not
  // hold: a value that is not finite, or a solution cell that is zero.
  const int32_t blocks = int32_t(block_sizes_.size());
  if (blocks < 2) return false;
  const int32_t k = runtime::rows(system_.get());
  if (runtime::cols(system_.get()) != k || runtime::rows(rhs_.get()) != k) return false;
  const double* a = system_->data;
  const double* b = rhs_->data;
  // The cells between the blocks are +0: only the blocks' own cells can be
  // other than finite.
  {
    int32_t offset = 0;
    for (int32_t kb : block_sizes_) {
      for (int32_t c = 0; c < kb; ++c) {
        const double* column = a + int64_t(offset + c) * k + offset;
        if (!columns_finite(&column, 1, kb)) return false;
      }
      offset += kb;
    }
    if (offset != k) return false;
  }
  if (!columns_finite(&b, 1, k)) return false;
  // Each block is copied out and factorised on its own; `check` collects
  // x - x of every factor and solution cell, which is 0 only when all are
  // finite.
  block_solution_.resize(size_t(k));
  block_pivots_.resize(size_t(k));
  size_t packed = 0;
  for (int32_t kb : block_sizes_) packed += size_t(kb) * size_t(kb);
  block_factors_.resize(packed);
  double* f = block_factors_.data();
  double* x = block_solution_.data();
  double check = 0.0;
  int32_t offset = 0;
  for (int32_t kb : block_sizes_) {
    for (int32_t c = 0; c < kb; ++c)
      for (int32_t r = 0; r < kb; ++r) f[int64_t(c) * kb + r] = a[int64_t(offset + c) * k + offset + r];
    for (int32_t r = 0; r < kb; ++r) x[offset + r] = b[offset + r];
    runtime::solve_left_in_place(kb, f, kb, block_pivots_.data() + offset, x + offset);
    if (!add_solved_block_check(f, kb, x + offset, &check)) return false;
    f += int64_t(kb) * kb;
    offset += kb;
  }
  if (!(check == 0.0)) return false;
  return offset == k;
}

void StackedAls::solve_penalized_column(int32_t p, const std::vector<int32_t>& free_rows) {
  const int32_t k = int32_t(free_rows.size());
  const double lambda = p < J_ ? m_.lambda_C : m_.lambda_B;
  for (int32_t a = 0; a < k; ++a) at(system_, a, a) = at(system_, a, a) + lambda;
  runtime::solve_left(system_, rhs_, lu_, ipiv_);
  const double* b = rhs_->data;
  const double pen = penalty_sum(b, k);
  if (p < J_) pen_C_ = pen_C_ + pen;
  else pen_B_ = pen_B_ + pen;
  for (int32_t i = 0; i < k; ++i) at(m_.A, free_rows[size_t(i)], p) = b[i];
}

double StackedAls::penalty_sum(const double* b, int32_t n) const {
  double s = 0.0;
  if (r_.penalty == Penalty::lasso) {
    for (int32_t i = 0; i < n; ++i) s = s + std::fabs(b[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) s = s + b[i] * b[i];
  }
  return s;
}

void StackedAls::merge_equalities() {
  const int32_t q = int32_t(free_list_.size());
  if (q == 0 || rows(m_.equality) != q || cols(m_.equality) != q) return;
  runtime::resize_1d(gather_.get(), q);
  bool finite = true;
  for (int32_t i = 0; i < q; ++i) {
    gather_->data[i] = m_.A->data[free_list_[size_t(i)]];
    finite = finite && std::isfinite(gather_->data[i]);
  }
  if (finite && eq_first_.size() == size_t(q) + 1) {
    // The product's sums over the nonzero cells alone: on finite values a
    // zero cell adds a signed zero, which leaves each sum as it is.
    // Column after column, so that every row's sum still runs in column order.
    runtime::resize_1d(merged_.get(), q);
    double* y = merged_->data;
    for (int32_t i = 0; i < q; ++i) y[i] = 0.0;
    for (int32_t j = 0; j < q; ++j) {
      const double x = gather_->data[j];
      for (int32_t k = eq_first_[size_t(j)]; k < eq_first_[size_t(j) + 1]; ++k)
        y[eq_col_[size_t(k)]] += eq_value_[size_t(k)] * x;
    }
  } else {
    matvec(m_.equality, gather_, merged_);
  }
  for (int32_t i = 0; i < q; ++i) m_.A->data[free_list_[size_t(i)]] = merged_->data[i];
}

}  // namespace velmora::basic::als
