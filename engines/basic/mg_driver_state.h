// Everything one vorn_mg run settles at set-up and carries through its
// sample loop: the options as they are used, the group tables, the model in
// per-group block layout, the per-sample working arrays and the bootstrap
// series. Group g owns rows/columns (g-1)J+1..gJ of a J*C dimension and
// (g-1)P+1..gP of a P*C dimension; indices handed around are 1-based.
#pragma once

#include <cstdint>
#include <string>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/arrays/row_layout.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>

#include "mg_nominal_orientation.h"
#include "mg_records.h"
#include "mg_sample_scratch.h"

namespace velmora::basic {

using runtime::ArrayHolder;

struct MgRunState {
  // ---- options as used from set-up on ----
  double moption = 0;        // 2 and 3 become 1 for nominal or ordinal indicators
  double ceps = 0;           // after the rule for values above 100
  double itmax = 0, missing_value = 0, ini_flag = 0, progress_mode = 0;
  std::string model_name;         // "M01" when none was given
  std::string result_base_path;   // empty when no timer folder was given
  std::string progress_path;
  bool store_samples = false;     // every sample formed as a stored one (runtime::BootstrapMode)
  bool stored_arrays = false;     // ... and written into MgEtcRecord fields 9-15
  bool draws_out = false;         // ... its draw written into sample_draws
  // Sample b's draw is column b of the draws handed in (a replay of them),
  // not the stream's: given_draws, the run's copy of SharedBootstrap array 2.
  bool draws_given = false;
  const runtime::DynArrayF64* given_draws = nullptr;
  // The caller's buffers of EtcOutputs 9-15 and of the draws (null: none
  // given): in store mode those fields live in them, so the samples need no
  // output copy.
  double* stored_sample_buffers[8] = {};
  // The caller's buffers of IniOutputs 15-17 (null: none given), which the
  // N-row records live in; see mg_init_ini_arrays.
  double* row_output_buffers[3] = {};
  bool reuse_samples = false;     // sample b is read from the shared bootstrap arrays
  bool share_series = false;      // MgEtcRecord fields 0-5 are filled
  double bootstrap_request = 0;   // nbt, or the count of the reused samples
  uint16_t est = 0;               // bootstrap samples the loop runs and the series hold
  double nonmetric = 0;           // sum of Vartype: above 0 runs the nonmetric path
  int32_t threads = 0;            // sample runner threads, settled at set-up (0: not yet)
  // A worker's pass state whose out-of-bag records still wait for their
  // room: taken on the worker itself before its first sample.
  bool reserve_pending = false;
  bool too_many_groups = false;   // 100 or more groups: nothing is estimated
  bool no_rows = false;           // no row left after listwise deletion: nothing is estimated

  // ---- sizes ----
  int32_t N = 0, J = 0, P = 0, C = 0;
  // Structural variables when the model has more than its P components
  // (engine_interaction's product terms); 0 stands for P.
  int32_t NP = 0;
  int32_t KW = 0, KL = 0, KB = 0, NC = 0;  // parameters per group, component pairs
  double d0 = 0;                  // N * J
  double parameter_count = 0;

  // ---- groups, ascending code order ----
  double group_codes[api::kGroupSlots] = {};
  int32_t group_code_count = 0;
  double group_sizes[api::kGroupSlots] = {};
  int32_t group_size_count = 0;
  ArrayHolder<double> row_ranges;       // C x 2: first and last grouped row
  ArrayHolder<double> row_order;        // N: working-data row of each grouped row
  ArrayHolder<double> grouped_data;     // N x J, rows in group order
  ArrayHolder<double> grouped_rows;     // J x N: its transpose, for the draws to gather rows from
  runtime::RowLayout row_layout;        // grouped_rows still to be written by the sample runner
  std::vector<double> group_centres;    // J per group: the groups' column means, the draws' centre
  MgNominalValues observed_nominal;     // the observed quantification of the nominal indicators

