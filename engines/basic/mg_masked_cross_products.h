// The residual cross-products of the fit measures, needed only where two
// indicators share a block of components: the masked value of
// runtime::matmul_tn(E, E), bit for bit, without summing the cells the mask
// clears.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {

using runtime::DynArrayF64;

// out (p x p) := E'E where mask (p x p, column-major) is set, +0.0 elsewhere.
// Every kept cell is its own sum over the rows of E in order, started from
// +0.0, as the full product sums it (the two operands of each term commute,
// so a cell and its mirror hold one value).
void masked_cross_products(const DynArrayF64* E, const std::vector<uint8_t>& mask, DynArrayF64* out);

// The same over p columns of n values each, read in place; a null mask keeps
// every cell, which gives runtime::matmul_tn(X, X) of those columns.
void masked_cross_products_of_columns(const double* const* columns, int64_t p, int64_t n,
                                      const std::vector<uint8_t>* mask, DynArrayF64* out);

}  // namespace velmora::basic
