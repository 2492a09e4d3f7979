// The penalized fit of one prepared fold at one grid point, and its
// residual sum of squares on the fold's held-out rows.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "reg_als_penalized.h"
#include "reg_cv_folds.h"

namespace velmora::regularized {

// Every fit runs the penalized iterations on the fold's training rows from
// its start weights, scores and Psi (A_stack as the previous fit left it),
// with the tolerance 1e-4, at most 1001 iterations and no closing pass. One
// object serves all fits of a call: its records are sized by the first fits
// and reused.
class RegFoldFit {
 public:
  explicit RegFoldFit(const RegAlsShared& shared) : shared_(shared), core_(shared) {}

  double fit(const RegCvFolds& folds, int32_t k, double lambda_W, double lambda_C,
             double lambda_B);
  double iterations() const { return iterations_; }

 private:
  // Group by group: the test scores H_g = X_g W_g, each column divided by
  // its length; the residuals [X_g | X_g W_g / length] - H_g A_g; their
  // squares summed by column over the rows of all groups, then over the
  // columns.
  double held_out_error(const RegCvFolds& folds, int32_t k);

  RegAlsShared shared_;
  RegAlsCore core_;
  runtime::ArrayHolder<double> test_, w_, wn_, h_, hw_, a_, fit_, column_ss_{1};
  double iterations_ = 0, decrease_ = 0, criterion_ = 0;
};

}  // namespace velmora::regularized
