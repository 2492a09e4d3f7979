// Bootstrap summaries of a vorn_mg_ho2 run: engine_basic's summaries over
// the first-order weights, loadings, paths, correlations and HTMT ratios
// (the HTMT level counting the pairs of all NP components), with the
// second-order weight table and its replicates beside them.
#pragma once

#include "ho2_records.h"
#include "ho2_run_state.h"

namespace velmora::higher_order {

// Rewrites the Table record and the Etc series and replicate matrices from
// the run's series; does nothing when the run has no bootstrap samples or no
// converged observed sample (the tables keep their labels and zeros).
void ho2_bootstrap_summaries(const Ho2Run& run, Ho2Records* rec);

}  // namespace velmora::higher_order
