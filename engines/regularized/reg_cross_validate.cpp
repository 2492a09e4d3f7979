// The folds are prepared once; the grid points then only read them, on the
// sample runner's workers, each worker with one set of working records (its
// fold fit's), so nothing is sized anew once a worker's first fits have run.
#include "reg_cross_validate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <velmora/runtime/data/group_coding.h>
#include <velmora/runtime/stats/reductions.h>
#include <velmora/runtime/bootstrap/sample_runner.h>
#include <velmora/runtime/run/stop_request.h>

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
// exactly that value (a grid may repeat a value). The rows are grouped by
// value once, each group keeping its rows in table order, so that every
// mean sums its errors in the order a scan of the table would.
void average_over(const DynArrayF64* table, int32_t column, const DynArrayF64* grid,
                  DynArrayF64* average, std::vector<int32_t>& order) {
  const int32_t n = grid_length(grid), R = runtime::rows(table);
  runtime::resize_2d(average, n, 2);
  order.clear();
  // A NaN is equal to nothing, so its rows belong to no grid value.
  for (int32_t r = 0; r < R; ++r)
    if (!std::isnan(at(table, r, column))) order.push_back(r);
  const auto value_of = [&](int32_t r) { return at(table, r, column); };
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return value_of(a) < value_of(b); });
  for (int32_t i = 0; i < n; ++i) {
    const double value = grid->data[i];
    const auto first = std::lower_bound(order.begin(), order.end(), value,
                                        [&](int32_t r, double v) { return value_of(r) < v; });
    double sum = 0.0;
    int64_t count = 0;
    for (auto it = first; it != order.end() && value_of(*it) == value; ++it, ++count)
      sum = count == 0 ? at(table, *it, 3) : sum + at(table, *it, 3);
    at(average, i, 0) = value;
    at(average, i, 1) = sum / double(count);
  }
}

// The grid points as samples of the sample runner: point r (sample r + 1)
// fits its K folds on one worker, fold after fold, and its mean error goes
// into row r at its commit. A fold fit reads only the prepared folds and
// its worker's own records (each worker starts from its own copy of the
// start values, and a fit overwrites every free value it reads), so the
// table is the same bit for bit on any number of threads and in any order
// of the points.
class GridPoints final : public runtime::SampleSteps {
 public:
  GridPoints(const RegCvFolds& folds, const RegAlsShared& shared, const DynArrayF64* const grids[3],
             double K, int32_t threads, DynArrayF64* table, const std::string& interrupt_file,
             runtime::Progress* progress, int64_t points)
      : folds_(folds), shared_(shared), K_(K), table_(table), stop_(interrupt_file), progress_(progress),
        points_(points),
        workers_(size_t(threads)), errors_(size_t(runtime::sample_slot_count(threads, points)), 0.0) {
    for (int e = 0; e < 3; ++e) grids_[e] = grids[e];
  }

  void draw(int32_t, int64_t) override {}

  // A worker's copies of the start values and its fitter are made on the
  // worker itself.
  void prepare(int32_t w) override {
    workers_[size_t(w)] = std::make_unique<Worker>(shared_);
  }

  void estimate(int32_t slot, int32_t w, int64_t b) override {
    double lambda[3];
    point(b - 1, lambda);
    Worker& worker = *workers_[size_t(w)];
    double pe_sum = 0.0;
    for (int32_t k = 0; k < folds_.K; ++k) pe_sum += worker.fitter.fit(folds_, k, lambda[0], lambda[1], lambda[2]);
    // Without a fold there is no error to average: the point failed.
    errors_[size_t(slot)] = folds_.K > 0 ? pe_sum / K_ : std::numeric_limits<double>::quiet_NaN();
  }

  void commit(int32_t slot, int64_t b) override {
    at(table_, b - 1, 3) = errors_[size_t(slot)];
    if (progress_ != nullptr && folds_.K > 0) runtime::progress_grid(progress_, b * folds_.K, points_ * folds_.K);
  }

  // Stop in the progress program: the points not yet fitted stay failed.
  bool stop_requested() override { return stop_.requested(); }

  // The penalties of row r: lambda_W slowest, lambda_B fastest.
  void point(int64_t r, double lambda[3]) const {
    const int64_t nC = grid_length(grids_[1]), nB = grid_length(grids_[2]);
    lambda[0] = grids_[0]->data[r / (nC * nB)];
    lambda[1] = grids_[1]->data[(r / nB) % nC];
    lambda[2] = grids_[2]->data[r % nB];
  }

