// Heterotrait-monotrait ratios of absolute correlations for every pair of
// components, with R = Z'Z taken as the correlation matrix of the
// indicators (the data come standardised so that this holds).
#pragma once

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// pattern J x P: indicator a belongs to component c where pattern(a, c) != 0
// (NaN included). table becomes P(P-1)/2 x 3, rows (i, j, HTMT(i, j)) for
// i < j in the order (1,2), (1,3), ..., (2,3), ...
void htmt_table(const DynArrayF64* z, const DynArrayF64* pattern, DynArrayF64* table);

// The same table from R = z'z that a caller has already formed.
void htmt_table_of_cross_products(const DynArrayF64* r, const DynArrayF64* pattern, DynArrayF64* table);

// The same table, and matrix P x P with HTMT(i, j) above the diagonal and 0
// on and below it.
void htmt_table_and_matrix(const DynArrayF64* z, const DynArrayF64* pattern, DynArrayF64* table,
                           DynArrayF64* matrix);
// The same table and matrix from R = z'z that a caller has already formed.
void htmt_table_and_matrix_of_cross_products(const DynArrayF64* r, const DynArrayF64* pattern,
                                             DynArrayF64* table, DynArrayF64* matrix);

} // namespace velmora::runtime
