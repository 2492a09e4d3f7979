// Working arrays of one bootstrap pass of vorn_mg_ho2 that keep their blocks
// from sample to sample: sized by a worker's first sample, reused by every
// later one, so that the loop neither allocates nor returns memory per sample.
#pragma once

#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/sample_signs.h>

#include "mg_als_stacked.h"
#include "mg_sample_scratch.h"

namespace velmora::higher_order {

using runtime::ArrayHolder;

// Out-of-bag prediction errors, group block by group block.
struct Ho2OobScratch {
  ArrayHolder<double> cross;  // X_g'X_g of every group, J*C x J
  ArrayHolder<double> block;  // one group's X_g'X_g as the product forms it
  // Group g's rescaled weights (J x P1), its score weights U = W1_g V2_g
  // (J x NP), its residual weights (J x (J+NP)) and the squared residual sums.
  std::vector<double> Wg, U, K, s;
  std::vector<int32_t> nonzero_u, nonzero_v;  // the quadratic forms' nonzero cells
  // Out-of-bag rows formed from the counts, for a sample whose draw left
  // them unwritten and gave no products.
  ArrayHolder<double> formed_rows;
  basic::MgOobQuantifyWork quantify;  // a nonlinear analysis's out-of-bag rows
};

struct Ho2SampleScratch {
  basic::MgDrawScratch draw;
  basic::MgFitScratch fit;
  Ho2OobScratch oob;
  basic::als::StackedScratch als;
  ArrayHolder<double> A1;  // the first-order rows of A, for GFI and SRMR
  ArrayHolder<double> htmt_Zg, htmt_table;
  runtime::ComponentSigns signs;  // the pass's constructs against the observed ones
  std::vector<int32_t> score_rows;  // per score column: its first and last nonzero row
};

}  // namespace velmora::higher_order
