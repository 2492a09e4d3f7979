// Observed-sample results: the convergence verdict, the estimates, the group
// sizes, the parameter count, the fit values, the R2 tables and the imputed
// data, written into MgIniRecord once per run.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_driver_state.h"
#include "mg_records.h"

namespace velmora::basic {

using runtime::DynArrayF64;

// Completes the grouped data (N x J, group order) as the observed pass
// leaves them, when every indicator is continuous (nonmetric 0): option 2
// takes the mean-substituted data, option 3 fills the cells the estimation
// imputed. Z_imp := the completed data, or with nominal or ordinal
// indicators the estimation data of each row's group, in the data's order.
void mg_complete_observed_data(double nonmetric, double moption, double missing_value,
                               const DynArrayF64* substituted, const DynArrayF64* imputation,
                               const DynArrayF64* est_data, const DynArrayF64* row_ranges,
                               const DynArrayF64* row_order, int32_t J, int32_t C,
                               DynArrayF64* grouped_data, DynArrayF64* Z_imp);

// The loadings (first J columns) and paths (last P columns) of A.
void mg_split_loadings_paths(const DynArrayF64* A, int32_t J, int32_t P, DynArrayF64* loadings,
                             DynArrayF64* paths);

// After the fit of the observed pass: zeroes the unexplained R2 columns,
// completes the grouped data (mean substitution or imputed cells), builds
// Z_imp and writes the head of the record, the estimates, the fit values and
// the R2 tables.
void mg_store_observed_results(MgRunState& run, MgIniRecord& ini);

}  // namespace velmora::basic
