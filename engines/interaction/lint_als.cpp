/*
 * Prepares one sample for the alternating least squares of the interaction model and hands it to
 * InteractionAls::run, which does the iterating. The entry points gather their long argument lists
 * into one LintModel, choose the run's options in LintSteps and pass the caller's output pointers
 * on as the result. The plain and weighted route lets the run form the start scores, while the
 * imputing route forms them here first. In both, the weights, loadings and paths serve as start
 * values and are overwritten by the estimates.
 */
#include "lint_als.h"

#include <cmath>


#include <velmora/runtime/linalg/products.h>

#include "lint_terms.h"
#include "mg_als_common.h"
#include "mg_product_nonzero.h"

namespace velmora::interaction {

using basic::als::at;
using runtime::rows;

// W is both input and output: its start values form Z W and are then rescaled in place, together
// with the weight block of V. The scores array must already have room for P + K columns.
void lint_start_scores(const DynArrayF64* Z, DynArrayF64* W, DynArrayF64* V,
                       const DynArrayF64* IA, DynArrayF64* scores) {
  // F is formed in the first columns of the scores, the terms appended.
  basic::matmul_nonzero_terms(Z, W, scores);
  lint_scale_start_scores(rows(Z), W, V, IA, scores);
}

// N is passed separately and is also the column stride of the scores, so it must equal their row
// count.
void lint_scale_start_scores(int32_t N, DynArrayF64* W, DynArrayF64* V, const DynArrayF64* IA,
                             DynArrayF64* scores) {
  DynArrayF64* F = scores;
  const int32_t J = rows(W), P = runtime::cols(W);
  // Each column's sum of squares row by row, a few columns in one loop so
  // that their chains of adds overlap.
  constexpr int32_t kTogether = 4;
  // Takes the columns in blocks of four, the last block holding what is left: with P = 6 the
  // blocks start at 0 and 4 and hold 4 and 2 columns.
  for (int32_t p0 = 0; p0 < P; p0 += kTogether) {
    const int32_t count = P - p0 < kTogether ? P - p0 : kTogether;
    double ss[kTogether] = {0.0, 0.0, 0.0, 0.0};
    const double* f[kTogether];
    // The offset is computed in 64 bits because column times rows can pass the 32-bit range:
    // column 2,200 of 1,000,000 rows starts at element 2,200,000,000.
    for (int32_t c = 0; c < count; ++c) f[c] = F->data + int64_t(p0 + c) * N;
    // Each column still adds its squares in row order, so the block size does not alter the order
    // of additions within a sum.
    for (int32_t i = 0; i < N; ++i)
      for (int32_t c = 0; c < count; ++c) ss[c] += f[c][i] * f[c][i];
    for (int32_t c = 0; c < count; ++c) {
      const int32_t p = p0 + c;
      // Root mean square with divisor N and no centring. Scores 2, -2, 2, -2 give a sum of 16 and
      // s = 2; they become 1, -1, 1, -1, and a weight of 0.5 becomes 0.25.
      const double s = std::sqrt(ss[c] / double(N));
      for (int32_t j = 0; j < J; ++j) {
        // Dividing weights and scores by the same s keeps F equal to Z W.
        at(W, j, p) = at(W, j, p) / s;
        // V's first J columns are the identity block, so component p sits in column J + p. Copying
        // the scaled weight, instead of dividing V's own entry, makes the two agree whatever V
        // held before.
        at(V, j, J + p) = at(W, j, p);
      }
      detail::divide_column(F->data + int64_t(p) * N, N, s);
    }
  }
  // An IA without elements means no product terms, whatever its row count says; the scores then
  // end with F.
  const int32_t K = runtime::element_count(IA) == 0 ? 0 : rows(IA);
  if (K == 0) return;
  // Must follow the scaling, since the terms are formed from the scaled columns of F.
  detail::append_term_scores(IA, P, scores);
}

namespace {

// Sets what both routes share. The row weights and the imputation fields are left for the callers
// to fill in.
LintModel model_of(const DynArrayF64* z_std, const DynArrayF64* weight_pattern,
                   const DynArrayF64* loading_path_pattern, DynArrayF64* weights,
                   DynArrayF64* loadings_paths, DynArrayF64* extended_weights,
                   const DynArrayF64* IA, const DynArrayF64* term_incidence,
                   const DynArrayF64* parameter_matrix, double J, double P,
                   const double* lnorm_value, const int32_t* lnorm_size, double lambda_B,
                   const DynArrayF64* loc_scale) {
  LintModel m = lint_model_structure(weight_pattern, loading_path_pattern, IA, term_incidence,
                                     parameter_matrix, J, P, lnorm_value, lnorm_size);
  m.Z = z_std;
  m.W = weights;
  m.A = loadings_paths;
  m.V = extended_weights;
  m.loc_scale = loc_scale;
  m.lambda = lambda_B;
  return m;
}

}  // namespace

void detail::lint_als_interaction_steps(
    const DynArrayF64* z_std, const DynArrayF64* weight_pattern,
    const DynArrayF64* loading_path_pattern, DynArrayF64* weights, DynArrayF64* loadings_paths,
    DynArrayF64* extended_weights, const DynArrayF64* IA, const DynArrayF64* term_incidence,
    const DynArrayF64* parameter_matrix, double J, double P, double itmax, double ceps,
    const double* lnorm_value, const int32_t* lnorm_size, double lambda_B,
    const DynArrayF64* loc_scale, DynArrayF64* construct_scores, double* fit_criterion,
    DynArrayF64* residual_share, double* iterations, double* improvement, bool literal,
    InteractionAls* work, const LintRowWeights* weighted) {
  LintModel m = model_of(z_std, weight_pattern, loading_path_pattern, weights, loadings_paths,
                         extended_weights, IA, term_incidence, parameter_matrix, J, P, lnorm_value,
                         lnorm_size, lambda_B, loc_scale);
  // Counts of 2, 0 and 1 stand for a sample holding the first row twice, the second not at all and
  // the third once.
  if (weighted != nullptr) m.rows = *weighted;
  // The start scores are formed by the iterations, once they know whether
  // the data are finite.
  LintSteps steps;
  steps.literal = literal;
  steps.start_scores = true;
  const LintResult result{construct_scores, fit_criterion, residual_share, iterations, improvement};
  // A state of its own only for a caller that keeps none: making one costs
  // an allocation per working record.
  if (work != nullptr) return work->run(m, {itmax, ceps}, steps, result);
  // This state ends with the call, so a caller that wants Z'Z afterwards must pass its own work.
  InteractionAls own;
  own.run(m, {itmax, ceps}, steps, result);
}

void lint_als_interaction(const DynArrayF64* z_std, const DynArrayF64* weight_pattern,
                          const DynArrayF64* loading_path_pattern, DynArrayF64* weights,
                          DynArrayF64* loadings_paths, DynArrayF64* extended_weights,
                          const DynArrayF64* /*identity_stack*/, const DynArrayF64* IA,
                          const DynArrayF64* term_incidence, const DynArrayF64* parameter_matrix,
                          double J, double P, double itmax, double ceps,
                          const double* lnorm_value, const int32_t* lnorm_size, double lambda_B,
                          const DynArrayF64* loc_scale, DynArrayF64* construct_scores,
                          double* fit_criterion, DynArrayF64* residual_share, double* iterations,
                          double* improvement, InteractionAls* work, const LintRowWeights* weighted) {
  // The identity stack only rearranges [Z | F] into itself.
  detail::lint_als_interaction_steps(z_std, weight_pattern, loading_path_pattern, weights,
                                     loadings_paths, extended_weights, IA, term_incidence,
                                     parameter_matrix, J, P, itmax, ceps, lnorm_value,
                                     lnorm_size, lambda_B, loc_scale, construct_scores,
                                     fit_criterion, residual_share, iterations, improvement,
                                     false, work, weighted);
}

void lint_als_interaction_impute(DynArrayF64* z_std, const DynArrayF64* z_raw,
                                 const DynArrayF64* weight_pattern,
                                 const DynArrayF64* loading_path_pattern, DynArrayF64* weights,
                                 DynArrayF64* loadings_paths, DynArrayF64* extended_weights,
                                 const DynArrayF64* /*identity_stack*/, const DynArrayF64* IA,
                                 const DynArrayF64* term_incidence,
                                 const DynArrayF64* parameter_matrix, double J, double P,
                                 double missing_value, double itmax, double ceps,
                                 const double* lnorm_value, const int32_t* lnorm_size,
                                 double lambda_B, const DynArrayF64* loc_scale,
                                 DynArrayF64* construct_scores, double* fit_criterion,
                                 DynArrayF64* residual_share, double* iterations,
                                 double* improvement) {
  LintModel m = model_of(z_std, weight_pattern, loading_path_pattern, weights, loadings_paths,
                         extended_weights, IA, term_incidence, parameter_matrix, J, P,
                         lnorm_value, lnorm_size, lambda_B, loc_scale);
  // The same array as m.Z, this time open to writing, so values imputed through it are also what
  // reads through m.Z see.
  m.Z_writable = z_std;
  m.z_raw = z_raw;
  m.missing_value = missing_value;
  // Uses z_std as it stands on entry, so whatever its missing cells hold then enters the start
  // scores. It has to come before the run, which is not asked here to form them.
  lint_start_scores(z_std, weights, extended_weights, IA, construct_scores);
  LintSteps steps;
  steps.impute = true;
  InteractionAls als;
  als.run(m, {itmax, ceps}, steps,
          {construct_scores, fit_criterion, residual_share, iterations, improvement});
}

}  // namespace velmora::interaction