  // ---- model in block layout ----
  ArrayHolder<double> C_pattern;          // P x J, rows of canonical components cleared
  ArrayHolder<double> A_pattern;          // P x (J+P): [C_pattern | B]
  ArrayHolder<double> block_W_pattern;    // J*C x P*C
  ArrayHolder<double> stacked_A_pattern;  // P*C x (J+P)
  ArrayHolder<double> start_W;            // J*C x P*C
  ArrayHolder<double> start_A;            // P*C x (J+P)
  ArrayHolder<double> ext_start_W;        // J*C x C*(J+P)
  ArrayHolder<double> layout;             // C*(J+P) x (J+P): stacked identities
  ArrayHolder<double> parameter_matrix;
  ArrayHolder<uint8_t> no_loading{1};     // J: indicator without any loading
  ArrayHolder<uint8_t> no_incoming{1};    // P: component without incoming path
  ArrayHolder<double> loading_pattern_t;  // J x P*C
  ArrayHolder<double> path_pattern_t;     // P x P*C
  ArrayHolder<double> pair_mask;          // P*C x P*C: same-group pairs p > q of weighted components

  // ---- parameter numbering of the bootstrap tables ----
  // Positions (1-based, column-major) of the nonzero entries of the block
  // weight pattern, transposed loading pattern, transposed path pattern and
  // pair mask; label tables [group, row, column] in the same order.
  ArrayHolder<int32_t> pos_W{1}, pos_C{1}, pos_B{1}, pos_CORF{1};
  ArrayHolder<double> labels_W, labels_C, labels_B, labels_CORF;

  // ---- series of the bootstrap samples (EST entries or rows, 0 at set-up) ----
  ArrayHolder<double> FIT_series{1}, FITm_series{1}, FITs_series{1};
  ArrayHolder<double> AFIT_series{1}, GFI_series{1}, SRMR_series{1};
  ArrayHolder<double> OPE_series{1}, OPEs_series{1}, OPEm_series{1};
  ArrayHolder<double> W_replicates, C_replicates, B_replicates;  // EST x K*C
  ArrayHolder<double> CORF_replicates, HTMT_replicates;          // EST x NC*C
  runtime::SampleStates sample_states;  // EST, set as each sample is committed

  // ---- observed-sample values for the estimate columns of the tables ----
  ArrayHolder<double> est_W{1}, est_C{1}, est_B{1}, est_CORF{1};
  ArrayHolder<double> residual_corr;  // J*C x J of the observed sample

  // ---- the current pass ----
  int32_t b = 0;
  bool stop = false;
  ArrayHolder<double> est_data;       // N x J*C estimation data: the rows the fit reads
  ArrayHolder<double> data_scale;     // N x J*C data-scale copy
  ArrayHolder<double> substituted;    // N x J mean-substituted data (observed pass)
  ArrayHolder<double> imputation;     // work array of least-squares imputation
  ArrayHolder<double> oob_rows;       // out-of-bag rows x J*C, of the kind the errors read
  // Engine_basic's drawn passes of one group, or whose out-of-bag errors
  // come from the out-of-bag rows' products (mg_oob_products.h): the draw
  // leaves the out-of-bag rows unwritten, the errors form them from the
  // counts only where a sample falls back on them (one group's a block at
  // a time), and oob_rows is written only where a sample takes the
  // gathered path.
  bool oob_rows_in_blocks = false;
  // A drawn sample's rows and out-of-bag rows of the other kind than the
  // pass reads (mg_pass_rows), formed for the stored samples alone.
  ArrayHolder<double> stored_drawn_rows, stored_oob_rows;
  double oob_n = 0;
  double oob_group_n[api::kGroupSlots] = {};
  int32_t oob_group_n_count = 0;
  ArrayHolder<double> Wb, Ab, F, FtF, res;  // ALS estimates and results
  double f = 0, iterations = 0, last_improvement = 0;
  // Fit of the current pass.
  double FIT = 0, FITm = 0, FITs = 0, AFIT = 0, GFI = 0, SRMR = 0;
  ArrayHolder<double> R2m, R2s, pass_residual_corr;
  MgSampleScratch scratch;
};

}  // namespace velmora::basic
