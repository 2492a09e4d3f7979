// The finishing steps of vorn_multilevel: the size dump on standard output
// and the copy of the three records into the caller's buffers, each field
// over its own element count.
#pragma once

#include <cstdint>

#include <velmora/api/multilevel.h>

#include "ml_records.h"

namespace velmora::multilevel {

// The caller's 65 buffers in list order; IniOutputs element 0 is the one
// 32-bit integer, so ini[0] is unused.
struct MlOutputBuffers {
  int32_t* converged = nullptr;
  double* ini[VORN_MULTILEVEL_INI_OUTPUTS] = {};
  double* table[VORN_MULTILEVEL_TABLE_OUTPUTS] = {};
  double* etc[VORN_MULTILEVEL_ETC_OUTPUTS] = {};
};

// Leaves the outputs whose size follows the caller's group count as the
// caller filled them (their buffers become null): a run without rows has no
// group to report, and a caller counts none in a group column of no rows,
// where the set-up's records hold one group.
void ml_skip_group_wise_outputs(MlOutputBuffers* out);

void ml_print_sizes(const MlRecords& rec);
// Prints "INI start", "Table start" and "Etc start" before the three lists.
void ml_copy_outputs(const MlRecords& rec, const MlOutputBuffers& out);

}  // namespace velmora::multilevel
