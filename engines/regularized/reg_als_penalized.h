// Penalized alternating least squares of a multi-group component model:
// ridge (lnorm 2) or lasso (lnorm 1) penalties lambda_W on the weights,
// lambda_C on the loadings and lambda_B on the paths, each used as passed;
// any other lnorm fits without penalties. The data are per-group z-scores in
// the group block layout; every score column has sum of squares N_g.
#pragma once

#include <cstdint>
#include <memory>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_als_stacked.h"
#include "mg_group_cross_products.h"

namespace velmora::regularized {

using runtime::DynArrayF64;

// What every fit of one call shares: the patterns, the stacked identities,
// the equality matrix, the counts, the penalty type, and the caller's W_block,
// A_stack and V_block, which each fit starts from and leaves with its
// estimates. loc_scale may be null (no sign fixing).
struct RegAlsShared {
  const DynArrayF64* W_pattern_block = nullptr;
  const DynArrayF64* A_pattern = nullptr;
  const DynArrayF64* S_stack = nullptr;
  const DynArrayF64* equality_matrix = nullptr;
  const DynArrayF64* loc_scale = nullptr;
  DynArrayF64* W_block = nullptr;
  DynArrayF64* A_stack = nullptr;
  DynArrayF64* V_block = nullptr;
  double J = 0, P = 0, C = 0, lnorm = 2;
};

struct RegAlsLimits {
  double itmax = 0, ceps = 0;
  double lambda_W = 0, lambda_C = 0, lambda_B = 0;
};

// Rows prepared once and fitted many times: the stacked iteration rows
// (rows x J*C, block-diagonal), the start scores (rows x P*C) and Psi
// (rows x (J+P)) that match the start weights in W_block and V_block; group
// g owns the rows first[g] .. first[g] + count[g] - 1 (0-based), and its
// weight columns are rescaled to a score sum of squares divisor[g].
struct RegReadyRows {
  const DynArrayF64* rows = nullptr;
  const DynArrayF64* scores = nullptr;
  const DynArrayF64* psi = nullptr;
  const int32_t* first = nullptr;
  const int32_t* count = nullptr;
  const double* divisor = nullptr;
};

// Where a fit leaves its results; the scores and the residual table are
// written only by the closing pass.
struct RegAlsOutputs {
  DynArrayF64* scores = nullptr;
  double* residual_total = nullptr;
  DynArrayF64* residual_table = nullptr;
  double* iterations = nullptr;
  double* decrease = nullptr;
};

// The penalized iterations with their working records. One core serves
// every fit of a call on the same shapes and sizes its records once.
class RegAlsCore {
 public:
  explicit RegAlsCore(const RegAlsShared& shared);
  ~RegAlsCore();
  RegAlsCore(const RegAlsCore&) = delete;
  RegAlsCore& operator=(const RegAlsCore&) = delete;

  // From the data: each group's rows of Z_block (or their Cholesky factor),
  // its start scores rescaled to sum of squares group_sizes[g], then the
  // passes and the closing pass.
  void fit_data(const DynArrayF64* Z_block, const double* row_ranges,
                const int32_t* row_ranges_size, const double* group_sizes,
                const RegAlsLimits& limits, const RegAlsOutputs& out);
  // From rows prepared by the caller; the closing pass (one more loading
  // step, the sign fixing and the residual table) only when asked.
  void fit_ready(const RegReadyRows& ready, const RegAlsLimits& limits, bool closing,
                 const RegAlsOutputs& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Z_block N x J*C; W_pattern_block J*C x P*C (99 free); A_pattern P*C x (J+P)
// (>= 1 estimated, labels tied through equality_matrix); W_block, A_stack,
// V_block start values in, estimates out; S_stack the C stacked identities
// of order J+P; group_sizes N_g (table of 100); loc_scale the sign-fixing
// indicator of every component; row_ranges C x 2 with its size {C, 2}.
// A group whose Z_g'Z_g factorises iterates on its J x J Cholesky factor,
// any other on its rows. Outputs: Gamma_work the scores on those working
// rows, residual_table C x (J+P) the residual sums of squares over N_g and
// residual_total their sum, the iterations run and the last decrease of the
// criterion (residuals plus each penalty times its penalty sum).
// A caller that fits sample after sample keeps `scratch` (one per thread):
// once the first fit has sized its records no later fit allocates. When
// `cross_products` is given it receives every group's Z_g'Z_g as the fit
// summed it, for the fit measures of the same sample.
void reg_als_penalized(const DynArrayF64* Z_block, const DynArrayF64* W_pattern_block,
                       const DynArrayF64* A_pattern, DynArrayF64* W_block, DynArrayF64* A_stack,
                       DynArrayF64* V_block, const DynArrayF64* S_stack,
                       const DynArrayF64* equality_matrix, double J, double P, double C,
                       const double* group_sizes, double itmax, double ceps, double lnorm,
                       double lambda_W, double lambda_C, double lambda_B,
                       const DynArrayF64* loc_scale, const double* row_ranges,
                       const int32_t* row_ranges_size, DynArrayF64* Gamma_work,
                       double* residual_total, DynArrayF64* residual_table, double* iterations,
                       double* decrease, basic::als::StackedScratch* scratch = nullptr,
                       basic::MgGroupCrossProducts* cross_products = nullptr);

// The same fit with least-squares imputation: every pass completes the
// missing cells (Z_raw_block equal to missing_value, or NaN under a NaN
// code) of the standardised Z_block and rescales the completed columns to
// sum of squares N_g. Every group iterates on its data rows; Gamma_data
// comes out N x P*C; the completed Z_block goes back to the caller; the
// residual sums are divided by the rows of each group's range.
void reg_als_penalized_impute(DynArrayF64* Z_block, const DynArrayF64* Z_raw_block,
                              const DynArrayF64* W_pattern_block, const DynArrayF64* A_pattern,
                              DynArrayF64* W_block, DynArrayF64* A_stack, DynArrayF64* V_block,
                              const DynArrayF64* S_stack, const DynArrayF64* equality_matrix,
                              double J, double P, double C, const double* group_sizes,
                              double missing_value, double itmax, double ceps, double lnorm,
                              double lambda_W, double lambda_C, double lambda_B,
                              const DynArrayF64* loc_scale, const double* row_ranges,
                              const int32_t* row_ranges_size, DynArrayF64* Gamma_data,
                              double* residual_total, DynArrayF64* residual_table,
                              double* iterations, double* decrease);

}  // namespace velmora::regularized
