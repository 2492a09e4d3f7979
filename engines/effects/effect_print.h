// Trace output of matrices on standard output, shared with the higher-order
// engine's run driver.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::effects {

// "label -> " and the extents, then the elements with three decimals: one
// per line for a vector, row by row (tab after each) for a matrix, nothing
// for more than two dimensions.
void print_labelled_matrix(const char* label, const runtime::DynArrayF64* M);

// The same print under the fixed label "Table id".
void md_print_result_table(const char* label, const runtime::DynArrayF64* M);

} // namespace velmora::effects
