// HTMT ratios from a group's cross-product matrix that the fit measures have
// already formed, so that the sample loop sums Z_g'Z_g once per group.
#pragma once

#include <velmora/runtime/dyn_array.h>

namespace velmora::basic {

using runtime::DynArrayF64;

// The table runtime::htmt_table(z, pattern, table) gives, bit for bit, from
// R = z'z (the runtime's own product of z with itself): rows (i, j,
// HTMT(i, j)) for the component pairs i < j in order.
void htmt_table_of_cross_products(const DynArrayF64* R, const DynArrayF64* pattern, DynArrayF64* table);

}  // namespace velmora::basic
