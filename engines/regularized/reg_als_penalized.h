// Penalized alternating least squares of a multi-group component model:
// ridge (lnorm 2) or lasso (lnorm 1) penalties lambda_W on the weights,
// lambda_C on the loadings and lambda_B on the paths, each used as passed;
// any other lnorm fits without penalties. The data are per-group z-scores in
// the group block layout; every score column has sum of squares N_g.
#pragma once

#include <cstdint>

#include <velmora/runtime/dyn_array.h>

namespace velmora::regularized {

using runtime::DynArrayF64;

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
void reg_als_penalized(const DynArrayF64* Z_block, const DynArrayF64* W_pattern_block,
                       const DynArrayF64* A_pattern, DynArrayF64* W_block, DynArrayF64* A_stack,
                       DynArrayF64* V_block, const DynArrayF64* S_stack,
                       const DynArrayF64* equality_matrix, double J, double P, double C,
                       const double* group_sizes, double itmax, double ceps, double lnorm,
                       double lambda_W, double lambda_C, double lambda_B,
                       const DynArrayF64* loc_scale, const double* row_ranges,
                       const int32_t* row_ranges_size, DynArrayF64* Gamma_work,
                       double* residual_total, DynArrayF64* residual_table, double* iterations,
                       double* decrease);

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
