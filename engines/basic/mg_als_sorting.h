// Sort positions and tie sizes of one data column within one group, as the
// nonmetric ALS records them once per call for the ordinal quantification.
#pragma once

#include <cstdint>

#include "mg_als_common.h"

namespace velmora::basic::als {

// For the `count` rows from 0-based row `first` of column j of Xb: row
// first + k - 1 of column j of `sort_positions` receives the within-group
// position of the k-th smallest value (stable, NaN last) and the same cell
// of `tie_sizes` the number of values exactly equal to it (1 for a NaN).
void column_tie_table(const DynArrayF64* Xb, int32_t first, int32_t count, int32_t j,
                      DynArrayF64* tie_sizes, DynArrayF64* sort_positions);

// Its working records, kept by a caller that tabulates column after column.
struct TieWork {
  Holder values{1}, sorted{1}, order{1}, ties{1};
  ArrayHolder<int32_t> index{1};
};
void column_tie_table(const DynArrayF64* Xb, int32_t first, int32_t count, int32_t j,
                      DynArrayF64* tie_sizes, DynArrayF64* sort_positions, TieWork& work);

}  // namespace velmora::basic::als
