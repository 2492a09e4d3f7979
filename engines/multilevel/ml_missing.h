// Missing cells of the observed sample: group means in the missing cells
// and a whole-sample standardisation before the estimation, and the cells
// the imputing estimator re-estimated carried back to the data scale after it.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::multilevel {

using runtime::DynArrayF64;

// Z N x J in group order (read only); group_ranges C x 2 with the first and
// last row of every group, leading dimension group_ranges_size[0]. z_sub :=
// Z with every missing cell holding its group's mean of the indicator's
// observed cells (blocked sum); z_std := z_sub centred over all rows and
// scaled to unit length, a constant column NaN; z_raw := Z as passed when
// moption is 3, else 0 x 0. An indicator without observed cell in a group
// gets NaN there.
void ml_prepare_missing(const DynArrayF64* Z, const double* group_ranges,
                        const int32_t* group_ranges_size, double group_total, double moption,
                        double missing_value, DynArrayF64* z_std, DynArrayF64* z_sub,
                        DynArrayF64* z_raw);

// Z N x J in/out: every missing cell of z_raw gets a z_std(r, j) + b, the
// line through the observed extremes of column j; observed cells take z_raw.
// row_span {1, N} gives the rows (its second entry), J the columns. A column
// whose observed cells hold one value imputes that value; one without an
// observed cell is left as it is.
void ml_impute_missing_cells(DynArrayF64* Z, const DynArrayF64* z_std, const DynArrayF64* z_raw,
                             const double* row_span, double J, double missing_value);

}  // namespace velmora::multilevel
