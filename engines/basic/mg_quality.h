// Quality measures of the observed sample, group by group: VIFs of the
// measurement and structural models, AVE, composite reliability, alpha,
// dimensionality, HTMT, the Fornell-Larcker matrix, f-squared, indicator-
// component correlations, standardised and convex scores, component
// correlations and the matrix of sample and residual correlations; and the
// observed parameter values that head the bootstrap tables.
#pragma once

#include "mg_driver_state.h"
#include "mg_records.h"
#include "mg_unpack.h"

namespace velmora::basic {

// Loading members of component p (1-based): indicators with a nonzero entry
// in row p of the loading pattern; `exclusive` when none of them loads on
// another component.
struct MgLoadingMembers {
  std::vector<int32_t> members;
  bool exclusive = true;
};
MgLoadingMembers mg_loading_members(const DynArrayF64* C_pattern, int32_t p);

// Reads the grouped data (data scale), the observed pass's estimation data,
// scores, estimates and F'F from `run`, the model patterns from `in`, and
// fills every quality field of `ini` plus run.est_W .. run.est_CORF.
void mg_observed_quality(const MgInputs& in, MgRunState& run, MgIniRecord& ini);

}  // namespace velmora::basic
