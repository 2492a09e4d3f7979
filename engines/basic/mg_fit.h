// Fit measures of one estimated sample: R2 of every indicator and
// component per group, FIT, FITm, FITs, AFIT, and GFI with SRMR.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_driver_state.h"
#include "mg_sample_scratch.h"

namespace velmora::basic {

using runtime::DynArrayBool;
using runtime::DynArrayF64;

struct MgFitValues {
  double FIT = 0, FITm = 0, FITs = 0, AFIT = 0;
};

// From the residual sums res (C x (J+P), indicators first) and the criterion
// f: R2m (C x J), R2s (C x P) and the four fit values. FITm and FITs are
// means over groups of the per-group mean R2.
MgFitValues mg_fit_values(const DynArrayF64* res, double f, int32_t J, int32_t P, int32_t C,
                          double d0, double parameter_count, DynArrayF64* R2m, DynArrayF64* R2s);

// The same values written into a sample's run state (any engine's, by its
// field names res, f, J, C, d0, R2m, R2s and FIT .. AFIT), over P
// structural variables and with the engine's parameter count.
template <class Run>
void mg_store_fit_values(Run& run, int32_t P, double parameter_count) {
  const MgFitValues v = mg_fit_values(run.res, run.f, run.J, P, run.C, run.d0, parameter_count, run.R2m, run.R2s);
  run.FIT = v.FIT;
  run.FITm = v.FITm;
  run.FITs = v.FITs;
  run.AFIT = v.AFIT;
}

// Sets the R2 columns of indicators without loadings and of components
// without incoming paths to 0 in every group.
void mg_zero_unexplained_r2(DynArrayF64* R2m, DynArrayF64* R2s, const DynArrayBool* no_loading,
                            const DynArrayBool* no_incoming);

// GFI and SRMR, unweighted means over groups, and the correlations of the
// indicator residuals of each group (rows (g-1)J+1..gJ of a J*C x J matrix).
// Z N x J*C estimation data, W J*C x P*C weights, A P*C x (J+P) [C | B]; the
// row ranges are C first rows then C last rows, their row count in size[0].
void mg_fit_gfi_srmr(const DynArrayF64* Z, const DynArrayF64* W, const DynArrayF64* A, double J,
                     double P, double C, const double* row_ranges, const int32_t* row_range_size,
                     double* GFI, double* SRMR, DynArrayF64* residual_corr);
// How S = Z_g'Z_g, Theta = E'E and Phi = F_g'F_g become moments: as they
// are, for data whose group columns have unit length, or divided by the
// group's rows, for plain per-group z-scores.
enum class MgMomentDivisor { none, group_rows };

// The same with its per-group working arrays in `scratch`; a null
// residual_corr leaves the correlations out. The cross-products kept in
// scratch.cross_products are Z_g'Z_g before any division.
void mg_fit_gfi_srmr(const DynArrayF64* Z, const DynArrayF64* W, const DynArrayF64* A, double J,
                     double P, double C, const double* row_ranges, const int32_t* row_range_size,
                     double* GFI, double* SRMR, DynArrayF64* residual_corr, MgFitScratch& scratch,
                     MgMomentDivisor divisor = MgMomentDivisor::none);

// GFI and SRMR of a single group from its moments instead of its rows:
// S = Z'Z (J x J), W J x P, A P x (J+P), F'F = W'SW and SW = S W. With
// F = Z W and E = Z - F C every product of the row forms is one of these,
// so the values agree with mg_fit_gfi_srmr up to rounding.
// With mask_formed, scratch.mask already holds the residual blocks of W
// (a caller that goes through several groups of the same W forms it once).
void mg_fit_gfi_srmr_from_moments(const DynArrayF64* S, const DynArrayF64* W, const DynArrayF64* A,
                                  const DynArrayF64* FtF, const DynArrayF64* SW, int32_t J, int32_t P,
                                  double* GFI, double* SRMR, MgFitScratch& scratch,
                                  bool mask_formed = false);

// Whether pass run.b leaves out the scores of its rows: a bootstrap sample
// of one group with continuous indicators, whose F'F and fit measures come
// from the Z'Z of its estimation.
bool mg_scores_left_out(const MgRunState& run);

// run.FtF of the current pass after its estimation: F'F of the scores, or
// W'(Z'Z)W when the scores were left out. The fit measures of the pass then
// take the same moments.
void mg_score_products(MgRunState& run);

// Every fit measure of the current pass of `run` (its estimation data and
// ALS results) into run.FIT .. run.SRMR, run.R2m, run.R2s and, for the
// observed sample (the only pass whose residual correlations are reported),
// run.pass_residual_corr.
void mg_fit_sample(MgRunState& run);

}  // namespace velmora::basic
