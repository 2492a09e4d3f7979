// Everything one vorn_mg_ho2 run settles at set-up and carries through its
// sample loop: the options as they are used, the group tables, the model of
// first- and second-order components in per-group block layout, the label
// tables and positions of the bootstrap tables, and the working arrays of a
// pass. Constructs are the P1 first-order components, then the P2
// second-order ones; group g owns the g-th block of every J*C, P1*C and
// NP*C dimension.
#pragma once

#include <cstdint>
#include <string>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/arrays/row_layout.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>

#include "ho2_model_setup.h"
#include "ho2_sample_scratch.h"
#include "mg_nominal_orientation.h"
#include "mg_records.h"

namespace velmora::higher_order {

using runtime::ArrayHolder;

struct Ho2Run {
  // ---- options as used from set-up on ----
  double moption = 0;        // 2 and 3 become 1 for nominal or ordinal indicators
  double ceps = 0;           // after the rule for values above 100
  double itmax = 0, missing_value = 0, ini_flag = 0, progress_mode = 0;
  std::string model_name, result_base_path, progress_path;
  bool store_samples = false, reuse_samples = false, share_series = false;
  // As engine_basic's (basic/mg_driver_state.h).
  bool stored_arrays = false, draws_out = false, draws_given = false;
  const runtime::DynArrayF64* given_draws = nullptr;
  // The caller's buffers of EtcOutputs 10-16 and of the draws (null: none
  // given): in store mode the stored samples live in them.
  double* stored_sample_buffers[8] = {};
  // The caller's buffers of IniOutputs 15-17 (null: none given), which the
  // N-row records live in.
  double* row_output_buffers[3] = {};
  double bootstrap_request = 0;  // nbt, or the count of the reused samples
  uint16_t R = 0;                // bootstrap samples the loop runs and the series hold
  int32_t est = 0;               // R, as the sample runner counts it
  int32_t threads = 0;           // sample runner threads (0: not settled yet)
  double type_sum = 0;           // sum of Vartype: above 0 runs the nonmetric ALS
  bool too_many_groups = false;  // 100 or more groups: nothing is estimated
  bool no_rows = false;          // no row left after listwise deletion: nothing is estimated

  // ---- sizes ----
  int32_t N = 0, J = 0, P1 = 0, P2 = 0, NP = 0, C = 0;
  int32_t KW1 = 0, KW2 = 0, KC = 0, KB = 0;  // list lengths of one group
  int32_t NC1 = 0, INP = 0;                  // first-order pairs, all pairs
  double d0 = 0;                             // N * J

  // ---- groups, ascending code order ----
  double group_codes[api::kGroupSlots] = {};
  int32_t group_code_count = 0;
  double group_sizes[api::kGroupSlots] = {};
  int32_t group_size_count = 0;
  ArrayHolder<double> row_ranges, row_order, grouped_data;
  ArrayHolder<double> grouped_rows;  // J x N: grouped_data's transpose, for the draws to gather rows from
  runtime::RowLayout row_layout;     // grouped_rows still to be written by the sample runner
  std::vector<double> group_centres;  // J per group: the groups' column means, the draws' centre
  basic::MgNominalValues observed_nominal;  // the observed quantification of the nominal indicators

  // ---- model ----
  Ho2ModelSetup model;
  ArrayHolder<double> loading_view;  // J x NP*C: the loading columns of the A pattern, transposed
  ArrayHolder<double> path_view;     // NP x NP*C: its path columns, transposed

  // ---- parameter numbering of the bootstrap tables ----
  // 1-based column-major positions in W1 block pattern, V2 block pattern,
  // loading view, path view and F'F; label tables [group, row, column].
  ArrayHolder<int32_t> pos_W1{1}, pos_W2{1}, pos_C{1}, pos_B{1}, pos_CORF{1};
  ArrayHolder<double> labels_W1, labels_W2, labels_C, labels_B, labels_CORF;

  // ---- bootstrap series and replicates (R entries or rows, 0 at set-up) ----
  ArrayHolder<double> FIT_series{1}, FITm_series{1}, FITs_series{1};
  ArrayHolder<double> AFIT_series{1}, GFI_series{1}, SRMR_series{1};
  ArrayHolder<double> OPE_series{1}, OPEs_series{1}, OPEm_series{1};
  ArrayHolder<double> W1_replicates, W2_replicates, C_replicates, B_replicates, CORF_replicates;
  ArrayHolder<double> HTMT_replicates;  // R x NC1*C
  runtime::SampleStates sample_states;  // R, set as each sample is committed

  // ---- observed-sample values for the estimate columns of the tables ----
  ArrayHolder<double> est_W1{1}, est_W2{1}, est_C{1}, est_B{1}, est_CORF{1};

  // ---- the current pass ----
  int32_t b = 0;
  bool stop = false;
  ArrayHolder<double> est_data, data_scale, substituted, imputation;
  ArrayHolder<double> W1, V2, A, V, W_full, F, FtF, res;
  double f = 0, iterations = 0, last_improvement = 0;
  double FIT = 0, FITm = 0, FITs = 0, AFIT = 0, GFI = 0, SRMR = 0;
  ArrayHolder<double> R2m, R2s, residual_corr;
  // A bootstrap pass: its out-of-bag rows and counts, the z-scores kept
  // with stored samples, and the work arrays it keeps from sample to sample.
  // The out-of-bag rows the errors read, and the drawn and out-of-bag rows
  // of the other kind formed for the stored samples alone (mg_pass_rows).
  ArrayHolder<double> oob_rows, stored_drawn_rows, stored_oob_rows;
  double oob_n = 0;
  double oob_group_n[api::kGroupSlots] = {};
  int32_t oob_group_n_count = 0;
  Ho2SampleScratch scratch;
};

}  // namespace velmora::higher_order
