// The penalised fit of one cross-validation fold: the interaction
// iterations on the fold's training rows from its prepared start, with the
// fixed rule of the cross-validation (tolerance 1e-4, at most 1001
// iterations), no closing pass, sign fixing or imputation; then the mean
// squared residual of the fitted model on the fold's test rows, whose scores
// are rescaled with their own scale.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

#include "lint_als_core.h"

namespace velmora::interaction {

// One fold as the cross-validation prepares it; only read.
struct LintFold {
  const DynArrayF64* W = nullptr;       // start weights, J x P (mean-square-1 training scores)
  const DynArrayF64* V = nullptr;       // [I | W], J x (J + P)
  const DynArrayF64* test = nullptr;    // standardised test rows, n_test x J
  const DynArrayF64* train = nullptr;   // standardised training rows, n x J
  const DynArrayF64* scores = nullptr;  // [F | T] of the training rows, n x (P + K)
};

// What every fold fit of a call shares: the patterns, pairs, incidence and
// equality matrix, sizes and penalty type of `model` (its Z, W, V, A and
// loc_scale are ignored).
class LintFoldFit {
 public:
  // Fits the fold with path penalty lambda, leaving the estimates in A
  // ((P + K) x (J + P + K), its fixed entries holding their values), and
  // returns the held-out error.
  double fit(const LintModel& shared, const LintFold& fold, double lambda, DynArrayF64* A);

  const DynArrayF64* weights() const { return W_; }
  double iterations() const { return iterations_; }

 private:
  double held_out_error(const LintFold& fold, const DynArrayF64* A);

  InteractionAls als_;
  const DynArrayF64* pairs_ = nullptr;
  Holder W_, V_, scores_, Ft_, Tt_, Gt_, fit_;
  double criterion_ = 0.0, iterations_ = 0.0, improvement_ = 0.0;
};

}  // namespace velmora::interaction
