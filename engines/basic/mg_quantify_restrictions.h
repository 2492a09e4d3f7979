// The two measurement restrictions of optimal scaling: given the target
// column of one indicator in one group, the nominal fit (category means
// scaled to unit sum of squares) and the ordinal fit (monotone regression in
// the order of the observed values, centred and scaled).
#pragma once

#include <cstdint>
#include <vector>

#include "mg_als_common.h"

namespace velmora::basic::als {

// Working records of the fits, reused across indicators.
struct RestrictionWork {
  Holder G, D, Q, y{1}, q{1}, order{1}, values{1}, fit{1}, target{1}, lu, column;
  ArrayHolder<int32_t> index{1}, ipiv;
  std::vector<double> run;  // the sort positions of one run of ties
  std::vector<int32_t> category;      // each row's nominal category, -1 for none
  std::vector<double> sums, counts;   // each category's target sum and rows
};

// Both fits read the n target values of `target` (n x 1) for the n rows
// from 0-based row `first` of data column j, with the column's sort
// positions and tie sizes (mg_als_sorting.h), and on success leave the new
// column in `out` (n x 1) and return true. A nominal indicator's categories
// are the distinct codes its rows hold (a NaN row is in none and takes 0);
// with fewer than two of them, or targets whose category sums are all 0,
// the column is zeros. They return false when the indicator keeps its
// column: an ordinal fit of zero length after centring, or sort positions
// that are not a sort of the group's rows.
bool fit_nominal(const DynArrayF64* Xb, const DynArrayF64* tie_sizes, const DynArrayF64* sort_positions,
                 int32_t first, int32_t n, int32_t j, const DynArrayF64* target, RestrictionWork& w,
                 DynArrayF64* out);
bool fit_ordinal(const DynArrayF64* tie_sizes, const DynArrayF64* sort_positions, int32_t first,
                 int32_t n, int32_t j, const DynArrayF64* target, RestrictionWork& w,
                 DynArrayF64* out);

}  // namespace velmora::basic::als
