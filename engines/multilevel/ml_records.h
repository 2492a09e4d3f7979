// The three result records of one vorn_multilevel call: observed-sample
// results ("INI"), bootstrap summaries ("Table") and bootstrap series with
// stored samples ("Etc"). They live for one call; the output copy hands
// their contents to the caller's buffers.
//
// Letters: L the nonzero loadings of the non-canonical components, Bn the
// nonzero paths (fixed ones included), n_w the free weights, NP the
// component pairs, EST the bootstrap count. Group-wise values are stacked
// group-major, group 1 first.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/data/group_coding.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>

namespace velmora::multilevel {

using runtime::ArrayHolder;
using runtime::DynArrayF64;

struct MlIniRecord {
  bool converged = false;
  runtime::SampleStates sample_states;  // one per bootstrap sample, for IniOutputs 0
  double iterations = 0;
  double tolerance = 0;
  double bootstrap_count = 0;
  ArrayHolder<double> W, C, B;                 // J x P, P x J, P x P
  ArrayHolder<double> var_b, var_c;            // P x P, P x J
  double FIT = 0, FITm = 0, FITs = 0, AFIT = 0, GFI = 0, SRMR = 0;
  ArrayHolder<double> R2m;                     // 1 x J
  ArrayHolder<double> AVE, Alpha, rho;         // 1 x P
  ArrayHolder<double> Dimension;               // 1 x P
  ArrayHolder<double> FLC;                     // P x P
  ArrayHolder<double> vifm{3};                 // J x P x C
  ArrayHolder<double> R2_s;                    // 1 x P
  ArrayHolder<double> fsquared;                // P x P
  ArrayHolder<double> VIFs{3};                 // P x P x C
  ArrayHolder<double> HTMT;                    // NP x 3
  ArrayHolder<double> Matrix_HTMT;             // P x P
  ArrayHolder<double> group_paths, mls;        // 1 x Bn*C, 1 x L*C
  ArrayHolder<double> group_paths_var, mvls;   // 1 x Bn, 1 x L
  double group_total = 0;
  double group_sizes[api::kGroupSlots] = {};
  int32_t group_count = 0;
  double parameter_count = 0;
  ArrayHolder<double> Z_imp;                   // N x J
  ArrayHolder<double> LV_score_std, LV_score_cvx;  // N x P
  ArrayHolder<double> LV_MEAN_cvx, LV_VAR_cvx;     // 1 x P
  ArrayHolder<double> latentcorr;              // P x P
  ArrayHolder<double> corr_corres;             // J x J
  ArrayHolder<double> corZr;                   // J x P
};

// Fit rows: [estimate, standard error, 2.5% bound, 97.5% bound]; the
// parameter tables have 7 columns, HTMT 6.
struct MlTableRecord {
  double FIT[4] = {}, FITs[4] = {}, FITm[4] = {}, AFIT[4] = {};
  double OPE[3] = {};
  ArrayHolder<double> HTMT;             // NP x 6
  ArrayHolder<double> W;                // n_w x 7
  ArrayHolder<double> C;                // L x 7
  ArrayHolder<double> B;                // Bn x 7
  ArrayHolder<double> CORF;             // NP x 7
  ArrayHolder<double> mls;              // L*C x 7
  ArrayHolder<double> group_paths;      // Bn*C x 7
  ArrayHolder<double> mvls;             // L x 7
  ArrayHolder<double> group_paths_var;  // Bn x 7
};

struct MlEtcRecord {
  ArrayHolder<double> FIT_series{1}, FITm_series{1}, FITs_series{1};  // EST, with shared series
  ArrayHolder<double> OPE_series{1}, OPEs_series{1}, OPEm_series{1};
  ArrayHolder<double> MATw;                // n_w x EST
  ArrayHolder<double> MATload;             // L x EST
  ArrayHolder<double> MatB;                // Bn x EST
  ArrayHolder<double> group_paths_series;  // Bn*C x EST
  ArrayHolder<double> mls;                 // L*C x EST
  // Stored samples, N x J x EST in store mode, empty otherwise.
  ArrayHolder<double> z0_ib_norm{3}, boot_samples_raw{3}, oob_samples{3};
  ArrayHolder<double> oob_count;           // EST x 1
  ArrayHolder<double> oob_group_counts;    // C x EST
  ArrayHolder<double> boot_samples_z{3}, oob_samples_z{3};
  ArrayHolder<double> sample_draws;        // N x EST
};

struct MlRecords {
  MlIniRecord ini;
  MlTableRecord table;
  MlEtcRecord etc;
};

// Gives the table record its contents: the four fit rows and OPE, then
// every table resized to its source's rows (7 or 6 columns) and copied.
void ml_init_table_record(const double* fit, const double* fit_s, const double* fit_m,
                          const double* afit, const double* ope, const DynArrayF64* htmt,
                          const DynArrayF64* w, const DynArrayF64* c, const DynArrayF64* b,
                          const DynArrayF64* corf, const DynArrayF64* mls,
                          const DynArrayF64* group_paths, const DynArrayF64* mvls,
                          const DynArrayF64* group_paths_var, MlTableRecord* table);

}  // namespace velmora::multilevel
