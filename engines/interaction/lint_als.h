// Alternating least squares of the interaction model on one sample: the
// weights of the P components, the loadings of the J indicators and the
// paths among the components and their K product terms, with an optional
// lasso or ridge penalty on the paths; and the same estimation with
// least-squares imputation of the missing cells inside the iterations.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "lint_als_core.h"

namespace velmora::interaction {

// Z N x J standardised data; weight pattern J x P (99 free); pattern of A
// (P+K) x (J+P+K) (>= 1 free or labelled); W, A start values in and
// estimates out; V = [I | W] J x (J+P); L the identity of order J+P; IA the
// K x 2 pairs; the P x (P+K) incidence table; the equality matrix of the free
// entries of A; lnorm (0 none, 1 lasso, 2 ridge) as a 1 x 1 array or empty;
// lambda_B the path penalty; loc_scale 1 x P. Outputs: scores [F | T]
// N x (P+K), the criterion (sum of residual_share), residual_share
// 1 x (J+P+K), iterations and the last improvement. With `work` its working
// records are kept from call to call (one per thread), and afterwards
// work->data_cross_products() holds Z'Z. With `weighted` the fit is that of
// the sample whose row i appears weighted->counts[i] times (LintRowWeights).
void lint_als_interaction(const DynArrayF64* z_std, const DynArrayF64* weight_pattern,
                          const DynArrayF64* loading_path_pattern, DynArrayF64* weights,
                          DynArrayF64* loadings_paths, DynArrayF64* extended_weights,
                          const DynArrayF64* identity_stack, const DynArrayF64* IA,
                          const DynArrayF64* term_incidence, const DynArrayF64* parameter_matrix,
                          double J, double P, double itmax, double ceps,
                          const double* lnorm_value, const int32_t* lnorm_size, double lambda_B,
                          const DynArrayF64* loc_scale, DynArrayF64* construct_scores,
                          double* fit_criterion, DynArrayF64* residual_share, double* iterations,
                          double* improvement, InteractionAls* work = nullptr,
                          const LintRowWeights* weighted = nullptr);

// The same, with z_raw (the data as imported, missing cells holding
// missing_value; a NaN code marks the NaN cells) beside z_std, whose missing
// cells are imputed and whose completed columns are rescaled in place.
void lint_als_interaction_impute(DynArrayF64* z_std, const DynArrayF64* z_raw,
                                 const DynArrayF64* weight_pattern,
                                 const DynArrayF64* loading_path_pattern, DynArrayF64* weights,
                                 DynArrayF64* loadings_paths, DynArrayF64* extended_weights,
                                 const DynArrayF64* identity_stack, const DynArrayF64* IA,
                                 const DynArrayF64* term_incidence,
                                 const DynArrayF64* parameter_matrix, double J, double P,
                                 double missing_value, double itmax, double ceps,
                                 const double* lnorm_value, const int32_t* lnorm_size,
                                 double lambda_B, const DynArrayF64* loc_scale,
                                 DynArrayF64* construct_scores, double* fit_criterion,
                                 DynArrayF64* residual_share, double* iterations,
                                 double* improvement);

// The start: the scores Z W and the weights (in W and in V's weight block)
// scaled to mean square 1 over the rows, then scores = [F | terms(F)],
// the terms formed in place.
void lint_start_scores(const DynArrayF64* Z, DynArrayF64* W, DynArrayF64* V,
                       const DynArrayF64* IA, DynArrayF64* scores);
// The second half of the start, once the first P columns of the scores hold
// Z W: the scaling of those columns and of the weights, then the terms.
void lint_scale_start_scores(int32_t N, DynArrayF64* W, DynArrayF64* V, const DynArrayF64* IA,
                             DynArrayF64* scores);

namespace detail {
// lint_als_interaction with every product over the rows and the Kronecker
// weight system when `literal` is true, as a reference for the reduced forms.
void lint_als_interaction_steps(const DynArrayF64* z_std, const DynArrayF64* weight_pattern,
                                const DynArrayF64* loading_path_pattern, DynArrayF64* weights,
                                DynArrayF64* loadings_paths, DynArrayF64* extended_weights,
                                const DynArrayF64* IA, const DynArrayF64* term_incidence,
                                const DynArrayF64* parameter_matrix, double J, double P,
                                double itmax, double ceps, const double* lnorm_value,
                                const int32_t* lnorm_size, double lambda_B,
                                const DynArrayF64* loc_scale, DynArrayF64* construct_scores,
                                double* fit_criterion, DynArrayF64* residual_share,
                                double* iterations, double* improvement, bool literal,
                                InteractionAls* work = nullptr, const LintRowWeights* weighted = nullptr);
}  // namespace detail

}  // namespace velmora::interaction
