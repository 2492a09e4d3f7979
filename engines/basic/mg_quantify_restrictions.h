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
};

// Both fits read the n target values of `target` (n x 1) for the n rows
// from 0-based row `first` of data column j, and on success leave the new
// column in `out` (n x 1) and return true. They return false when the
// indicator keeps its column: a nominal category between 1 and K without a
// row, an ordinal fit of zero length after centring, or sort positions that
// are not a sort of the group's rows.
bool fit_nominal(const DynArrayF64* Xb, int32_t first, int32_t n, int32_t j,
                 const DynArrayF64* target, RestrictionWork& w, DynArrayF64* out);
bool fit_ordinal(const DynArrayF64* tie_sizes, const DynArrayF64* sort_positions, int32_t first,
                 int32_t n, int32_t j, const DynArrayF64* target, RestrictionWork& w,
                 DynArrayF64* out);

}  // namespace velmora::basic::als
