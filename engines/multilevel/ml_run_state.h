// Everything the sample loop of a vorn_multilevel run needs, as the set-up
// leaves it: the groups and the data in group order, the multilevel layout,
// the free-parameter lists and label tables, the start values, the series
// (the stored samples go straight into the Etc record).
//
// Layout: A (P x T, T = J + 3P) = [C_avg | I_P | B_avg | I_P]; block g of D
// (T x (J + P)) = [I_J 0; dC_g 0; 0 I_P; 0 dB_g], so that A times block g
// gives the loadings and paths of group g. A free entry (pattern value 1 or
// more) is marked 99 in A_pattern and in every deviation block; a fixed
// entry keeps its value in A and has no deviation.
#pragma once

#include <cstdint>
#include <string>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/data/group_coding.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>

namespace velmora::multilevel {

using runtime::ArrayHolder;

struct MlRunState {
  // Sizes and counts.
  int32_t N = 0, J = 0, P = 0, C = 1, T = 0, NP = 0;
  int32_t n_w = 0, n_c = 0, n_b = 0, n_d = 0;
  int32_t loadings = 0, paths = 0;  // nonzero loadings and paths, fixed ones included
  double cell_count = 0, parameter_count = 0;
  uint16_t est = 0;                 // bootstrap samples; sizes the series and bounds the loop

  // Options after the entry rules.
  double itmax = 0, ceps = 0, moption = 0, missing_value = 0, ini_flag = 0, progress_mode = 0;
  bool store_samples = false, reuse_samples = false, share_series = false;
  // What a stored sample writes (runtime::BootstrapMode), and a replay's
  // draws handed in: sample b's draw is column b of given_draws.
  bool stored_arrays = false, draws_out = false, draws_given = false;
  const runtime::DynArrayF64* given_draws = nullptr;
  // The caller's buffers of EtcOutputs 9-15 and of the draws (null: none
  // given): in store mode the stored samples live in them and need no
  // output copy.
  double* stored_sample_buffers[8] = {};
  // The caller's buffers of IniOutputs 15-17 (null: none given): the N-row
  // records live in them, so a first call faults in no pages of its own for
  // them and no call copies them out.
  double* row_output_buffers[3] = {};
  std::string model_name, result_base_path, progress_path;

  // Runs the loop must not estimate.
  bool too_many_groups = false;     // 100 or more groups: refused
  bool no_rows = false;             // no row left after listwise deletion
  bool missing_group_code = false;  // a row without a group: refused
  bool refused() const { return too_many_groups || no_rows || missing_group_code; }

  // Groups, in ascending code order.
  double group_codes[api::kGroupSlots] = {};
  int32_t group_code_count = 0;
  ArrayHolder<double> row_order{1};  // entry i: the caller's row that comes i-th
  ArrayHolder<double> group_ranges;  // C x 2: first and last row of each group
  ArrayHolder<double> data_sorted;   // N x J, rows in group order

  // Model layout.
  ArrayHolder<double> C_pattern;     // P x J, canonical rows zeroed
  ArrayHolder<double> W_pattern, B_pattern;  // J x P, P x P as given
  ArrayHolder<double> Loadtype;              // 1 x P, 0 for a canonical component
  ArrayHolder<double> A_pattern, D_template, D_pattern, identity_J;

  // Free parameters: 1-based column-major positions in W, C_pattern, B and D_pattern.
  ArrayHolder<int32_t> w_free{1}, c_free{1}, b_free{1}, d_free{1};
  // Equality labels over the free entries of [C | B] in column-major order.
  ArrayHolder<double> equality;
  double labelled_count = 0, largest_label = 0;

  // Label inputs and tables of the bootstrap summaries.
  ArrayHolder<double> loading_list{1}, path_list{1}, pair_list{1};
  ArrayHolder<double> w_labels, c_labels, b_labels, pair_labels;

  // Masks.
  ArrayHolder<uint8_t> no_loading, exogenous;  // 1 x J, 1 x P
  ArrayHolder<uint8_t> loading_mask, path_mask;  // J x P, P x P (transposed patterns)
  ArrayHolder<double> pair_mask;               // P x P, 1 at each pair p > q
  ArrayHolder<int32_t> sign_indicator{1};      // P: indicator that fixes each sign, 0 for none

  // Start values and the values the bootstrap starts from.
  ArrayHolder<double> W_start, C_start, B_start, D_start, A_start, V_start;
  ArrayHolder<double> A_work, D_work;

  // The observed sample, as its fit left it: the estimator's data, the
  // scores, the measurement residual cross-products, and the observed
  // estimates in the column order of the replicate series.
  ArrayHolder<double> observed_z, observed_F, observed_residual_cross;
  ArrayHolder<double> weight_est{1}, loading_est{1}, path_est{1}, corr_est{1};

  // Bootstrap series, one row per sample.
  ArrayHolder<double> FIT_reps{1}, FITm_reps{1}, FITs_reps{1}, AFIT_reps{1};
  ArrayHolder<double> OPE_reps{1}, OPEs_reps{1}, OPEm_reps{1};
  ArrayHolder<double> weight_reps, loading_reps, path_reps, group_path_reps, group_loading_reps;
  ArrayHolder<double> path_var_reps, loading_var_reps, corr_reps, htmt_reps;
  runtime::SampleStates sample_states;  // EST, set as each sample is estimated
};

}  // namespace velmora::multilevel
