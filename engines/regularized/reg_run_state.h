// Everything one vorn_reg run settles at set-up and carries through its
// sample loop: engine_basic's run state (the set-up is engine_basic's, with
// every indicator continuous) and what the penalties add. The fields keep
// engine_basic's names; here est_data holds per-group z-scores (the sample
// the penalized ALS fits), F their scores and FtF the component
// correlations F_g'F_g / N_g of every group on its diagonal block.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_driver_state.h"
#include "reg_prediction_errors.h"

namespace velmora::regularized {

using runtime::ArrayHolder;

// Per-group work arrays of a pass, kept from sample to sample.
struct RegPassScratch {
  ArrayHolder<double> Zg, Wg, Fg, FgtFg;
  ArrayHolder<double> whole_data;  // a view of the pass's data when one group has all the rows
  ArrayHolder<double> gamma;       // the ALS's scores on its working rows (not read)
  RegOobScratch oob;
};

struct RegRunState : basic::MgRunState {
  double lnorm = 0, nfold = 0;
  // The penalties chosen at the observed sample, used by every fit.
  double lambda_W = 0, lambda_C = 0, lambda_B = 0;
  RegPassScratch reg;
};

}  // namespace velmora::regularized
