// Identifying columns of the per-parameter result tables: for every group
// and every listed position, the group number and the row and column
// subscripts of the parameter in its pattern matrix.
#pragma once

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Each *_idx is a vector of 1-based column-major positions (first size entry
// = its length k); each output becomes (k * ng) x 3, group-major: [group,
// row, column].
//   w_idx:    free weights in the J x P weight pattern      -> (row, column)
//   c_idx:    loadings in the transposed (J x P) loading pattern -> (component, indicator)
//   b_idx:    paths in the transposed (P x P) path pattern   -> (from, to)
//   pair_idx: strictly lower triangle of a P x P matrix      -> (later, earlier)
void parameter_subscripts(const DynArrayF64* w_idx, const DynArrayF64* c_idx, const DynArrayF64* b_idx,
                          const DynArrayF64* pair_idx, double ng, double j, double p, DynArrayF64* w_labels,
                          DynArrayF64* c_labels, DynArrayF64* b_labels, DynArrayF64* pair_labels);

} // namespace velmora::runtime
