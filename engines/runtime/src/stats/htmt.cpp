#include "velmora/runtime/stats/htmt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "velmora/runtime/linalg/products.h"

namespace velmora::runtime {
namespace {

// Sum over the rows a (in order) of the row sums of |R(rows, cols)|, each
// row sum taken over the columns in order, both started from 0. With
// `strict_lower`, entries on and above the diagonal of the submatrix count
// as 0. Absolute correlations: a reverse-coded item leaves its component,
// and so every ratio, as it was.
double block_sum(const DynArrayF64* r, const std::vector<int32_t>& row_list, const std::vector<int32_t>& col_list,
                 bool strict_lower) {
  double total = 0.0;
  for (size_t a = 0; a < row_list.size(); ++a) {
    double row_sum = 0.0;
    for (size_t b = 0; b < col_list.size(); ++b) {
      const double value = strict_lower && b >= a ? 0.0 : std::fabs(elem(r, row_list[a], col_list[b]));
      row_sum = row_sum + value;
    }
    total = total + row_sum;
  }
  return total;
}

// From R = Z'Z.
void compute(const DynArrayF64* r, const DynArrayF64* pattern, DynArrayF64* table, DynArrayF64* matrix) {
  const int32_t p = cols(pattern);
  // Indicators beyond the columns of Z have no correlations to read.
  const int32_t j_rows = std::min(rows(pattern), cols(r));
  const int64_t pairs = int64_t((double(p) - 1.0) * double(p) * 0.5);
  resize_2d(table, pairs, 3);
  for (int64_t t = 0; t < element_count(table); ++t) table->data[t] = 0.0;
  if (matrix != nullptr) {
    resize_2d(matrix, p, p);
    for (int64_t t = 0; t < element_count(matrix); ++t) matrix->data[t] = 0.0;
  }
  // Kept per thread, so that a bootstrap worker's tables allocate only
  // while their blocks grow.
  thread_local std::vector<int32_t> mi, mj;
  auto members = [&](int32_t c, std::vector<int32_t>& out) {
    out.clear();
    for (int32_t a = 1; a <= j_rows; ++a)
      if (elem(pattern, a, c) != 0.0) out.push_back(a);
  };
  int64_t row = 0;
  for (int32_t i = 1; i <= p - 1; ++i) {
    for (int32_t j = i + 1; j <= p; ++j) {
      members(i, mi);
      members(j, mj);
      const double ni = double(mi.size()), nj = double(mj.size());
      const double h = block_sum(r, mi, mj, false);
      const double m_i = block_sum(r, mi, mi, true);
      const double m_j = block_sum(r, mj, mj, true);
      const double het = h / (ni * nj);
      const double mono_i = (m_i + m_i) / ((ni - 1.0) * ni);
      const double mono_j = (m_j + m_j) / ((nj - 1.0) * nj);
      const double ratio = std::fabs(het / std::sqrt(mono_i * mono_j));
      table->data[row] = double(i);
      table->data[row + pairs] = double(j);
      table->data[row + 2 * pairs] = ratio;
      if (matrix != nullptr) elem(matrix, i, j) = ratio;
      ++row;
    }
  }
}

// Z'Z of the current thread's last table.
DynArrayF64* cross_products_work() {
  thread_local ArrayHolder<double> r;
  return r.get();
}

} // namespace

void htmt_table(const DynArrayF64* z, const DynArrayF64* pattern, DynArrayF64* table) {
  DynArrayF64* r = cross_products_work();
  matmul_tn(z, z, r);
  compute(r, pattern, table, nullptr);
}

void htmt_table_of_cross_products(const DynArrayF64* r, const DynArrayF64* pattern, DynArrayF64* table) {
  compute(r, pattern, table, nullptr);
}

void htmt_table_and_matrix_of_cross_products(const DynArrayF64* r, const DynArrayF64* pattern,
                                             DynArrayF64* table, DynArrayF64* matrix) {
  compute(r, pattern, table, matrix);
}

void htmt_table_and_matrix(const DynArrayF64* z, const DynArrayF64* pattern, DynArrayF64* table,
                           DynArrayF64* matrix) {
  DynArrayF64* r = cross_products_work();
  matmul_tn(z, z, r);
  compute(r, pattern, table, matrix);
}

} // namespace velmora::runtime
