/*
 * Runs the interaction iterations of one fold from copies of its start and measures the result on
 * its test rows. fit overlays the fold's data on the shared model and runs the ALS; held_out_error
 * then reads W_ and pairs_ as fit left them, so it can only follow the run.
 */
#include "lint_fold_fit.h"

#include <cmath>

#include <velmora/runtime/linalg/products.h>

#include "lint_terms.h"
#include "mg_als_common.h"
#include "mg_product_nonzero.h"

namespace velmora::interaction {

using basic::als::at;
using basic::als::copy_matrix;
using runtime::cols;
using runtime::rows;

namespace {
constexpr double kFoldItmax = 1000.0, kFoldCeps = 1e-4;
}

double LintFoldFit::fit(const LintModel& shared, const LintFold& fold, double lambda,
                        DynArrayF64* A) {
  // The run gets these copies, so the same fold can start another lambda unchanged.
  copy_matrix(fold.W, W_);
  copy_matrix(fold.V, V_);
  copy_matrix(fold.scores, scores_);
  pairs_ = shared.pairs;
  LintModel m = shared;
  m.Z = fold.train;
  // The shared model's pointer does not belong to the training rows, which are only read here.
  m.Z_writable = nullptr;
  m.W = W_;
  m.V = V_;
  m.A = A;
  m.lambda = lambda;
  LintSteps steps;
  steps.closing_pass = false;
  steps.fix_signs = false;
  als_.run(m, {kFoldItmax, kFoldCeps}, steps,
           {scores_, &criterion_, nullptr, &iterations_, &improvement_});
  return held_out_error(fold, A);
}

double LintFoldFit::held_out_error(const LintFold& fold, const DynArrayF64* A) {
  const DynArrayF64* Z = fold.test;
  const int32_t n = rows(Z), J = cols(Z), P = cols(W_.get());
  basic::matmul_nonzero_terms(Z, W_, Ft_);
  for (int32_t p = 0; p < P; ++p) {
    double ss = 0.0;
    for (int32_t i = 0; i < n; ++i) ss += at(Ft_, i, p) * at(Ft_, i, p);
    const double s = std::sqrt(ss / double(n));
    for (int32_t i = 0; i < n; ++i) at(Ft_, i, p) = at(Ft_, i, p) / s;
  }
  // The terms are formed from the rescaled scores, so the scaling has to come first.
  lint_interaction_terms(pairs_, Ft_, Tt_);
  const int32_t K = cols(Tt_.get()), Q = P + K;
  runtime::resize_2d(Gt_.get(), n, Q);
  const int64_t nf = int64_t(n) * P;
  for (int64_t k = 0; k < nf; ++k) Gt_->data[k] = Ft_->data[k];
  for (int64_t k = 0; k < int64_t(n) * K; ++k) Gt_->data[nf + k] = Tt_->data[k];
  runtime::matmul(Gt_, A, fit_);
  double ss = 0.0;
  // With J = 6 and Q = 3, t = 6 reads column 0 of [F | T].
  for (int32_t t = 0; t < J + Q; ++t) {
    const double* psi = t < J ? Z->data + int64_t(t) * n : Gt_->data + int64_t(t - J) * n;
    double column = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      const double e = psi[i] - at(fit_, i, t);
      column += e * e;
    }
    ss += column;
  }
  // Divided by the rows only: the columns' mean squares are summed, not averaged.
  return ss / double(n);
}

}  // namespace velmora::interaction
