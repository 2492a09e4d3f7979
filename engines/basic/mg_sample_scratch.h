// Working arrays of one bootstrap sample that keep their blocks from sample
// to sample: sized by the first sample of a run, reused by every later one,
// so that the loop neither allocates nor returns memory per sample.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/sample_signs.h>
#include <velmora/runtime/bootstrap/drawn_sample.h>
#include <velmora/runtime/bootstrap/sample_draw.h>

#include "mg_als_stacked.h"
#include "mg_group_cross_products.h"

namespace velmora::basic {

using runtime::ArrayHolder;

// The draw of one stratified sample: the runtime's (bootstrap/sample_draw.h).
using MgDrawScratch = runtime::SampleDrawWork;

// GFI, SRMR and the residual correlations of one group after another.
struct MgFitScratch {
  ArrayHolder<double> Zg, S, Wg, Fg, Cg, FC, E, Theta, Ecorr, FtF, CtF, Sigma, centred;
  // Z_g'Z_g of every group (J*C x J, group g in rows (g-1)J+1..gJ) and the
  // pass whose estimation data they were summed from (-1: none).
  ArrayHolder<double> cross_products;
  int32_t cross_products_pass = -1;
  // One group whose Z'Z is the estimation's matmul_tn of all of Z: the
  // same product the quality measures would form again.
  bool cross_products_whole = false;
  // The estimation's Z_g'Z_g of the same pass, when it left them.
  MgGroupCrossProducts given;
  // The scores of the only group and their F'F, when the pass formed them
  // from the same data and weights; taken by the next fit.
  const runtime::DynArrayF64* given_scores = nullptr;
  const runtime::DynArrayF64* given_score_products = nullptr;
  std::vector<const double*> Z_columns, F_columns;  // read in place
  // Set by mg_score_products when F'F came from Z'Z: the fit of the same
  // pass then works from the moments too, with SW = (Z'Z) W.
  bool from_moments = false;
  ArrayHolder<double> SW;
  // The residual block mask and its working lists.
  struct MaskWork {
    std::vector<uint8_t> M, Q;
    std::vector<int32_t> comps, members;
  } mask;
};

// Out-of-bag prediction errors.
struct MgOobScratch {
  ArrayHolder<double> F0, F, V, VL, FA;
  std::vector<const double*> V_columns;  // the columns of V, read in place
  std::vector<const double*> F_columns;  // and those of the scores
  std::vector<double> errors;            // squared-error sum of each variable
  std::vector<double> rows_block;        // J x 256: out-of-bag rows formed from the counts
  std::vector<const double*> block_columns;  // its columns and the scores' rows beside them
  std::vector<double> off_rows;          // by group: a score column's value off the group's rows
  // by group: the other groups' terms of one variable (their groups and
  // values) and every group's sum of them for every variable
  std::vector<int32_t> other_groups;
  std::vector<double> other_values, other_sums;
};

struct MgSampleScratch {
  MgDrawScratch draw;
  MgFitScratch fit;
  MgOobScratch oob;
  ArrayHolder<double> htmt_Zg, htmt_table;  // per-group block of the HTMT replicates
  ArrayHolder<double> start_V;              // extended start weights of the pass
  // start_V holds zeros outside its group blocks, which the estimation never
  // writes: a later pass of the same shape copies the blocks alone.
  bool start_V_zeros_kept = false;
  // The pass's W holds the observed weights' cells outside its group blocks,
  // which the estimation never writes.
  bool observed_W_outside_kept = false;
  als::StackedScratch als;                  // the ALS's working records
  runtime::ComponentSigns signs;            // the pass's components against the observed ones
};

}  // namespace velmora::basic
