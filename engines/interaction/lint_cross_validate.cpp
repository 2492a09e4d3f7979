// The folds are the outer loop and the grid the inner one: one fold is
// prepared, every grid value is fitted on it and its error added to that
// value's sum, then the next fold replaces it. Each sum still runs over the
// folds in order, and a fold fit solves every estimated entry of A afresh,
// so the table equals the grid-outer order bit for bit while only one fold's
// arrays are held. The grid values of a fold are the samples of the sample
// runner: each worker fits with its own fitter and its own A, and value l
// adds to sum l alone, so the table is the same on any number of threads.
#include "lint_cross_validate.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>
#include <velmora/runtime/bootstrap/sample_runner.h>
#include <velmora/runtime/run/stop_request.h>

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

// The grid values of one prepared fold on the sample runner.
class FoldGrid final : public runtime::SampleSteps {
 public:
  FoldGrid(const LintModel& shared, const DynArrayF64* grid, const DynArrayF64* loadings_paths,
           int32_t threads, std::vector<double>& sums, runtime::StopRequest& stop, runtime::Progress* progress,
           int64_t fits)
      : shared_(shared), grid_(grid), start_A_(loadings_paths), sums_(sums), stop_(stop), progress_(progress),
        fits_(fits),
        workers_(size_t(threads)) {}

  void set_fold(const LintFold& fold, int64_t fits_before) {
    fold_ = fold;
    fits_before_ = fits_before;
  }

  void draw(int32_t, int64_t) override {}
  // A worker keeps its fitter and its copy of A from fold to fold.
  void prepare(int32_t w) override {
    if (!workers_[size_t(w)]) {
      workers_[size_t(w)] = std::make_unique<Worker>();
      basic::als::copy_matrix(start_A_, workers_[size_t(w)]->A);
    }
  }
  void estimate(int32_t, int32_t w, int64_t b) override {
    Worker& worker = *workers_[size_t(w)];
    sums_[size_t(b - 1)] += worker.fitter.fit(shared_, fold_, grid_->data[b - 1], worker.A);
  }
  void commit(int32_t, int64_t b) override {
    if (progress_ != nullptr) runtime::progress_grid(progress_, fits_before_ + b, fits_);
  }
  // Stop in the progress program, between grid values.
  bool stop_requested() override { return stop_.requested(); }

 private:
  struct Worker {
    LintFoldFit fitter;
    Holder A;
  };
  const LintModel& shared_;
  const DynArrayF64* grid_;
  const DynArrayF64* start_A_;
  std::vector<double>& sums_;
  runtime::StopRequest& stop_;
  runtime::Progress* progress_;
  int64_t fits_, fits_before_ = 0;
  LintFold fold_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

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
                         const DynArrayF64* grid, double K, double* choice, DynArrayF64* table,
                         const std::string& interrupt_file, runtime::Progress* progress) {
  const double nan = runtime::nan_value();
  const int32_t L = grid->num_dimensions >= 2 && grid->size[0] != 0 && grid->size[1] != 0
                        ? grid->size[1] : 0;
  runtime::resize_2d(table, L, 4);
  for (int64_t e = 0; e < int64_t(L) * 4; ++e) table->data[e] = 0.0;
  for (int32_t l = 0; l < L; ++l) at(table, l, 2) = grid->data[l];
  choice[0] = choice[1] = choice[2] = 0.0;
  choice[3] = choice[4] = nan;

  // A fold whose test part has fewer than two rows standardises it to zeros
  // or to nothing, and its error is 0/0; then no value can be chosen.
  // More folds than half the rows leave some test part with fewer than two
  // rows; the bound comes before any conversion of K to a count.
  const double folds = std::trunc(K);
  bool usable = folds >= 1 && N >= 1 && folds <= N / 2;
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
  std::vector<double> sums(size_t(L), 0.0);
  runtime::StopRequest stop(interrupt_file);
  const int32_t threads = runtime::sample_thread_count(L);
  FoldGrid steps(shared, grid, loadings_paths, threads, sums, stop, progress, int64_t(folds) * L);
  bool stopped = false;
  for (int32_t k = 0; k < int32_t(folds) && !stopped; ++k) {
    lint_prepare_fold(Z, weights, extended_weights, IA, k, K, &record);
    steps.set_fold({record.fields[0], record.fields[1], record.fields[2], record.fields[3],
                    record.fields[4]},
                   int64_t(k) * L);
    stopped = runtime::run_samples(1, L, threads, steps) < L;
  }
  regularized::reg_free_fold_records(&records);
  // A stopped cross-validation has no complete error: nothing is chosen.
  if (stopped) {
    for (int32_t l = 0; l < L; ++l) at(table, l, 3) = nan;
    return;
  }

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
