// Run set-up of vorn_mg_ho2: settles the options that depend on one
// another, removes incomplete rows, codes the groups, builds the model of
// first- and second-order components, numbers and labels the parameters of
// the bootstrap tables and gives every result and work array its final size
// and starting contents. Nothing is estimated here.
#pragma once

#include "ho2_inputs.h"
#include "ho2_records.h"
#include "ho2_run_state.h"

namespace velmora::higher_order {

// The whole set-up, in the order the run needs it. A model of 100 or more
// groups (run.too_many_groups), or without a row left (run.no_rows), is
// refused with a line on standard output; its records keep their set-up
// contents and report no convergence.
void ho2_setup_run(Ho2Inputs& in, Ho2Records& rec, Ho2Run& run);

}  // namespace velmora::higher_order
