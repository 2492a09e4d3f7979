// The start weights of the observed sample take the signs of each group's
// blocks (runtime model/start_signs), once its data are prepared and before
// anything starts from them: the observed fit, the cross-validation of
// regularized and interaction, and the bootstrap passes' extended start
// weights. A bootstrap sample still starts from the observed solution.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_driver_state.h"

namespace velmora::basic {

// The signs of group g's (0-based) start weights over its rows (row_ranges
// C x 2, first and last) of the block-layout data est_data; false when
// every sign is +.
bool mg_group_start_signs(const runtime::DynArrayF64* est_data, const runtime::DynArrayF64* row_ranges,
                          int32_t g, int32_t J, const runtime::DynArrayF64* weight_pattern,
                          const runtime::DynArrayF64* vartype, std::vector<double>& signs);

// Signs the group blocks of run.start_W, the weight part of run.ext_start_W
// and ini_W (which holds the start until the observed sample replaces it).
void mg_orient_start_weights(const runtime::DynArrayF64* weight_pattern, const runtime::DynArrayF64* vartype,
                             MgRunState& run, runtime::DynArrayF64* ini_W);

}  // namespace velmora::basic
