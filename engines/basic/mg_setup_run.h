// Run set-up of vorn_mg: settles the options that depend on one another,
// removes incomplete rows, codes the groups, lays the patterns and start
// values out per group, counts the parameters and gives every result and
// work array its final size. Nothing is estimated here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mg_driver_state.h"
#include "mg_group_rows.h"
#include "mg_records.h"
#include "mg_unpack.h"

#include <velmora/runtime.h>
#include <velmora/runtime/run/run_rules.h>

namespace velmora::basic {

// Missing-data option 2 or 3 becomes 1 when any Vartype entry is not 0.
double mg_nonmetric_moption(double moption, const DynArrayF64* vartype);
// What an engine that runs this set-up for its own loop reads of the shared
// bootstrap arrays: a reused run is checked only against the arrays it reads.
struct MgSetupRules {
  bool reads_raw_samples = true;        // SharedBootstrap array 2
  bool reads_oob_group_counts = true;   // SharedBootstrap array 5
};

// The loading pattern (the rows of C, those of components whose Loadtype
// is 0 cleared, then NP - P rows of 0 for further structural variables),
// A = [loading pattern | B] over J indicators and NP structural variables,
// and the flags of the indicators without loading and of the variables
// without incoming path.
void mg_model_patterns(const DynArrayF64* C, const DynArrayF64* B, const DynArrayF64* Loadtype, int32_t J,
                       int32_t NP, DynArrayF64* C_pattern, DynArrayF64* A_pattern,
                       runtime::DynArrayBool* no_loading, runtime::DynArrayBool* no_incoming);

// The working data (Z, less its incomplete rows under moption 1) and its
// groups: N, J, the group tables and the grouped data. Returns the number
// of groups found; at 100 or more only the counts and the row order are
// set, and the run is to be refused.
double mg_working_data_groups(const MgInputs& in, double moption, double missing_value,
                              const MgGroupTables& tables, int32_t* N, int32_t* J);

// The nine fit and prediction-error series of a run as `est` zeros: `Run`
// has MgRunState's series fields.
template <class Run>
void mg_zero_fit_series(Run& run, int64_t est) {
  for (runtime::DynArrayF64* s : {run.FIT_series.get(), run.FITm_series.get(), run.FITs_series.get(),
                                  run.AFIT_series.get(), run.GFI_series.get(), run.SRMR_series.get(),
                                  run.OPE_series.get(), run.OPEs_series.get(), run.OPEm_series.get()}) {
    runtime::resize_1d(s, est);
    for (int64_t k = 0; k < est; ++k) s->data[k] = 0.0;
  }
}

// The same into a run state: `Run` has MgRunState's fields of those names.
template <class Run>
double mg_working_data_groups(const MgInputs& in, Run& run) {
  MgGroupTables tables;
  tables.codes = run.group_codes;
  tables.code_count = &run.group_code_count;
  tables.sizes = run.group_sizes;
  tables.size_count = &run.group_size_count;
  tables.row_ranges = run.row_ranges;
  tables.row_order = run.row_order;
  tables.grouped_data = run.grouped_data;
  return mg_working_data_groups(in, run.moption, run.missing_value, tables, &run.N, &run.J);
}

// The initial record's fit values before anything is estimated: no
// convergence, every index missing.
void mg_clear_ini_fit(MgIniRecord& ini);

// The per-group tables hold fewer than 100 groups: with more the run is
// refused, with a line on standard output, and true is returned.
template <class Run>
bool mg_refuse_too_many_groups(double groups_found, Run& run, MgIniRecord& ini) {
  if (groups_found < api::kGroupSlots) return false;
  std::printf("The model has %.0f groups; at most 99 can be estimated.\n", groups_found);
  run.too_many_groups = true;
  run.C = 0;
  run.group_code_count = run.group_size_count = 0;
  mg_clear_ini_fit(ini);
  return true;
}
// Sizes and clears the initial record's quality, score and group arrays for
// P components with indicators among NP components in all, over C groups.
// `row_outputs` (null, or 3 entries that may be null) are the caller's
// buffers of the N-row records Z_imp, LV_score_std and LV_score_cvx, N x J
// and N x NP: the records live in them, so a first call faults in no pages
// of its own for them and no call copies them out.
void mg_init_ini_arrays(MgIniRecord& ini, int32_t N, int32_t J, int32_t P, int32_t NP, int32_t C,
                        int32_t group_count, const double* group_sizes,
                        double* const* row_outputs = nullptr);

// The whole set-up, in the order the run needs it. Reads the inputs, fills
// `run` and gives the three records their set-up contents.
// The options every engine built on this set-up takes alike: engine state,
// the plain copies, the missing-data option a nonmetric model can
// use, the result paths and the bootstrap mode. Inputs and Run are any
// records with engine_basic's field names.
template <class Inputs, class Run>
void mg_take_run_options(const Inputs& in, Run& run) {
  using namespace velmora::runtime;
  if (!engine_state().initialized) initialize_engine();
  run.itmax = in.itmax;
  run.missing_value = in.missing_value;
  run.ini_flag = in.ini_flag;
  run.progress_mode = in.progress_mode;
  run.moption = mg_nonmetric_moption(in.moption, in.Vartype);
  run.model_name = model_name(in.nmdl);
  run.result_base_path = result_base_path(in.dirp, run.model_name);
  const BootstrapMode mode = bootstrap_mode(sharing_entry_of(in), in.nbt, run.moption, in.boot_samples_raw);
  run.store_samples = mode.store_samples;
  run.stored_arrays = mode.stored_arrays;
  run.draws_out = mode.draws_out;
  run.draws_given = mode.draws_given;
  run.given_draws = mode.draws_given ? in.boot_samples_raw.get() : nullptr;
  run.reuse_samples = mode.reuse_samples;
  run.share_series = mode.share_series;
  run.bootstrap_request = mode.count;
}

// A replay of given draws whose draws do not fit the run's groups (not
// est samples of N positions, each within its group) draws new samples, as
// a damaged store does. `Run` has MgRunState's fields of those names.
template <class Run>
void mg_check_given_draws(Run& run) {
  if (!run.draws_given ||
      runtime::given_draws_fit(run.given_draws, run.N, run.group_sizes, run.group_size_count, run.est))
    return;
  std::printf("Stored bootstrap samples do not fit this model: drawing new samples.\n");
  run.draws_given = false;
  run.given_draws = nullptr;
}

// The Etc record's set-up contents, alike for every engine built on this
// set-up: the six shared series (share_series), zero replicate matrices of
// est columns, the stored-sample pages (stored_arrays) and the draws
// (draws_out), which live in the caller's buffers of those outputs when they
// are given.
struct MgEtcSizes {
  int32_t N = 0, JC = 0, C = 0, est = 0;
  int64_t replicate_rows[3] = {};  // MatW, MatC, MatB
  bool share_series = false, stored_arrays = false, draws_out = false;
  double* const* sample_buffers = nullptr;  // api::stored_sample_outputs entries, or null
};
void mg_init_etc_record(MgEtcRecord& etc, const MgEtcSizes& sizes);

void mg_setup_run(MgInputs& in, MgRecords& rec, MgRunState& run, const MgSetupRules& rules = {});

}  // namespace velmora::basic
