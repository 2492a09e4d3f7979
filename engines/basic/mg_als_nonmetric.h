// Alternating least squares with nominal and ordinal indicators, quantified
// by optimal scaling inside the iterations, for one group or several.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {

namespace als {
class StackedScratch;  // mg_als_stacked.h
}

using runtime::DynArrayF64;

// Z N x JC in/out (standardised data in, the quantified data of the last
// pass out); Xb N x JC the same rows on the data scale; Vartype 1 x J
// (0 continuous, 1 nominal, 2 ordinal); group_sizes N_1 .. N_C. The other
// arguments are those of mg_als_multigroup; scores come out N x PC.
void mg_als_nonmetric(DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* weight_pattern,
                      const DynArrayF64* loading_path_pattern, DynArrayF64* W, DynArrayF64* A,
                      DynArrayF64* V, const DynArrayF64* L, const DynArrayF64* Vartype,
                      const DynArrayF64* equality_matrix, double J, double P, double C,
                      const DynArrayF64* loc_scale, const double* group_row_table,
                      const int32_t* group_row_table_size, const double* group_sizes,
                      double itmax, double ceps, DynArrayF64* scores, double* criterion,
                      DynArrayF64* residual_ss, double* iterations, double* improvement,
                      als::StackedScratch* scratch = nullptr);

}  // namespace velmora::basic
