// Alternating least squares of a model with continuous indicators over
// several groups, on the stacked block-diagonal group matrices. Each group
// iterates on the J x J Cholesky factor of its cross-products when that
// factorisation succeeds, otherwise on its own rows.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_group_cross_products.h"

namespace velmora::basic {

namespace als {
class StackedScratch;  // mg_als_stacked.h
}

using runtime::DynArrayF64;

// Z N x JC in the group block layout; weight pattern JC x PC; loading-path
// pattern PC x (J+P); W, A, V in/out; L the C stacked identities of order
// J+P; equality_matrix over the free list of the loading-path pattern;
// loc_scale P entries; the group row table (first_g at element g, last_g at
// element T + g, size {T, 2}). Outputs: scores on the reduced rows (NN x PC),
// criterion, residual_ss C x (J+P), iterations, improvement.
void mg_als_multigroup(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                       const DynArrayF64* loading_path_pattern, DynArrayF64* W, DynArrayF64* A,
                       DynArrayF64* V, const DynArrayF64* L, const DynArrayF64* equality_matrix,
                       double J, double P, double C, double itmax, double ceps,
                       const DynArrayF64* loc_scale, const double* group_row_table,
                       const int32_t* group_row_table_size, DynArrayF64* scores,
                       double* criterion, DynArrayF64* residual_ss, double* iterations,
                       double* improvement,
                       MgGroupCrossProducts* cross_products = nullptr,
                       als::StackedScratch* scratch = nullptr);

namespace detail {
// The same estimation with every group kept at its own rows when `reduce`
// is false, so that the two paths can be compared.
void mg_als_multigroup_rows(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                            const DynArrayF64* loading_path_pattern, DynArrayF64* W,
                            DynArrayF64* A, DynArrayF64* V, const DynArrayF64* L,
                            const DynArrayF64* equality_matrix, double J, double P, double C,
                            double itmax, double ceps, const DynArrayF64* loc_scale,
                            const double* group_row_table, const int32_t* group_row_table_size,
                            DynArrayF64* scores, double* criterion, DynArrayF64* residual_ss,
                            double* iterations, double* improvement, bool reduce,
                            MgGroupCrossProducts* cross_products = nullptr,
                            als::StackedScratch* scratch = nullptr);
}  // namespace detail

}  // namespace velmora::basic
