// K-fold cross-validation of the three penalties: every combination of the
// grids of lambda_W (slowest), lambda_C and lambda_B (fastest) is fitted K
// times on the training rows of a fold and scored on its held-out rows; the
// combination of least mean held-out error is chosen.
#pragma once

#include <string>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/run/progress.h>

namespace velmora::regularized {

using runtime::DynArrayF64;

// Z_block N x J*C (per-group z-scores, rows in group order); W_pattern_block
// J*C x P*C (99 free); A_pattern P*C x (J+P) (>= 1 estimated); W_block,
// A_stack, V_block the start values, which every worker copies and which
// stay as they are; S_stack the C stacked identities of order J+P;
// equality_matrix over the free cells of A_pattern; J, P, C, N counts;
// lnorm 1 lasso, 2 ridge; the three grids 1 x n; nfold K; group_sizes n_g
// (table of 100).
// Folds are cut inside every group: fold k holds the rows floor(k n_g / K)
// + 1 .. floor((k + 1) n_g / K) of group g. Outputs: cv_choice {lambda_W,
// lambda_C, lambda_B, least error, its 1-based row} (the error NaN and the
// row 1 when every error is NaN); cv_table nW*nC*nB x 4 {lambda_W, lambda_C,
// lambda_B, mean held-out error}; the three averages n x 2 {grid value, mean
// error of the table rows holding exactly that value}. The grid points run
// on the sample runner; a stop in `interrupt_file` (the progress program's)
// ends the run between points, the points not reached keeping a NaN error,
// as do all when K is below 1 or above the rows. `progress`, when given,
// shows the fits done as the points are committed.
void reg_cross_validate(const DynArrayF64* Z_block, const DynArrayF64* W_pattern_block,
                        const DynArrayF64* A_pattern, DynArrayF64* W_block, DynArrayF64* A_stack,
                        DynArrayF64* V_block, const DynArrayF64* S_stack,
                        const DynArrayF64* equality_matrix, double J, double P, double C, double N,
                        double lnorm, const DynArrayF64* lambda_W_grid,
                        const DynArrayF64* lambda_C_grid, const DynArrayF64* lambda_B_grid,
                        double nfold, const double* group_sizes, double* cv_choice,
                        DynArrayF64* cv_table, DynArrayF64* cv_average_w,
                        DynArrayF64* cv_average_c, DynArrayF64* cv_average_b,
                        const std::string& interrupt_file = std::string(),
                        runtime::Progress* progress = nullptr);

}  // namespace velmora::regularized
