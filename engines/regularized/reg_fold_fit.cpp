/*
 * Fits the penalized model on one fold's training rows at one grid point and returns its residual
 * sum of squares on the held-out rows. Weights and V restart from the fold's record, the
 * iterations run through views of the fold's prepared arrays, and the error is then read from the
 * W_block and A_stack that the fit leaves in shared_. The error is therefore only meaningful
 * straight after the fit of the same fold.
 */
#include "reg_fold_fit.h"

#include <cmath>
#include <limits>

#include <velmora/runtime/linalg/products.h>

#include "mg_als_common.h"

namespace velmora::regularized {

using basic::als::at;
using basic::als::copy_block;
using basic::als::copy_matrix;
using runtime::rows;

namespace {
constexpr double kFoldItmax = 1000.0, kFoldCeps = 1e-4;
}

double RegFoldFit::fit(const RegCvFolds& folds, int32_t k, double lambda_W, double lambda_C,
                       double lambda_B) {
  const CvFoldRecord& record = folds.fold(k);
  // Both blocks still hold the previous fit's result, so they are restored first; A_stack is not.
  copy_matrix(record.fields[start_weights], shared_.W_block);
  copy_matrix(record.fields[start_V], shared_.V_block);
  // Ranges and counts lie flat, fold by fold with one entry per group: with C = 3, fold 2 starts
  // at entry 6.
  const size_t at_k = size_t(k) * size_t(folds.C);
  RegReadyRows ready;
  ready.rows = record.fields[train_work];
  ready.scores = record.fields[train_scores];
  ready.psi = record.fields[train_psi];
  ready.first = folds.train_first.data() + at_k;
  ready.count = folds.train_rows.data() + at_k;
  ready.divisor = folds.train_count.data() + at_k;
  RegAlsOutputs out;
  out.residual_total = &criterion_;
  out.iterations = &iterations_;
  out.decrease = &decrease_;
  core_.fit_ready(ready, {kFoldItmax, kFoldCeps, lambda_W, lambda_C, lambda_B}, false, out);
  return held_out_error(folds, k);
}

double RegFoldFit::held_out_error(const RegCvFolds& folds, int32_t k) {
  const int32_t J = basic::als::whole(shared_.J), P = basic::als::whole(shared_.P), JP = J + P;
  const DynArrayF64* test = folds.fold(k).fields[test_work];
  const size_t at_k = size_t(k) * size_t(folds.C);
  // Zeroed once before the group loop, so that every group adds to the same column sums.
  runtime::resize_1d(column_ss_.get(), JP);
  for (int32_t t = 0; t < JP; ++t) column_ss_->data[t] = 0.0;
  for (int32_t g = 0; g < folds.C; ++g) {
    const int32_t first = folds.test_first[at_k + g], n = folds.test_rows[at_k + g];
    // A group without test rows has scores of length 0: its weights divided
    // by 0 meet the zeros of the other groups' rows in the block-diagonal
    // products, and every residual is NaN.
    if (n == 0) {
      if (rows(test) > 0) return std::numeric_limits<double>::quiet_NaN();
      // When no group has test rows, every pass ends here and the total is 0, not NaN.
      continue;
    }
    copy_block(test, first, g * J, n, J, test_);
    copy_block(shared_.W_block, g * J, g * P, J, P, w_);
    runtime::matmul(test_, w_, h_);
    // Gives wn_ its shape; the loop below overwrites every cell.
    copy_matrix(w_, wn_);
    for (int32_t q = 0; q < P; ++q) {
      double ss = 0.0;
      for (int32_t i = 0; i < n; ++i) ss += at(h_, i, q) * at(h_, i, q);
      // A score column (3, 4) has length 5 and becomes (0.6, 0.8); a column of zeros gives 0 / 0,
      // so its scores turn NaN.
      const double length = std::sqrt(ss);
      for (int32_t i = 0; i < n; ++i) at(h_, i, q) = at(h_, i, q) / length;
      for (int32_t j = 0; j < J; ++j) at(wn_, j, q) = at(w_, j, q) / length;
    }
    // Equals the scaled h_ up to rounding, but is formed from the divided weights.
    runtime::matmul(test_, wn_, hw_);
    copy_block(shared_.A_stack, g * P, 0, P, JP, a_);
    runtime::matmul(h_, a_, fit_);
    for (int32_t t = 0; t < JP; ++t) {
      double ss = column_ss_->data[t];
      for (int32_t i = 0; i < n; ++i) {
        // Columns below J are indicators, the rest components: with J = 4, t = 5 reads column 1 of
        // hw_.
        const double psi = t < J ? at(test_, i, t) : at(hw_, i, t - J);
        const double e = psi - at(fit_, i, t);
        ss += e * e;
      }
      column_ss_->data[t] = ss;
    }
  }
  // Summing by column first fixes the order of the additions; another order can change the last
  // bits.
  double total = 0.0;
  for (int32_t t = 0; t < JP; ++t) total += column_ss_->data[t];
  return total;
}

}  // namespace velmora::regularized
