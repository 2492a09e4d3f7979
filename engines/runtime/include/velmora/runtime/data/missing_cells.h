// Missing cells of group-sorted data: the mean substitution inside one
// group, and the map of cells that an imputing estimator completed on the
// standardised scale back to the scale of the data.
#pragma once

#include <cstdint>

#include "velmora/runtime/stats/blocked_sums.h"
#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Fills the missing cells of every column of `group` (one group's rows)
// with the mean of the column's observed cells: the column with its missing
// cells set to 0 is summed in `order` and divided by the group size less the
// missing count. A column without an observed cell becomes 0/0. A cell is
// missing as `is_missing` says; missing_rows is work space.
void substitute_means(DynArrayF64* group, double group_size, double missing_value,
                      DynArrayI32* missing_rows, SumOrder order = SumOrder::Sequential);

// X N x J raw data (rows sorted by group), in/out: every missing cell of
// every group receives its imputed value on the data scale. Z N x JC is the
// completed standardised data, Xb N x JC the raw block data. Within a group
// and indicator the observed cells holding the observed maximum and minimum
// (NaN passed over, ties to the earlier row) fix the line from standardised
// to raw values; when every observed value is the same, the missing cells
// take that value. An indicator without any observed cell in a group is
// left as it is. The row table holds first_g at element g and last_g at
// element T + g (1-based rows, T its first size entry); groups past its T
// rows are empty.
void impute_missing_cells(DynArrayF64* X, const DynArrayF64* Z, const DynArrayF64* Xb,
                          const double* group_row_table, const int32_t* group_row_table_size,
                          double C, double J, double missing_value);

}  // namespace velmora::runtime
