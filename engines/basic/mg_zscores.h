// Column z-scores of the drawn and out-of-bag rows and of the out-of-bag
// scores, the value runtime::zscore_columns gives, bit for bit, with the
// sums of several columns run side by side.
#pragma once

#include <velmora/runtime/dyn_array.h>

namespace velmora::basic {

using runtime::DynArrayF64;

// out := (X - column mean) / column population deviation, a zero deviation
// taken as 1; each column's mean and deviation are summed in the order of
// the runtime routine (its rescaled sum of squares included). out may be X.
void zscore_columns_interleaved(const DynArrayF64* X, DynArrayF64* out);

}  // namespace velmora::basic
