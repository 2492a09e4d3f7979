/*
 * Computes, for each block of data columns whose flag is 0, the reciprocal residual sum of squares
 * of each member regressed on the block's other members. vif_by_block reads a block's members from
 * the nonzero cells of one pattern column, and inflation_factor solves the normal equations for
 * one member at a time. Cells of the result that receive no factor stay NaN.
 */
#include "velmora/runtime/stats/vif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "velmora/runtime/run/engine_state.h"
#include "velmora/runtime/linalg/lu.h"
#include "velmora/runtime/linalg/products.h"

namespace velmora::runtime {
namespace {

void copy_column(const DynArrayF64* data, int32_t column, double* dst) {
  const int64_t n = rows(data);
  const double* src = data->data + (column - 1) * n;
  std::copy(src, src + n, dst);
}

// 1 / rss of data column `member` regressed on the data columns `others`.
double inflation_factor(const DynArrayF64* data, int32_t member, const std::vector<int32_t>& others,
                        SumOrder order) {
  const int32_t n = rows(data), k = int32_t(others.size());
  ArrayHolder<double> x, y, g, v, coef(1), fitted(1);
  resize_2d(x.get(), n, k);
  for (int32_t c = 0; c < k; ++c) copy_column(data, others[c], x->data + int64_t(c) * n);
  resize_2d(y.get(), n, 1);
  copy_column(data, member, y->data);
  matmul_tn(x.get(), x.get(), g.get());
  matmul_tn(x.get(), y.get(), coef.get());
  resize_1d(coef.get(), k);
  // coef goes in holding X'y and comes out holding the coefficients that the fitted values are
  // built from.
  solve_left(g.get(), coef.get());
  matvec(x.get(), coef.get(), fitted.get());
  auto square = [&](int64_t t) {
    const double e = y->data[t] - fitted->data[t];
    return e * e;
  };
  // No intercept is fitted, so the reciprocal is the variance inflation factor when the columns
  // are centred with unit sum of squares: rss is then 1 - R^2, and 0.25 gives 4.
  if (order == SumOrder::Blocked) return 1.0 / sum_terms(n, order, square);
  double rss = 0.0;
  for (int32_t t = 0; t < n; ++t) rss = rss + square(t);
  return 1.0 / rss;
}

} // namespace

void vif_by_block(const DynArrayF64* data, const DynArrayF64* pattern, const DynArrayF64* flags, double rows_d,
                  double components, DynArrayF64* out, SumOrder order) {
  const int32_t nr = int32_t(std::trunc(rows_d)), p = int32_t(std::trunc(components));
  resize_2d(out, std::max(nr, 0), std::max(p, 0));
  const int64_t count = element_count(out);
  for (int64_t t = 0; t < count; ++t) out->data[t] = nan_value();
  // Blocks, members and flags beyond what the records hold are skipped
  // rather than read out of bounds.
  const int32_t pattern_rows = rows(pattern);
  const int32_t usable = std::min({p, cols(pattern), int32_t(element_count(flags))});
  const int32_t data_cols = cols(data);
  std::vector<int32_t> members, others;
  for (int32_t j = 1; j <= usable; ++j) {
    // Written as a negated equality so that a NaN flag skips the block as a nonzero one does.
    if (!(flags->data[j - 1] == 0.0)) continue;
    members.clear();
    for (int32_t i = 1; i <= pattern_rows; ++i)
      if (elem(pattern, i, j) != 0.0) members.push_back(i);
    if (members.size() < 2) continue;
    // Members were pushed in ascending order, so the last is the largest; one member beyond the
    // data's columns drops the whole block.
    if (members.back() > data_cols) continue;
    for (int32_t m : members) {
      others.clear();
      for (int32_t o : members)
        if (o != m) others.push_back(o);
      const double factor = inflation_factor(data, m, others, order);
      // A member beyond the nr rows of out still serves as a regressor for the others, but its own
      // factor is not stored.
      if (m <= nr) elem(out, m, j) = factor;
    }
  }
}

} // namespace velmora::runtime
