#include "ho2_summaries.h"

#include <velmora/runtime/bootstrap_summaries.h>

#include "mg_summaries.h"

namespace velmora::higher_order {

void ho2_bootstrap_summaries(const Ho2Run& run, Ho2Records* rec) {
  basic::MgSummaryInput in;
  in.est = run.est;
  in.P = run.NP;
  in.no_rows = run.no_rows;
  in.too_many_groups = run.too_many_groups;
  in.share_series = run.share_series;
  in.FIT_series = run.FIT_series;
  in.FITs_series = run.FITs_series;
  in.FITm_series = run.FITm_series;
  in.AFIT_series = run.AFIT_series;
  in.GFI_series = run.GFI_series;
  in.SRMR_series = run.SRMR_series;
  in.OPE_series = run.OPE_series;
  in.OPEs_series = run.OPEs_series;
  in.OPEm_series = run.OPEm_series;
  in.W_replicates = run.W1_replicates;
  in.C_replicates = run.C_replicates;
  in.B_replicates = run.B_replicates;
  in.CORF_replicates = run.CORF_replicates;
  in.HTMT_replicates = run.HTMT_replicates;
  in.labels_W = run.labels_W1;
  in.labels_C = run.labels_C;
  in.labels_B = run.labels_B;
  in.labels_CORF = run.labels_CORF;
  in.est_W = run.est_W1;
  in.est_C = run.est_C;
  in.est_B = run.est_B;
  in.est_CORF = run.est_CORF;
  basic::mg_bootstrap_summaries(in, &rec->mg);
  if (run.est <= 0 || run.no_rows || run.too_many_groups || !rec->mg.ini->converged) return;
  const int32_t lo = runtime::lower_position(0.025, run.est),
                hi = runtime::upper_position(0.025, run.est);
  runtime::parameter_table(run.labels_W2, run.est_W2, run.W2_replicates, lo, hi, rec->W2_table);
  runtime::transposed(run.W2_replicates, rec->MatW2);
}

}  // namespace velmora::higher_order
