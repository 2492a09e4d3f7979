// Alternating least squares of the observed sample with least-squares
// imputation: the missing cells of the standardised data are extra free
// values of the criterion, completed in every pass.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {

namespace als {
class StackedScratch;  // mg_als_stacked.h
}

using runtime::DynArrayF64;

// Z N x JC in/out (the prepared standardised data in, the completed data
// out); Xb N x JC the raw block data, a missing cell holding missing_value
// (or NaN when missing_value is NaN). Only the cells of each group's own rows
// within its own column block are ever marked. The other arguments are those
// of mg_als_multigroup; scores come out N x PC.
void mg_als_impute(DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* weight_pattern,
                   const DynArrayF64* loading_path_pattern, DynArrayF64* W, DynArrayF64* A,
                   DynArrayF64* V, const DynArrayF64* L, const DynArrayF64* equality_matrix,
                   double J, double P, double C, double missing_value, double itmax, double ceps,
                   const DynArrayF64* loc_scale, const double* group_row_table,
                   const int32_t* group_row_table_size, DynArrayF64* scores, double* criterion,
                   DynArrayF64* residual_ss, double* iterations, double* improvement,
                   als::StackedScratch* scratch = nullptr);

}  // namespace velmora::basic
