// The reliability measures of a component's loading block (AVE, composite
// reliability, alpha, dimensionality), the Fornell-Larcker matrix and the
// f-squared of the paths, as every engine reports them. The engines differ
// only in the order of their sums, which fixes the last bits.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/runtime/stats/blocked_sums.h"
#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Loading members of component p (1-based): indicators with a nonzero entry
// in row p of the loading pattern; `exclusive` when none of them loads on
// another component.
struct LoadingMembers {
  std::vector<int32_t> members;
  bool exclusive = true;
};
LoadingMembers loading_members(const DynArrayF64* C_pattern, int32_t p);

// AVE, alpha and rho are NaN unless the members are exclusive; dimension is
// the number of singular values above 1 of the members' correlations.
struct BlockQuality {
  double ave, alpha, rho, dimension;
};

// The measures of one loading block. r2 and loading hold the members' R2
// and loadings in member order; R is column_correlations of the indicators
// (alpha and the dimension read the members' block). `order` is the order
// of every sum. A block without members gives NaN and dimension 0.
BlockQuality block_quality(const LoadingMembers& m, const double* r2, const double* loading,
                           const DynArrayF64* R, SumOrder order);

// The P x P block of a Fornell-Larcker matrix at out(first + 1.., first + 1..):
// root AVE on the diagonal, the component correlations
// corr(corr_first + r, corr_first + c) below it and zeros above. ave(k) is
// ave[(k - 1) * ave_step].
void fornell_larcker_block(const double* ave, int64_t ave_step, const DynArrayF64* corr,
                           int32_t corr_first, int32_t P, DynArrayF64* out, int32_t first);

// f-squared b^2 / (1 - b^2) of every path b = paths(r, first_col + k),
// r = 1..nrows, k = 1..ncols, at out(k, r): out is resized to ncols x nrows,
// laid out like the transposed paths.
void f_squared_transposed(const DynArrayF64* paths, int32_t first_col, int32_t nrows, int32_t ncols,
                          DynArrayF64* out);

}  // namespace velmora::runtime
