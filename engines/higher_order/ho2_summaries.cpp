/*
 * Adds the second-order weights to the summaries that engine_basic forms for the other parameters.
 */
#include "ho2_summaries.h"

#include <velmora/runtime/bootstrap/bootstrap_summaries.h>

#include "mg_summaries.h"

namespace velmora::higher_order {

void ho2_bootstrap_summaries(const Ho2Run& run, Ho2Records* rec) {
  const basic::MgSummaryInput in =
      basic::mg_summary_input_of(run, run.NP, run.W1_replicates, run.labels_W1, run.est_W1);
  basic::mg_bootstrap_summaries(in, &rec->mg);
  // Returns with W2_table and MatW2 as set-up left them.
  if (run.est <= 0 || run.no_rows || run.too_many_groups) return;
  runtime::KeptSamples kept(run.sample_states, run.est);
  // Interval positions count the kept samples, not R.
  const int32_t lo = runtime::lower_position(0.025, kept.count()),
                hi = runtime::upper_position(0.025, kept.count());
  runtime::parameter_table(run.labels_W2, run.est_W2, kept.rows_of(run.W2_replicates), lo, hi,
                           rec->W2_table);
  // Transposes all R rows, including samples the table leaves out.
  runtime::transposed(run.W2_replicates, rec->MatW2);
}

}  // namespace velmora::higher_order
