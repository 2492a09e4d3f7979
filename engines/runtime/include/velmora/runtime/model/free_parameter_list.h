// Equality constraints of loadings and paths: the free entries of a
// loading-path pattern, and the matrix that replaces the values of each
// equality label by their mean.
#pragma once

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Pattern value that marks an unconstrained entry: free, but tied to nothing.
inline constexpr double kFreeMark = 99.0;

// Reads the pattern's m x n values in column-major order. An entry is free
// when it is 1 or more; a free entry other than 99 carries its value as an
// equality label. equality_matrix becomes q x q over the q free entries;
// labelled_count is the number of labelled entries and largest_label the
// largest of them (0 when there are none). The pattern is only read.
void list_free_parameters(const DynArrayF64* pattern, DynArrayF64* equality_matrix,
                          double* labelled_count, double* largest_label);

// The start values of a copy of a pattern: every entry marked free (exactly
// 99) becomes 1.0 when ini_flag is 0, otherwise the next uniform of the
// engine's stream, in column-major order (one draw of all of them).
void fill_start_values(DynArrayF64* pattern_copy, double ini_flag);

}  // namespace velmora::runtime
