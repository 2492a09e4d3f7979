// The last step of vorn_mg_ho2 that touches the result records: engine_basic's
// copy with the second-order weight table at TableOutputs 12 and their
// replicates at EtcOutputs 7, the later Etc fields one place further on.
#pragma once

#include <cstdint>

#include <velmora/api/higher_order.h>

#include "ho2_records.h"

namespace velmora::higher_order {

// The caller's 55 buffers in list order; IniOutputs element 0 is the one
// 32-bit integer, so ini[0] is unused.
struct Ho2OutputBuffers {
  int32_t* converged = nullptr;
  double* ini[VORN_HO2_INI_OUTPUTS] = {};
  double* table[VORN_HO2_TABLE_OUTPUTS] = {};
  double* etc[VORN_HO2_ETC_OUTPUTS] = {};
};

// Prints "INI start", "Table start" and "Etc start" before the three lists.
void ho2_copy_outputs(const Ho2Records& rec, const Ho2OutputBuffers& out);

}  // namespace velmora::higher_order
