// The multilevel ALS of the observed sample with missing cells re-estimated
// inside every iteration: each missing cell takes the value that best fits
// the current model, with the row's other cells held.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::multilevel {

using runtime::DynArrayF64;

// The arguments of ml_als_multilevel, with Z in/out and two inserted: z_raw
// N x J marks the missing cells (exactly equal to missing_value; a NaN code
// marks none, so the group means stay). After each iteration's group step
// every missing cell of every group is re-estimated in indicator order, the
// columns of Z are brought back to unit length and the scores recentred and
// rescaled; the criterion compares the iteration's fit with those scores.
// On return Z holds the re-estimated cells in the estimator's scale.
void ml_als_impute(DynArrayF64* Z, const DynArrayF64* z_raw, const DynArrayF64* W_pattern,
                   const DynArrayF64* A_pattern, const DynArrayF64* D_pattern, DynArrayF64* W,
                   DynArrayF64* A, DynArrayF64* D, DynArrayF64* V, double K,
                   const DynArrayF64* equality, double J, double P, double group_total,
                   const double* group_sizes, double itmax, double ceps, double missing_value,
                   const DynArrayF64* loc_scale, DynArrayF64* C_avg, DynArrayF64* B_avg,
                   DynArrayF64* dC, DynArrayF64* dB, DynArrayF64* F, double* criterion,
                   DynArrayF64* residual_ss, DynArrayF64* residual_cross, double* iterations,
                   double* improvement);

}  // namespace velmora::multilevel
