// The folds are prepared once; the grid loop then only reads them, and every
// fit of the call shares one set of working records (the fold fit's), so
// nothing is sized anew once the first fits have run.
#include "reg_cross_validate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <velmora/runtime/group_coding.h>
#include <velmora/runtime/reductions.h>

#include "mg_als_common.h"
#include "reg_cv_folds.h"
#include "reg_fold_fit.h"
#include "reg_stages.h"

namespace velmora::regularized {

using basic::als::at;
using basic::als::whole;

namespace {

int32_t grid_length(const DynArrayF64* grid) {
  return grid != nullptr ? int32_t(runtime::element_count(grid)) : 0;
}

// Grid values with the mean error of the table rows whose `column` holds
// exactly that value.
void average_over(const DynArrayF64* table, int32_t column, const DynArrayF64* grid,
                  DynArrayF64* average, DynArrayF64* picked) {
  const int32_t n = grid_length(grid), R = runtime::rows(table);
  runtime::resize_2d(average, n, 2);
  for (int32_t i = 0; i < n; ++i) {
    const double value = grid->data[i];
    int32_t count = 0;
    runtime::resize_1d(picked, R);
    for (int32_t r = 0; r < R; ++r)
      if (at(table, r, column) == value) picked->data[count++] = at(table, r, 3);
    runtime::resize_1d(picked, count);
    at(average, i, 0) = value;
    at(average, i, 1) = runtime::mean_vector(picked);
  }
}

}  // namespace

void reg_cross_validate(const DynArrayF64* Z_block, const DynArrayF64* W_pattern_block,
                        const DynArrayF64* A_pattern, DynArrayF64* W_block, DynArrayF64* A_stack,
                        DynArrayF64* V_block, const DynArrayF64* S_stack,
                        const DynArrayF64* equality_matrix, double J, double P, double C, double N,
                        double lnorm, const DynArrayF64* lambda_W_grid,
                        const DynArrayF64* lambda_C_grid, const DynArrayF64* lambda_B_grid,
                        double nfold, const double* group_sizes, double* cv_choice,
                        DynArrayF64* cv_table, DynArrayF64* cv_average_w,
                        DynArrayF64* cv_average_c, DynArrayF64* cv_average_b) {
  (void)N;  // the rows come from the group sizes
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t nW = grid_length(lambda_W_grid), nC = grid_length(lambda_C_grid),
                nB = grid_length(lambda_B_grid);
  const int32_t R = nW * nC * nB;
  basic::als::fill(cv_table, R, 4, 0.0);

  const int32_t j = whole(J), p = whole(P), c = std::min(whole(C), runtime::kGroupTableSlots);
  // No fold, or more folds than rows (some then without a row): the
  // cross-validation fails at every grid point, and no per-fold table is
  // made for folds the rows cannot fill.
  const double K = std::trunc(nfold);
  const bool folds_fit = K >= 1 && K <= double(runtime::rows(Z_block));
  RegCvFolds folds;
  reg_prepare_folds(Z_block, W_block, V_block, S_stack, j, p, c, group_sizes,
                    folds_fit ? whole(K) : 0, &folds);

  const RegAlsShared shared{W_pattern_block, A_pattern, S_stack, equality_matrix, nullptr,
                            W_block, A_stack, V_block, J, P, double(c), lnorm};
  RegFoldFit fitter(shared);

  int32_t r = 0;
  for (int32_t iw = 0; iw < nW; ++iw) {
    for (int32_t ic = 0; ic < nC; ++ic) {
      for (int32_t ib = 0; ib < nB; ++ib, ++r) {
        const double lw = lambda_W_grid->data[iw], lc = lambda_C_grid->data[ic],
                     lb = lambda_B_grid->data[ib];
        double pe_sum = 0.0;
        for (int32_t k = 0; k < folds.K; ++k) pe_sum += fitter.fit(folds, k, lw, lc, lb);
        at(cv_table, r, 0) = lw;
        at(cv_table, r, 1) = lc;
        at(cv_table, r, 2) = lb;
        at(cv_table, r, 3) = folds_fit ? pe_sum / K : nan;
      }
    }
  }

  runtime::ArrayHolder<double> picked(1);
  average_over(cv_table, 0, lambda_W_grid, cv_average_w, picked);
  average_over(cv_table, 1, lambda_C_grid, cv_average_c, picked);
  average_over(cv_table, 2, lambda_B_grid, cv_average_b, picked);

  if (R == 0) {
    // No grid point: nothing to choose, which the caller reads as a failed
    // cross-validation.
    cv_choice[0] = cv_choice[1] = cv_choice[2] = 0.0;
    cv_choice[3] = cv_choice[4] = nan;
    return;
  }
  runtime::resize_1d(picked.get(), R);
  for (int32_t i = 0; i < R; ++i) picked->data[i] = at(cv_table, i, 3);
  double least = 0.0;
  int32_t row = 1;
  reg_min_with_index(picked, &least, &row);
  for (int32_t e = 0; e < 4; ++e) cv_choice[e] = at(cv_table, row - 1, e);
  cv_choice[4] = row;
}

}  // namespace velmora::regularized
