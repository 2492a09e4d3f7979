// What the ALS of one sample gives, and the statistics every sample derives
// from it: the loadings and paths of every group with their between-group
// variances, the component correlations and the fit indices.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

#include "ml_run_state.h"

namespace velmora::multilevel {

using runtime::ArrayHolder;
using runtime::DynArrayF64;

// The records of one multilevel ALS call; they keep their storage from
// sample to sample.
struct MlSampleFit {
  ArrayHolder<double> W, A, D, V;
  ArrayHolder<double> C_avg, B_avg, dC, dB, F, residual_ss, residual_cross;
  double criterion = 0, iterations = 0, improvement = 0;
};

struct MlSampleStats {
  ArrayHolder<double> group_loadings, group_paths;        // (P C) x J, (P C) x P
  ArrayHolder<double> group_loading_vec, group_path_vec;  // 1 x (L C), 1 x (Bn C), group-major
  ArrayHolder<double> group_loading_mat, group_path_mat;  // C x L, C x Bn
  ArrayHolder<double> loading_var, path_var;              // 1 x L, 1 x Bn, divisor C
  ArrayHolder<double> L;                                  // F'F
  ArrayHolder<double> cross_times_w;                      // Z'Z W, where L comes from Z'Z
  ArrayHolder<double> R2m, R2s;                           // 1 x J, 1 x P
  double FIT = 0, FITm = 0, FITs = 0, AFIT = 0;
};

// Every group's values are listed at the nonzero entries of the loading and
// path patterns (column-major), so that a fixed entry shows its value in
// every group with variance 0; without fixed entries these are the free ones.
// A fit without scores (F of 0 rows, a sample fitted from its products)
// takes F'F from `cross`, the sample's Z'Z.
void ml_sample_statistics(const MlRunState& run, const MlSampleFit& fit, MlSampleStats& out,
                          const DynArrayF64* cross = nullptr);

// The group fit of a run as ml_als_multilevel takes it: the positions per
// group and the sign-fixing indicators as a 1 x P row.
double ml_deviation_positions(const MlRunState& run);
void ml_sign_row(const MlRunState& run, DynArrayF64* out);

}  // namespace velmora::multilevel
