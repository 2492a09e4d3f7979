// Z_g'Z_g of every group as the estimation summed it before reducing the
// group to its Cholesky factor, with the rows it summed over, so that the fit
// measures of the same pass take the matrices instead of summing them again.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {

struct MgGroupCrossProducts {
  runtime::ArrayHolder<double> blocks;  // J*C x J, group g in rows (g-1)J+1..gJ
  std::vector<int32_t> first, count;    // 0-based first data row and row count per group
  bool filled = false;                  // set by the estimation, taken by the next fit
  bool whole_product = false;           // one group: blocks is matmul_tn(Z, Z) of all of Z
};

}  // namespace velmora::basic
