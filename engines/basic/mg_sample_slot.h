// One bootstrap sample in flight: a pass state of its own (the set-up values
// a pass reads, copied once, and the pass's work arrays, which keep their
// blocks from sample to sample) and what the sample leaves for row b of
// the series until its commit stores it.
#pragma once

#include "mg_driver_state.h"
#include "mg_series.h"

namespace velmora::basic {

struct MgSampleSlot {
  MgRunState pass;
  MgSampleValues values;
  bool ready = false;  // pass holds the run's set-up values
};

// Copies into `pass` every set-up value and array a bootstrap pass reads
// from its run state. The drawn data, the series and the label tables stay
// with the run.
void mg_copy_pass_setup(const MgRunState& run, MgRunState& pass);

}  // namespace velmora::basic