 private:
  struct Worker {
    explicit Worker(const RegAlsShared& s)
        : W(copy_of(s.W_block)), A(copy_of(s.A_stack)), V(copy_of(s.V_block)),
          fitter(with_own(s, W, A, V)) {}
    static runtime::ArrayHolder<double> copy_of(const DynArrayF64* src) {
      runtime::ArrayHolder<double> h;
      basic::als::copy_matrix(src, h);
      return h;
    }
    static RegAlsShared with_own(RegAlsShared s, DynArrayF64* W, DynArrayF64* A, DynArrayF64* V) {
      s.W_block = W;
      s.A_stack = A;
      s.V_block = V;
      return s;
    }
    runtime::ArrayHolder<double> W, A, V;
    RegFoldFit fitter;
  };

  const RegCvFolds& folds_;
  const RegAlsShared shared_;
  const DynArrayF64* grids_[3] = {};
  const double K_;
  DynArrayF64* table_;
  runtime::StopRequest stop_;
  runtime::Progress* progress_;
  int64_t points_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<double> errors_;
};

}  // namespace

void reg_cross_validate(const DynArrayF64* Z_block, const DynArrayF64* W_pattern_block,
                        const DynArrayF64* A_pattern, DynArrayF64* W_block, DynArrayF64* A_stack,
                        DynArrayF64* V_block, const DynArrayF64* S_stack,
                        const DynArrayF64* equality_matrix, double J, double P, double C, double N,
                        double lnorm, const DynArrayF64* lambda_W_grid,
                        const DynArrayF64* lambda_C_grid, const DynArrayF64* lambda_B_grid,
                        double nfold, const double* group_sizes, double* cv_choice,
                        DynArrayF64* cv_table, DynArrayF64* cv_average_w,
                        DynArrayF64* cv_average_c, DynArrayF64* cv_average_b,
                        const std::string& interrupt_file, runtime::Progress* progress) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t nW = grid_length(lambda_W_grid), nC = grid_length(lambda_C_grid),
                nB = grid_length(lambda_B_grid);
  const int32_t R = nW * nC * nB;
  basic::als::fill(cv_table, R, 4, 0.0);

  const int32_t j = whole(J), p = whole(P), c = std::min(whole(C), api::kGroupSlots);
  const double K = std::trunc(nfold);
  // More folds than rows leave a fold without rows in every group: no fold
  // is prepared (nor any per-fold table sized), and every point fails.
  const int32_t folds_wanted = K >= 1 && K <= std::max(N, 0.0) ? whole(K) : 0;
  RegCvFolds folds;
  reg_prepare_folds(Z_block, W_block, V_block, S_stack, j, p, c, group_sizes, folds_wanted, &folds);

  const RegAlsShared shared{W_pattern_block, A_pattern, S_stack, equality_matrix, nullptr,
                            W_block, A_stack, V_block, J, P, double(c), lnorm};
  const DynArrayF64* const grids[3] = {lambda_W_grid, lambda_C_grid, lambda_B_grid};
  const int32_t threads = runtime::sample_thread_count(R);
  GridPoints points(folds, shared, grids, K, threads, cv_table, interrupt_file, progress, R);
  for (int32_t r = 0; r < R; ++r) {
    double lambda[3];
    points.point(r, lambda);
    for (int e = 0; e < 3; ++e) at(cv_table, r, e) = lambda[e];
    // A point the run never reached (a stop) counts as failed.
    at(cv_table, r, 3) = nan;
  }
  runtime::run_samples(1, R, threads, points);

  std::vector<int32_t> order;
  order.reserve(size_t(std::max(R, 0)));
  average_over(cv_table, 0, lambda_W_grid, cv_average_w, order);
  average_over(cv_table, 1, lambda_C_grid, cv_average_c, order);
  average_over(cv_table, 2, lambda_B_grid, cv_average_b, order);

  if (R == 0) {
    // No grid point: nothing to choose, which the caller reads as a failed
    // cross-validation.
    cv_choice[0] = cv_choice[1] = cv_choice[2] = 0.0;
    cv_choice[3] = cv_choice[4] = nan;
    return;
  }
  runtime::ArrayHolder<double> errors(1);
  runtime::resize_1d(errors.get(), R);
  for (int32_t i = 0; i < R; ++i) errors->data[i] = at(cv_table, i, 3);
  double least = 0.0;
  int32_t row = 1;
  reg_min_with_index(errors, &least, &row);
  for (int32_t e = 0; e < 4; ++e) cv_choice[e] = at(cv_table, row - 1, e);
  cv_choice[4] = row;
}

}  // namespace velmora::regularized
