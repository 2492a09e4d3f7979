// K-fold cross-validation of the path penalty: contiguous folds in row
// order, each part z-scored on its own, every grid value fitted on the
// training part of a fold and scored on its test part; the table of mean
// held-out errors and the first grid value of least error.
#pragma once

#include <cstdint>
#include <string>

#include <reg_stages.h>
#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/run/progress.h>

namespace velmora::interaction {

using runtime::DynArrayF64;

// Fills the record of fold k: its start weights W_k (W0 rescaled so that
// the training scores have mean square 1), V_k = [I | W_k], the z-scored
// test and training parts, and the training scores [F | T]. The sixth field
// (Psi0 = [Z_train | Gamma0]) stays empty: the iterations read Psi as the
// training rows beside the scores.
void lint_prepare_fold(const DynArrayF64* Z, const DynArrayF64* W0, const DynArrayF64* V0,
                       const DynArrayF64* pairs, int32_t k, double K,
                       regularized::CvFoldRecord* record);

// Z N x J prepared data; W pattern J x P; A pattern (P+I) x T; W start
// J x P; A (P+I) x T (fixed entries set; each worker fits a copy); V
// start J x (J+P); S the (J+P) x (J+P) arrangement (the identity); the
// incidence table P x (P+I); the equality matrix; the I x 2 pairs; J, P, N;
// lnorm (1 lasso, 2 ridge) with its size; grid 1 x L; K folds. Outputs:
// choice {lambda_W, lambda_C, lambda_B, error, row} and table L x 4.
// Without a usable fold (K < 1, or a test block of fewer than two rows) or
// without any finite error, every error is NaN and the choice is
// {0, 0, 0, NaN, NaN}: no grid value is chosen and the path penalty is 0.
// The same holds for a run stopped in the progress program (a "0" in
// `interrupt_file`), which ends between grid values. `progress`, when
// given, shows the fits done (fold after fold over the grid).
void lint_cross_validate(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                         const DynArrayF64* loading_path_pattern, DynArrayF64* weights,
                         DynArrayF64* loadings_paths, DynArrayF64* extended_weights,
                         const DynArrayF64* S, const DynArrayF64* term_incidence,
                         const DynArrayF64* parameter_matrix, const DynArrayF64* IA, double J,
                         double P, double N, const double* lnorm_value, const int32_t* lnorm_size,
                         const DynArrayF64* grid, double K, double* choice, DynArrayF64* table,
                         const std::string& interrupt_file = std::string(),
                         runtime::Progress* progress = nullptr);

}  // namespace velmora::interaction
