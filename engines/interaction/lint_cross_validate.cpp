// The folds are the outer loop and the grid the inner one: one fold is
// prepared, every grid value is fitted on it and its error added to that
// value's sum, then the next fold replaces it. Each sum still runs over the
// folds in order, and a fold fit solves every estimated entry of A afresh,
// so the table equals the grid-outer order bit for bit while only one fold's
// arrays are held.
#include "lint_cross_validate.h"

#include <cmath>
#include <vector>

#include <velmora/runtime/engine_state.h>
#include <velmora/runtime/products.h>
#include <velmora/runtime/reductions.h>

#include "lint_als.h"
#include "lint_fold_fit.h"
#include "mg_als_common.h"

namespace velmora::interaction {

using basic::als::at;
using runtime::cols;
using runtime::rows;

namespace {

void rows_of(const DynArrayF64* Z, const DynArrayF64* list, int32_t count, DynArrayF64* out,
             DynArrayF64* work) {
  const int32_t N = rows(Z), J = cols(Z);
  runtime::resize_2d(work, count, J);
  for (int32_t j = 0; j < J; ++j)
    for (int32_t i = 0; i < count; ++i) at(work, i, j) = at(Z, int64_t(list->data[i]) - 1, j);
  (void)N;
  runtime::zscore_columns(work, out);
}

}  // namespace

void lint_prepare_fold(const DynArrayF64* Z, const DynArrayF64* W0, const DynArrayF64* V0,
                       const DynArrayF64* pairs, int32_t k, double K,
                       regularized::CvFoldRecord* record) {
  const int32_t N = rows(Z), J = rows(W0), P = cols(W0);
  const regularized::CvTestBlock block = regularized::reg_test_block(k, N, K);
  Holder all, test_rows, train_rows, work, F;
  runtime::ArrayHolder<int32_t> positions;
  runtime::resize_2d(all.get(), 1, N);
  for (int32_t i = 0; i < N; ++i) all->data[i] = i + 1;
  const int32_t n_test = int32_t(block.rows());
  runtime::resize_2d(test_rows.get(), 1, n_test);
  for (int32_t i = 0; i < n_test; ++i) test_rows->data[i] = block.first + i;
  int32_t count = 0;
  regularized::reg_set_difference(all, test_rows, train_rows, positions, &count);
  const int32_t n_train = cols(train_rows.get());

  DynArrayF64 *Wk = record->fields[0], *Vk = record->fields[1], *test = record->fields[2],
              *train = record->fields[3], *scores = record->fields[4];
  rows_of(Z, test_rows, n_test, test, work);
  rows_of(Z, train_rows, n_train, train, work);
  basic::als::copy_matrix(W0, Wk);
  basic::als::copy_matrix(V0, Vk);
  // The scores of W0 get mean square 1 over the training rows: the start
  // scaling of the interaction ALS, which also writes V_k's weight block.
  lint_start_scores(train, Wk, Vk, pairs, scores);
  runtime::resize_2d(record->fields[5].get(), 0, 0);
  (void)J;
  (void)P;
}

void lint_cross_validate(const DynArrayF64* Z, const DynArrayF64* weight_pattern,
                         const DynArrayF64* loading_path_pattern, DynArrayF64* weights,
                         DynArrayF64* loadings_paths, DynArrayF64* extended_weights,
                         const DynArrayF64* /*S*/, const DynArrayF64* term_incidence,
                         const DynArrayF64* parameter_matrix, const DynArrayF64* IA, double J,
                         double P, double N, const double* lnorm_value, const int32_t* lnorm_size,
                         const DynArrayF64* grid, double K, double* choice, DynArrayF64* table) {
  const double nan = runtime::nan_value();
  const int32_t L = grid->num_dimensions >= 2 && grid->size[0] != 0 && grid->size[1] != 0
                        ? grid->size[1] : 0;
  runtime::resize_2d(table, L, 4);
  for (int64_t e = 0; e < int64_t(L) * 4; ++e) table->data[e] = 0.0;
  for (int32_t l = 0; l < L; ++l) at(table, l, 2) = grid->data[l];
  choice[0] = choice[1] = choice[2] = 0.0;
  choice[3] = choice[4] = nan;

  // A fold whose test part has fewer than two rows standardises it to zeros
  // or to nothing, and its error is 0/0; then no value can be chosen. More
  // folds than rows leave some without rows, and are bounded before the
  // count becomes an integer.
  const double folds = std::trunc(K);
  bool usable = folds >= 1 && folds <= N;
  for (int32_t k = 0; usable && k < int32_t(folds); ++k)
    usable = regularized::reg_test_block(k, N, K).rows() >= 2;
  if (!usable) {
    for (int32_t l = 0; l < L; ++l) at(table, l, 3) = nan;
    return;
  }

  const LintModel shared = lint_model_structure(weight_pattern, loading_path_pattern, IA,
                                                term_incidence, parameter_matrix, J, P,
                                                lnorm_value, lnorm_size);

  Holder one(1), empty;
  runtime::resize_1d(one.get(), 1);
  regularized::CvFoldRecords* records = new regularized::CvFoldRecords;
  regularized::reg_replicate_fold_record(weights, extended_weights, empty, empty, empty, empty,
                                         one, records);
  regularized::CvFoldRecord& record = records->front();
  LintFoldFit fitter;
  std::vector<double> sums(size_t(L), 0.0);
  for (int32_t k = 0; k < int32_t(folds); ++k) {
    lint_prepare_fold(Z, weights, extended_weights, IA, k, K, &record);
    const LintFold fold{record.fields[0], record.fields[1], record.fields[2], record.fields[3],
                        record.fields[4]};
    for (int32_t l = 0; l < L; ++l)
      sums[size_t(l)] += fitter.fit(shared, fold, grid->data[l], loadings_paths);
  }
  regularized::reg_free_fold_records(&records);

  Holder errors(1);
  runtime::resize_1d(errors.get(), L);
  bool any = false;
  for (int32_t l = 0; l < L; ++l) {
    at(table, l, 3) = sums[size_t(l)] / K;
    errors->data[l] = at(table, l, 3);
    any = any || !std::isnan(errors->data[l]);
  }
  if (!any) return;
  double least = 0;
  int32_t row = 1;
  regularized::reg_min_with_index(errors, &least, &row);
  choice[2] = at(table, row - 1, 2);
  choice[3] = at(table, row - 1, 3);
  choice[4] = row;
}

}  // namespace velmora::interaction
