// Bootstrap samples read back from the arrays a previous run stored (reuse
// mode); the store itself is runtime::store_drawn_sample into the Etc
// record's pages (runtime/bootstrap/stored_sample_pages.h).
#pragma once

#include "mg_driver_state.h"
#include "mg_unpack.h"

namespace velmora::basic {

// Sample run.b from the caller's stored arrays into run.est_data,
// run.oob_rows and run.oob_n, and with nominal or ordinal indicators
// (nonmetric above 0) its data-scale rows into run.data_scale.
void mg_reuse_sample(const MgInputs& in, MgRunState& run);

}  // namespace velmora::basic
