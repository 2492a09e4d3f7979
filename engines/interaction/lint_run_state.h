// Everything one vorn_lint run settles at set-up and carries through its
// sample loop: engine_basic's run state, whose fields keep their names, and
// what the product terms and the path penalty add. Over the structural
// variables (NP = P + I of them) the model arrays have these shapes, with
// one group:
//   C_pattern NP x J (the I term rows 0), A_pattern and stacked_A_pattern,
//   start_A and Ab NP x T (T = J + NP), ext_start_W the start V J x (J + P),
//   layout the (J + P) identity, loading_pattern_t J x NP,
//   path_pattern_t NP x NP, no_incoming NP, F N x NP and FtF the NP x NP
//   correlations of the scores (component columns, then the terms).
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/run/engine_inputs.h>

#include "lint_als_core.h"
#include "lint_statistics.h"
#include "mg_driver_state.h"

namespace velmora::interaction {

using runtime::ArrayHolder;

struct LintRunState : basic::MgRunState {
  int32_t I = 0, T = 0;  // product terms, columns of A (NP = P + I is engine_basic's)
  int32_t NR = 0;                // pairs of structural variables
  // The input failed a check of the set-up (several groups, shapes, pairs):
  // nothing is estimated and the record keeps a head of NaN.
  bool refused = false;
  ArrayHolder<double> IA;         // I x 2
  ArrayHolder<double> incidence;  // P x NP
  // The penalty type as the ALS reads it: lnorm 1 or 2 as one value of size
  // {1, 1}, or size {0, 0} for no penalty.
  double penalty_type = 0;
  int32_t penalty_size[2] = {0, 0};
  double nfold = 0;
  double lambda_B = 0;  // the path penalty of every fit of the run
  runtime::NameList labels;  // the components' and terms' names, as lint_structural_labels gives them
  // The ALS's working records, kept from sample to sample by each worker.
  InteractionAls als;
  // The pass's component scores are Z W of its data and final weights: the
  // fit takes them and their F'F instead of forming them again.
  bool scores_match_weights = false;
  ArrayHolder<double> score_products;  // P x P
  ArrayHolder<double> moments;         // J x J, Z'Z / N of a bootstrap pass
  LintOobScratch oob;
  // The pass fits its distinct drawn rows (est_data, data order), row i
  // weighted by row_weights[i], its number of draws.
  bool weighted_rows = false;
  // The draw formed the out-of-bag rows and found every value finite.
  bool oob_rows_finite = false;
  // A model without product terms fitted from its weighted rows takes its
  // out-of-bag errors from the out-of-bag rows' z-score products, which
  // the draw summed (DrawnSample::oob_products): the rows are formed only
  // where the products cannot stand in for them.
  bool oob_from_products = false;
  std::vector<double> row_weights;
  ArrayHolder<double> sample_ztz;  // J x J, the sample's Z'Z from its counts
  LintRowWeights weighting;
};

}  // namespace velmora::interaction
