// Carries the cells that the least-squares imputation completed on the
// standardised scale back to the scale of the data.
#pragma once

#include <cstdint>

#include <velmora/runtime/dyn_array.h>

namespace velmora::basic {

using runtime::DynArrayF64;

// X N x J raw data (rows sorted by group), in/out: every missing cell of
// every group receives its imputed value on the data scale. Z N x JC is the
// completed standardised data, Xb N x JC the raw block data. Within a group
// and indicator the observed cells holding the observed maximum and minimum
// fix the line from standardised to raw values; when every observed value
// is the same, the missing cells take that value. An indicator without any
// observed cell in a group is left as it is.
void mg_impute_missing_cells(DynArrayF64* X, const DynArrayF64* Z, const DynArrayF64* Xb,
                             const double* group_row_table, const int32_t* group_row_table_size,
                             double C, double J, double missing_value);

}  // namespace velmora::basic
