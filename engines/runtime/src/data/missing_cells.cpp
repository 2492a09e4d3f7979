/*
 * Fills missing cells group by group, in one of two ways. substitute_means puts the mean of the
 * observed cells into a single group's columns in place. impute_missing_cells walks all groups
 * through the row table and reads each missing cell off a straight line in Z, fixed by the
 * smallest and largest observed values of that group and column.
 */
#include "velmora/runtime/data/missing_cells.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/run/run_rules.h"

namespace velmora::runtime {

namespace {

inline double& at(DynArrayF64* a, int64_t i, int64_t j) {
  return a->data[i + j * int64_t(a->size[0])];
}
inline double at(const DynArrayF64* a, int64_t i, int64_t j) {
  return a->data[i + j * int64_t(a->size[0])];
}

struct RowRange {
  int64_t first = 0, count = 0;  // 0-based, clipped to the data
};

// The table holds first rows and then last rows, table_size[0] apart. With table {1, 4, 3, 9}, two
// groups and 8 rows, g = 1 gives rows 4 to 8, returned as first 3 and count 5. A null table_size
// or a g past the table gives an empty range.
RowRange group_range(const double* table, const int32_t* table_size, int64_t g, int64_t rows) {
  const int64_t stride = table_size != nullptr ? std::max<int64_t>(table_size[0], 0) : 0;
  if (g >= stride) return {};
  const int64_t f = std::max<int64_t>(whole_extent(table[g]), 1);
  const int64_t l = std::min<int64_t>(whole_extent(table[stride + g]), rows);
  return {f - 1, l >= f ? l - f + 1 : 0};
}

}  // namespace

void substitute_means(DynArrayF64* group, double group_size, double missing_value,
                      DynArrayI32* missing_rows, SumOrder order) {
  const int64_t m = rows(group);
  const int64_t n = cols(group);
  resize_1d(missing_rows, m);
  for (int64_t j = 1; j <= n; ++j) {
    int64_t q = 0;
    for (int64_t i = 1; i <= m; ++i)
      if (is_missing(elem(group, i, j), missing_value)) elem(missing_rows, ++q) = int32_t(i);
    // Missing cells become 0 first, so the sum can run over the whole column in its fixed order
    // without picking up NaN or the missing code.
    for (int64_t k = 1; k <= q; ++k) elem(group, elem(missing_rows, k), j) = 0.0;
    const double sum = sum_run(group->data + (j - 1) * m, m, order);
    // Cells 2, missing, 4 with group_size 3 give 6 / (3 - 1) = 3.
    const double mean = sum / (group_size - static_cast<double>(q));
    for (int64_t k = 1; k <= q; ++k) elem(group, elem(missing_rows, k), j) = mean;
  }
}

void impute_missing_cells(DynArrayF64* X, const DynArrayF64* Z, const DynArrayF64* Xb,
                          const double* group_row_table, const int32_t* group_row_table_size,
                          double C_value, double J_value, double missing_value) {
  const int64_t J = whole_extent(J_value), C = whole_extent(C_value);
  std::vector<int64_t> observed;
  std::vector<char> missing;
  for (int64_t g = 0; g < C; ++g) {
    const RowRange range = group_range(group_row_table, group_row_table_size, g, rows(Xb));
    const int64_t first = range.first, n = range.count;
    if (n == 0) continue;
    for (int64_t j = 0; j < J; ++j) {
      // Z and Xb hold a block of J columns per group, while X has one column per j.
      const int64_t zc = g * J + j;
      missing.assign(size_t(n), 0);
      observed.clear();
      bool any_missing = false;
      for (int64_t i = 0; i < n; ++i) {
        const bool m = is_missing(at(Xb, first + i, zc), missing_value);
        missing[size_t(i)] = m;
        any_missing |= m;
        if (!m) observed.push_back(i);
      }
      // X is not written here, so these cells keep what the caller put there.
      if (!any_missing || observed.empty()) continue;

      // Smallest and largest observed values, NaN passed over, ties to the
      // earlier cell; with every value NaN both are the first cell.
      size_t i_min = 0, i_max = 0;
      bool found = false;
      for (size_t k = 0; k < observed.size(); ++k) {
        const double v = at(Xb, first + observed[k], zc);
        if (std::isnan(v)) continue;
        if (!found) {
          i_min = i_max = k;
          found = true;
        } else {
          if (v < at(Xb, first + observed[i_min], zc)) i_min = k;
          if (v > at(Xb, first + observed[i_max], zc)) i_max = k;
        }
      }
      const double x_min = at(Xb, first + observed[i_min], zc);
      const double x_max = at(Xb, first + observed[i_max], zc);
      const double z_min = at(Z, first + observed[i_min], zc);
      const double z_max = at(Z, first + observed[i_max], zc);
      const bool flat = x_max == x_min;  // the line would be 0/0
      // Observed x of 10 at z = 1 and 20 at z = 3 give a = 5 and b = 5, so a missing cell at z = 2
      // becomes 15. Here z_min and z_max are the Z values at the cells of extreme x, not the
      // extremes of Z.
      const double a = (x_max - x_min) / (z_max - z_min);
      const double b = x_max - a * z_max;
      for (int64_t i = 0; i < n; ++i)
        at(X, first + i, j) = missing[size_t(i)] ? (flat ? x_max : a * at(Z, first + i, zc) + b)
                                                 : at(Xb, first + i, zc);
    }
  }
}

}  // namespace velmora::runtime
