/*
 * Maps imputed values from the standardised scale back to raw units, one group and one indicator
 * at a time. Missing cells are found in the raw block, a line is fixed by the smallest and largest
 * observed values, and the missing cells are read off it from their values in Z. The completed
 * column then goes into X.
 */
#include "mg_impute_missing_cells.h"

#include <cmath>
#include <vector>

#include "mg_als_common.h"

namespace velmora::basic {

using als::at;

void mg_impute_missing_cells(DynArrayF64* X, const DynArrayF64* Z, const DynArrayF64* Xb,
                             const double* group_row_table, const int32_t* group_row_table_size,
                             double C_value, double J_value, double missing_value) {
  const int32_t J = als::whole(J_value), C = als::whole(C_value);
  const bool nan_code = std::isnan(missing_value);
  const auto groups =
      als::read_group_rows(group_row_table, group_row_table_size, C, runtime::rows(Xb));
  als::Holder block;
  std::vector<int32_t> observed;
  std::vector<bool> missing;
  for (int32_t g = 0; g < C; ++g) {
    const int32_t first = groups[size_t(g)].first, n = groups[size_t(g)].count;
    if (n == 0) continue;
    als::copy_block(Xb, first, g * J, n, J, block);
    for (int32_t j = 0; j < J; ++j) {
      // Z and Xb have separate columns for each group while X has one per indicator: with J = 4, g
      // = 1 and j = 2 the column in Z is 6.
      const int32_t zc = g * J + j;
      missing.assign(size_t(n), false);
      observed.clear();
      bool any_missing = false;
      for (int32_t i = 0; i < n; ++i) {
        const double v = at(block, i, j);
        // NaN equals nothing, so a NaN code needs its own test. With a numeric code, NaN cells
        // count as observed and stay NaN.
        const bool m = nan_code ? std::isnan(v) : v == missing_value;
        missing[size_t(i)] = m;
        any_missing |= m;
        if (!m) observed.push_back(i);
      }
      if (!any_missing || observed.empty()) continue;

      // Smallest and largest observed values, NaN passed over, ties to the
      // earlier cell; with every value NaN both are the first cell.
      size_t i_min = 0, i_max = 0;
      bool found = false;
      for (size_t k = 0; k < observed.size(); ++k) {
        const double v = at(block, observed[k], j);
        if (std::isnan(v)) continue;
        if (!found) {
          i_min = i_max = k;
          found = true;
        } else {
          if (v < at(block, observed[i_min], j)) i_min = k;
          if (v > at(block, observed[i_max], j)) i_max = k;
        }
      }
      const double x_min = at(block, observed[i_min], j), x_max = at(block, observed[i_max], j);
      const double z_min = at(Z, first + observed[i_min], zc);
      const double z_max = at(Z, first + observed[i_max], zc);
      const bool flat = x_max == x_min;  // the line would be 0/0
      const double a = (x_max - x_min) / (z_max - z_min);
      // Raw values 2 and 10 at z = -1 and 1 give a = 4 and b = 6, so an imputed z of 0.5 becomes
      // 8. When flat is set, a and b are computed but not used.
      const double b = x_max - a * z_max;
      for (int32_t i = 0; i < n; ++i) {
        if (!missing[size_t(i)]) continue;
        at(block, i, j) = flat ? x_max : a * at(Z, first + i, zc) + b;
      }
      for (int32_t i = 0; i < n; ++i) at(X, first + i, j) = at(block, i, j);
    }
  }
}

}  // namespace velmora::basic
