// The three result records of one vorn_mg call: observed-sample results
// ("INI"), bootstrap summaries ("Table") and bootstrap series with stored
// samples ("Etc"). They live from entry to return of one call; the output
// copy hands their contents to the caller's buffers.
#pragma once

#include <cstdint>

#include <velmora/api/group_limit.h>
#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>

namespace velmora::basic {

using runtime::DynArrayF64;

// Observed-sample results, in field order. Matrices of per-group blocks are
// stacked in ascending group-code order.
struct MgIniRecord {
  bool converged = false;
  runtime::SampleStates sample_states;  // one per bootstrap sample, for IniOutputs 0
  double iterations = 0;
  double tolerance = 0;        // convergence criterion actually used
  double bootstrap_count = 0;  // EST; the aligned text report needs 0
  DynArrayF64* W = nullptr;    // [J*C, P*C] block-diagonal weights
  DynArrayF64* C = nullptr;    // [P*C, J] loadings
  DynArrayF64* B = nullptr;    // [P*C, P] path coefficients
  double group_sizes[api::kGroupSlots] = {};  // first group_count entries valid
  int32_t group_count = 0;
  double parameter_count = 0;
  double FIT = 0, FITm = 0, FITs = 0, AFIT = 0, GFI = 0, SRMR = 0;
  DynArrayF64* R2M = nullptr;          // [C, J]
  DynArrayF64* AVE = nullptr;          // [C, P]
  DynArrayF64* Alpha = nullptr;        // [C, P]
  DynArrayF64* rho = nullptr;          // [C, P]
  DynArrayF64* Dimension = nullptr;    // [C, P]
  DynArrayF64* FLC = nullptr;          // [P*C, P*C]
  DynArrayF64* VIFm = nullptr;         // [J, P, C]
  DynArrayF64* R2_s = nullptr;         // [C, P]
  DynArrayF64* fsquared = nullptr;     // [P, P*C]
  DynArrayF64* VIFs = nullptr;         // [P, P, C]
  DynArrayF64* HTMT = nullptr;         // [NC*C, 3] rows (i, j, value)
  DynArrayF64* Matrix_HTMT = nullptr;  // [P, P]
  DynArrayF64* Z_imp = nullptr;        // [N, J] in the data's row order
  DynArrayF64* LV_score_std = nullptr; // [N, P]
  DynArrayF64* LV_score_cvx = nullptr; // [N, P]
  DynArrayF64* LV_MEAN_cvx = nullptr;  // [C, P]
  DynArrayF64* LV_VAR_cvx = nullptr;   // [C, P]
  DynArrayF64* latentcorr = nullptr;   // [P*C, P*C]
  DynArrayF64* corr_corres = nullptr;  // [J*C, J]
  DynArrayF64* corZr = nullptr;        // [J*C, P]
};

// Bootstrap summaries: each fit row is [estimate, standard error, 2.5%
// bound, 97.5% bound]; the parameter tables have 7 columns [group, label 1,
// label 2, estimate, standard error, lower, upper].
struct MgTableRecord {
  double FIT[4] = {};
  double FITs[4] = {};
  double FITm[4] = {};
  double AFIT[4] = {};
  double GFI[4] = {};
  double SRMR[4] = {};
  double OPE[9] = {};            // first 3 used: overall, structural, measurement
  int32_t OPE_size[2] = {1, 3};
  DynArrayF64* HTMT = nullptr;   // [NC*C, 6]
  DynArrayF64* W = nullptr;      // [KW*C, 7]
  DynArrayF64* C = nullptr;      // [KL*C, 7]
  DynArrayF64* B = nullptr;      // [KB*C, 7]
  DynArrayF64* CORF = nullptr;   // [NC*C, 7]
};

// Bootstrap series, replicate matrices and stored samples, in field order.
struct MgEtcRecord {
  DynArrayF64* FIT_series = nullptr;        // [EST]
  DynArrayF64* FITm_series = nullptr;       // [EST]
  DynArrayF64* FITs_series = nullptr;       // [EST]
  DynArrayF64* OPE_series = nullptr;        // [EST] overall
  DynArrayF64* OPEs_series = nullptr;       // [EST] structural
  DynArrayF64* OPEm_series = nullptr;       // [EST] measurement
  DynArrayF64* MatW = nullptr;              // [KW*C, EST]
  DynArrayF64* MatC = nullptr;              // [KL*C, EST]
  DynArrayF64* MatB = nullptr;              // [KB*C, EST]
  DynArrayF64* boot_samples = nullptr;      // [N, J*C, EST]
  DynArrayF64* boot_samples_raw = nullptr;  // [N, J*C, EST]
  DynArrayF64* oob_samples = nullptr;       // [N, J*C, EST]
  DynArrayF64* oob_count = nullptr;         // [EST, 1]
  DynArrayF64* oob_group_counts = nullptr;  // [C, EST]
  DynArrayF64* boot_samples_z = nullptr;    // [N, J*C, EST]
  DynArrayF64* oob_samples_z = nullptr;     // [N, J*C, EST]
  DynArrayF64* sample_draws = nullptr;      // [N, EST]
};

// The three records of one call.
struct MgRecords {
  MgIniRecord* ini = nullptr;
  MgTableRecord* table = nullptr;
  MgEtcRecord* etc = nullptr;
};

// Allocates the three records with every array field still null.
void mg_alloc_records(MgRecords* r);
// Creates every array field empty: two dimensions, except the three-way
// VIFm, VIFs and five stored-sample arrays and the one-dimensional series.
void mg_create_record_arrays(MgRecords* r);
// Releases every array field and the records; safe on partly built records.
void mg_free_records(MgRecords* r);
// Releases every array field and nulls it, leaving the records themselves
// to their owner (an engine whose records extend these).
void mg_free_record_arrays(MgRecords* r);

}  // namespace velmora::basic
