/*
 * Runs the penalty cross-validation of the interaction engine on small cases and checks its table
 * and its choice. A case goes from small_case through cross_validate, which copies the starts,
 * turns the grid into a row array and returns both results in a Cv. Each grid value has a table
 * row, with the penalty in column 2 and the mean held-out error in column 3, counted from 0; the
 * choice holds the penalty at 2, its error at 3 and its row, counted from 1, at 4. Thread counts
 * pass through an environment variable, and the progress test shares two globals with its clock.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <cmath>
#include <cstring>

#include "lint_cross_validate.h"
#include "lint_fixture.h"
#include "lint_fold_fit.h"

namespace velmora::testing {
namespace {

using namespace interaction;

struct Cv {
  // One row per grid value, in the order of the grid, with repeated values kept as rows of their
  // own.
  Holder table;
  // Starts at -1, a value no test expects, so an entry left unwritten cannot pass for the
  // fallback's 0 or NaN.
  double choice[5] = {-1, -1, -1, -1, -1};
};

Cv cross_validate(const LintCase& m, std::vector<double> grid, double K, double lnorm = 2,
                  const std::string& interrupt_file = std::string(), runtime::Progress* progress = nullptr) {
  Holder W, A, V, g;
  // The case is const and serves several calls in one test, so each call gets its own copies of W,
  // A and V.
  copy(m.W, W);
  copy(m.A, A);
  copy(m.V, V);
  zeros(g, 1, int64_t(grid.size()));
  for (size_t l = 0; l < grid.size(); ++l) g->data[l] = grid[l];
  const int32_t size[2] = {1, 1};
  Cv out;
  lint_cross_validate(m.Z, m.wp, m.lpp, W, A, V, m.L, m.incidence, m.equality, m.IA, m.J, m.P,
                      m.N, &lnorm, size, g, K, out.choice, out.table, interrupt_file, progress);
  return out;
}

// Sets the engine's thread count for the length of one call. The variable is removed afterwards,
// not put back to an earlier value, so later tests run without it.
template <class Run>
void on_threads(int threads, Run&& run) {
  ::setenv("VELMORA_ENGINE_THREADS", std::to_string(threads).c_str(), 1);
  run();
  ::unsetenv("VELMORA_ENGINE_THREADS");
}

LintCase small_case(int32_t N) {
  LintOptions o;
  o.N = N;
  o.J = 9;
  LintCase m;
  make_lint_model(o, m);
  return m;
}

TEST(LintCrossValidate, FoldsAndFallbacks) {
  // Ten rows in three folds: 10 / 3 gives blocks of 3, and the last block takes the remaining row,
  // 7 to 10. That leaves 7, 7 and 6 rows to train on.
  const regularized::CvTestBlock expected[] = {{1, 3}, {4, 6}, {7, 10}};
  for (int32_t k = 0; k < 3; ++k) {
    const regularized::CvTestBlock b = regularized::reg_test_block(k, 10, 3);
    EXPECT_EQ(b.first, expected[k].first);
    EXPECT_EQ(b.last, expected[k].last);
    EXPECT_EQ(10 - b.rows(), k < 2 ? 7 : 6);
  }
  struct Case { const char* name; int32_t N; double K; };
  // Fold counts far past the rows are refused before they become a count.
  const Case cases[] = {{"one row per fold", 7, 7}, {"more folds than rows", 7, 9},
                        {"no fold", 7, 0.5},          {"a billion folds", 7, 1e9},
                        {"largest count", 7, 2147483647.0}, {"1e300 folds", 7, 1e300},
                        {"infinite folds", 7, INFINITY},    {"negative folds", 7, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cv cv = cross_validate(small_case(c.N), {0.1, 1.0}, c.K);
    // A refused fold count still yields one row per grid value, but with NaN for the error, and
    // the choice falls back to a penalty of 0 without error or row.
    for (int32_t l = 0; l < 2; ++l) EXPECT_TRUE(std::isnan(cell(cv.table, l, 3)));
    EXPECT_EQ(cv.choice[0], 0);
    EXPECT_EQ(cv.choice[1], 0);
    EXPECT_EQ(cv.choice[2], 0);
    EXPECT_TRUE(std::isnan(cv.choice[3]) && std::isnan(cv.choice[4]));
  }
}

TEST(LintCrossValidate, TableAndChoice) {
  const LintCase m = small_case(90);
  const Cv cv = cross_validate(m, {5.0, 0.5, 0.5, 50.0}, 3);
  ASSERT_EQ(cv.table->size[0], 4);
  double least = INFINITY;
  int32_t row = 0;
  for (int32_t l = 0; l < 4; ++l) {
    EXPECT_EQ(cell(cv.table, l, 0), 0);
    EXPECT_EQ(cell(cv.table, l, 1), 0);
    EXPECT_TRUE(std::isfinite(cell(cv.table, l, 3)));
    // The strict comparison keeps the first of equal errors, which is the rule the choice is held
    // to below; 0.5 stands in the grid twice to make such a tie possible.
    if (cell(cv.table, l, 3) < least) least = cell(cv.table, l, 3), row = l;
  }
  EXPECT_EQ(cell(cv.table, 1, 3), cell(cv.table, 2, 3));  // repeated values, identical rows
  EXPECT_EQ(cv.choice[0], 0);
  EXPECT_EQ(cv.choice[1], 0);
  EXPECT_EQ(cv.choice[4], row + 1);  // the first of equal least errors
  EXPECT_EQ(cv.choice[2], cell(cv.table, row, 2));
  EXPECT_EQ(cv.choice[3], cell(cv.table, row, 3));

  // Grid outer, folds inner, each fold prepared anew: the same table.
  LintFoldFit fitter;
  LintModel shared;
  shared.weight_pattern = m.wp;
  shared.pattern = m.lpp;
  shared.pairs = m.IA;
  shared.incidence = m.incidence;
  shared.equality = m.equality;
  shared.J = m.J;
  shared.P = m.P;
  // Ridge matches the default lnorm of 2 with which the table above was made.
  shared.penalty = PathPenalty::ridge;
  Holder A;
  copy(m.A, A);
  const double grid[] = {5.0, 0.5, 0.5, 50.0};
  for (int32_t l = 0; l < 4; ++l) {
    double sum = 0.0;
    for (int32_t k = 0; k < 3; ++k) {
      regularized::CvFoldRecord record;
      for (auto& f : record.fields) f = Holder(2);
      // The fold index counts from 0 here. One fitter and one A serve all twelve fits, so a result
      // that depended on an earlier fit would show as a difference.
      lint_prepare_fold(m.Z, m.W, m.V, m.IA, k, 3, &record);
      sum += fitter.fit(shared, {record.fields[0], record.fields[1], record.fields[2],
                                 record.fields[3], record.fields[4]},
                        grid[l], A);
    }
    // Compared without tolerance, so the errors have to be added in fold order before the division
    // by 3; another order could round differently.
    EXPECT_EQ(cell(cv.table, l, 3), sum / 3) << l;
  }

  // Reversing a grid gives each value the same error.
  const Cv forward = cross_validate(m, {0.2, 8.0}, 3, 1);
  const Cv backward = cross_validate(m, {8.0, 0.2}, 3, 1);
  EXPECT_EQ(cell(forward.table, 0, 3), cell(backward.table, 1, 3));
  EXPECT_EQ(cell(forward.table, 1, 3), cell(backward.table, 0, 3));
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

TEST(LintCrossValidate, TableAndChoiceAreTheSameOnAnyThreadCount) {
  const LintCase m = small_case(90);
  const std::vector<double> grid = {5.0, 0.5, 0.0, 0.5, 50.0, 2.0, 0.1};
  for (double lnorm : {2.0, 1.0}) {
    SCOPED_TRACE("lnorm " + std::to_string(lnorm));
    Cv one;
    on_threads(1, [&] { one = cross_validate(m, grid, 3, lnorm); });
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      Cv cv;
      on_threads(threads, [&] { cv = cross_validate(m, grid, 3, lnorm); });
      // Compares bytes rather than values: NaN would differ from itself under ==, and 0 would
      // equal -0.
      for (int64_t e = 0; e < runtime::element_count(one.table.get()); ++e)
        EXPECT_EQ(std::memcmp(&cv.table->data[e], &one.table->data[e], sizeof(double)), 0) << e;
      EXPECT_EQ(std::memcmp(cv.choice, one.choice, sizeof cv.choice), 0);
    }
  }
}

// The grid's progress runs fold after fold over the grid: the fits done
// move up to K times the grid's values, and the table is unchanged.
std::string g_progress_path;
std::vector<long> g_counts_seen;
// Reads the count of finished fits from the progress file. The result is -1 while the file is
// absent or its text does not yet hold both numbers.
long fits_shown() {
  std::FILE* f = std::fopen(g_progress_path.c_str(), "rb");
  if (f == nullptr) return -1;
  long done = -1, all = -1;
  const int read = std::fscanf(f, "Cross-validation: %ld of %ld", &done, &all);
  std::fclose(f);
  return read == 2 ? done : -1;
}

TEST(LintCrossValidate, ProgressCountsTheFitsFoldAfterFold) {
  const LintCase m = small_case(90);
  const std::vector<double> grid = {5.0, 0.5, 0.0, 0.5, 50.0, 2.0, 0.1};
  g_progress_path =
      (std::filesystem::temp_directory_path() / ("velmora_lint_progress_" + std::to_string(::getpid()))).string();
  runtime::Progress progress;
  progress.mode = 1;
  progress.path = g_progress_path;
  // Each reading of the clock is 0.6 s on and notes the count shown so far.
  progress.elapsed = [] {
    static double now = 0;
    const long shown = fits_shown();
    // A count enters the list when it differs from the last one noted, so repeated clock readings
    // between two updates leave no duplicates.
    if (shown >= 0 && (g_counts_seen.empty() || g_counts_seen.back() != shown)) g_counts_seen.push_back(shown);
    return now += 0.6;
  };
  Cv with, without;
  on_threads(1, [&] { with = cross_validate(m, grid, 3, 2, std::string(), &progress); });
  on_threads(1, [&] { without = cross_validate(m, grid, 3); });
  // Takes in the count left at the end of the run, which no clock reading has noted; the file must
  // still exist here.
  g_counts_seen.push_back(fits_shown());
  std::remove(g_progress_path.c_str());
  for (int64_t e = 0; e < runtime::element_count(without.table.get()); ++e)
    EXPECT_EQ(std::memcmp(&with.table->data[e], &without.table->data[e], sizeof(double)), 0) << e;
  ASSERT_GE(g_counts_seen.size(), 3u);
  EXPECT_EQ(g_counts_seen.front(), 1);
  for (size_t i = 1; i < g_counts_seen.size(); ++i) EXPECT_GT(g_counts_seen[i], g_counts_seen[i - 1]);
  // Three folds times seven grid values make 21 fits.
  EXPECT_EQ(g_counts_seen.back(), 21);
}

TEST(LintCrossValidate, AStopBeforeTheRunFitsNothing) {
  // The process id keeps test processes that run side by side from sharing a file.
  const std::string file =
      (std::filesystem::temp_directory_path() / ("velmora_lint_stop_" + std::to_string(::getpid()))).string();
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("0", f);
  std::fclose(f);
  std::vector<double> grid;
  for (int l = 0; l < 1000; ++l) grid.push_back(0.01 * l);
  // The file exists before the call, so the stop has to be noticed before the first fit: all 1000
  // errors stay NaN.
  const Cv cv = cross_validate(small_case(90), grid, 3, 2, file);
  for (int32_t l = 0; l < 1000; ++l) ASSERT_TRUE(std::isnan(cell(cv.table, l, 3))) << l;
  EXPECT_TRUE(std::isnan(cv.choice[3]));
  EXPECT_EQ(cv.choice[2], 0);
  std::remove(file.c_str());
}

}  // namespace
}  // namespace velmora::testing
