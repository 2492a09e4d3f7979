// Bootstrap summaries of one run: standard errors and percentile bounds of
// the fit measures, the HTMT ratios and the four parameter tables, the mean
// out-of-bag errors, and the series and replicate matrices handed to the
// caller.
#pragma once

#include <cstdint>

#include "mg_driver_state.h"
#include "mg_records.h"

namespace velmora::basic {

// Positions (1-based) of the lower and upper bound among est sorted
// replicates at level a: max(1, round(a * est)) and round((1 - a) * est),
// rounded half away from zero and limited to 0..65535.
int32_t mg_lower_position(double a, int32_t est);
int32_t mg_upper_position(double a, int32_t est);

// Rewrites every MgTableRecord field and the MgEtcRecord series and
// replicate matrices from the run's series. Does nothing when the run has
// no bootstrap samples (est 0) or no converged observed sample. Reads
// MgIniRecord, changes nothing in run.
void mg_bootstrap_summaries(const MgRunState& run, MgRecords* rec);

}  // namespace velmora::basic
