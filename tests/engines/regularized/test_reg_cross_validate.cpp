// The cross-validation of the penalties: the folds cut in every group, the
// table's order, averages and choice, the fold fit against the penalized
// ALS on the fold's rows and the held-out error against its dense form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <velmora/runtime/linalg/cholesky.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "reg_als_fixture.h"
#include "reg_cross_validate.h"
#include "reg_cv_folds.h"
#include "reg_fold_fit.h"
#include "../support/stop_file.h"

namespace velmora::testing {
namespace {

using regularized::RegCvFolds;

// Builds the model the tests below run on, with one group per entry of `rows`; {30, 26}, for
// example, gives two groups and 56 rows. The seed is fixed, so the tests differ only in the shape
// they ask for.
Model cv_model(std::vector<int32_t> rows, int32_t J = 6, int32_t P = 3) {
  ModelOptions o;
  o.group_rows = std::move(rows);
  o.J = J;
  o.P = P;
  // Tying the first path needs a second group to tie it to, so a one-group model leaves it free.
  o.tie_first_path = o.group_rows.size() > 1;
  o.tie_loadings = true;
  o.fixed_loading = true;
  o.seed = 7;
  Model m;
  make_model(o, m);
  return m;
}

// Turns a list of penalties into the 1 by n array that reg_cross_validate takes as a grid. Order
// and duplicates are kept, since the tests rely on both.
Holder grid(const std::vector<double>& v) {
  Holder g;
  runtime::resize_2d(g.get(), 1, int64_t(v.size()));
  for (size_t k = 0; k < v.size(); ++k) g->data[k] = v[k];
  return g;
}

// The penalty values to try for W, C and B. The grid holds every combination, so its size is the
// product of the three lengths.
struct Grids {
  std::vector<double> W, C, B;
};

// What one run returns. The table has a row per grid point: the three penalties, then the error.
// choice repeats the chosen row's four values and ends with that row's number counted from 1. Each
// average table pairs a grid value with the mean error over its rows.
struct CvResult {
  Holder table, average_w, average_c, average_b;
  double choice[5] = {};
};

// Runs the whole grid from start values made anew by reg_start, so two calls on the same model can
// be compared bit for bit without one seeing what the other left behind. K stays a double so that
// tests can pass fold counts that no int32 holds.
void cross_validate(const Model& m, double lnorm, const Grids& g, double K, CvResult& out,
                    const std::string& interrupt_file = std::string(), runtime::Progress* progress = nullptr) {
  Start s = reg_start(m);
  const std::vector<double> sizes = size_table(m);
  const Holder gw = grid(g.W), gc = grid(g.C), gb = grid(g.B);
  regularized::reg_cross_validate(s.Z, m.wp, m.lpp, s.W, s.A, s.V, m.L, m.T, m.J, m.P, m.C, m.N,
                                  lnorm, gw, gc, gb, K, sizes.data(), out.choice, out.table,
                                  out.average_w, out.average_c, out.average_b, interrupt_file, progress);
}

// Runs with VELMORA_ENGINE_THREADS at `threads` and unsets it afterwards.
template <class Run>
void on_threads(int threads, Run&& run) {
  ::setenv("VELMORA_ENGINE_THREADS", std::to_string(threads).c_str(), 1);
  run();
  ::unsetenv("VELMORA_ENGINE_THREADS");
}

// The shapes are compared before the cells, since equal element counts alone would let a 2 by 6
// table pass for a 3 by 4 one. The cells are compared by bits, not by value, so a NaN matches a
// NaN of the same bits, which == would reject.
bool same_table(const DynArrayF64* a, const DynArrayF64* b) {
  if (runtime::rows(a) != runtime::rows(b) || runtime::cols(a) != runtime::cols(b)) return false;
  for (int64_t e = 0; e < runtime::element_count(a); ++e)
    if (!same_bits(a->data[e], b->data[e])) return false;
  return true;
}

// An ASSERT returns only from the function it stands in, and that function must return void. After
// a failed open the calling test therefore goes on, with the failure recorded.
void write_text(const std::string& path, const char* text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(text, f);
  std::fclose(f);
}

// Column z-scores of the listed 0-based rows of group g's block of Z.
void zscored(const Model& m, const DynArrayF64* Z, int32_t g, const std::vector<int32_t>& list,
             Holder& out) {
  Holder x;
  zeros(x, int64_t(list.size()), m.J);
  // The rows are copied out before scaling, so that means and deviations come from the listed rows
  // alone. Group g's variables sit in columns g * J to g * J + J - 1: with J = 6, group 1 reads
  // columns 6 to 11.
  for (size_t i = 0; i < list.size(); ++i)
    for (int32_t j = 0; j < m.J; ++j)
      cell(x, int64_t(i), j) = cell(Z, m.first_row(g) + list[i], int64_t(g) * m.J + j);
  runtime::zscore_columns(x, out);
}

// The cross-products of group g's block of a stacked record (its rows
// first .. first + n - 1): a factor R and the rows it stands for give the same.
void block_gram(const DynArrayF64* stacked, int32_t first, int32_t n, int32_t g, int32_t J,
                Holder& out) {
  Holder b;
  zeros(b, n, J);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < J; ++j) cell(b, i, j) = cell(stacked, first + i, int64_t(g) * J + j);
  // The result is J by J whatever n is. For X = QR with orthonormal Q, X'X = R'R, so a factor of J
  // rows can be checked against a block of many more.
  runtime::matmul_tn(b, b, out);
}

// Rebuilds each fold from plain lists of row numbers and compares it with the prepared records.
// The lists are cut per group, so a cut over the stacked rows of both groups would fail here.
TEST(RegCrossValidate, FoldsAreCutInsideEveryGroup) {
  // Ten rows in three folds give the test blocks 1-3, 4-6 and 7-10.
  const Model m = cv_model({10, 12}, 4, 2);
  const Start s = reg_start(m);
  RegCvFolds folds;
  regularized::reg_prepare_folds(s.Z, m.W, m.V, m.L, m.J, m.P, m.C, m.sizes.data(), 3, &folds);
  // Block k ends before row floor((k + 1) * n / 3). For n = 10 the ends are 3, 6 and 10, so the
  // last block takes the extra row; for n = 12 they are 4, 8 and 12.
  const std::vector<std::vector<int32_t>> blocks[2] = {
      {{0, 1, 2}, {3, 4, 5}, {6, 7, 8, 9}}, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}}};
  for (int32_t k = 0; k < 3; ++k) {
    const auto& record = folds.fold(k);
    for (int32_t g = 0; g < 2; ++g) {
      SCOPED_TRACE("fold " + std::to_string(k) + " group " + std::to_string(g));
      // The per-fold arrays hold all groups of fold 0, then those of fold 1, and so on. With two
      // groups, fold 1 of group 1 is entry 3.
      const size_t at = size_t(k) * 2 + size_t(g);
      const std::vector<int32_t>& test = blocks[g][size_t(k)];
      std::vector<int32_t> train;
      // The training rows are the rest of the group in their original order, so every row falls
      // into exactly one of the two lists.
      for (int32_t i = 0; i < m.rows_of(g); ++i)
        if (std::find(test.begin(), test.end(), i) == test.end()) train.push_back(i);
      EXPECT_EQ(folds.train_count[at], double(train.size()));
      // The test rows z-scored and divided by the root of their count, the
      // training rows z-scored, each as a factor or as rows.
      Holder xt, xr, expected, got;
      zscored(m, s.Z, g, test, xt);
      // Dividing by the root of the count turns the cross-products into averages over the test
      // rows, so blocks of 3 and 4 rows are on the same scale.
      for (int64_t e = 0; e < runtime::element_count(xt.get()); ++e)
        xt->data[e] = xt->data[e] / std::sqrt(double(test.size()));
      runtime::matmul_tn(xt, xt, expected);
      block_gram(record.fields[regularized::test_work], folds.test_first[at], folds.test_rows[at], g,
                 m.J, got);
      EXPECT_LT(max_abs_diff(got, expected), 1e-12);
      zscored(m, s.Z, g, train, xr);
      runtime::matmul_tn(xr, xr, expected);
      block_gram(record.fields[regularized::train_work], folds.train_first[at],
                 folds.train_rows[at], g, m.J, got);
      EXPECT_LT(max_abs_diff(got, expected), 1e-12);
      // Start scores of sum of squares n_train.
      for (int32_t q = 0; q < m.P; ++q) {
        double ss = 0;
        // The sum runs over the stored rows, which may be fewer than the training rows when the
        // record holds a factor, yet it must still equal the full training count.
        for (int32_t i = 0; i < folds.train_rows[at]; ++i) {
          const double f = cell(record.fields[regularized::train_scores], folds.train_first[at] + i,
                                int64_t(g) * m.P + q);
          ss += f * f;
        }
        EXPECT_NEAR(ss, double(train.size()), 1e-10);
      }
    }
  }
}

// Checks the results against values worked out again from the table itself, so it needs no
// reference errors: first the row order, then the averages, then the choice.
TEST(RegCrossValidate, TableOrderAveragesAndChoice) {
  const Model m = cv_model({30, 26});
  // The value 0.1 of the weight grid appears twice: its average runs over
  // both positions' rows.
  const Grids g{{0.1, 1.0, 0.1}, {0.2, 2.0}, {0.0, 0.3}};
  for (double lnorm : {2.0, 1.0}) {
    SCOPED_TRACE("lnorm " + std::to_string(lnorm));
    CvResult r;
    cross_validate(m, lnorm, g, 5, r);
    ASSERT_EQ(runtime::rows(r.table.get()), 12);
    ASSERT_EQ(runtime::cols(r.table.get()), 4);
    int32_t row = 0;
    // The weight penalty changes slowest and the B penalty fastest. Grid positions (i, j, l) land
    // in row (i * 2 + j) * 2 + l, so (2, 0, 1) is row 9.
    for (double w : g.W)
      for (double c : g.C)
        for (double b : g.B) {
          EXPECT_EQ(cell(r.table, row, 0), w);
          EXPECT_EQ(cell(r.table, row, 1), c);
          EXPECT_EQ(cell(r.table, row, 2), b);
          EXPECT_TRUE(std::isfinite(cell(r.table, row, 3)));
          ++row;
        }
    const struct {
      const Holder& average;
      const std::vector<double>& values;
      int32_t column;
    } averages[] = {{r.average_w, g.W, 0}, {r.average_c, g.C, 1}, {r.average_b, g.B, 2}};
    for (const auto& a : averages) {
      ASSERT_EQ(runtime::rows(a.average.get()), int32_t(a.values.size()));
      for (size_t i = 0; i < a.values.size(); ++i) {
        double sum = 0;
        int count = 0;
        // Rows are matched by value, not by grid position. For 0.1 this takes rows 0 to 3 and 8 to
        // 11, eight in all, while 1.0 has only rows 4 to 7; both entries of 0.1 therefore expect
        // the same average. The exact == works because the table holds the grid values unchanged.
        for (int32_t k = 0; k < 12; ++k)
          if (cell(r.table, k, a.column) == a.values[i]) sum += cell(r.table, k, 3), ++count;
        EXPECT_EQ(cell(a.average, int64_t(i), 0), a.values[i]);
        // The tolerance scales with the sum, because adding the same errors in another order may
        // change the last bits.
        EXPECT_NEAR(cell(a.average, int64_t(i), 1), sum / count, 1e-14 * std::fabs(sum));
      }
    }
    // The strict < keeps the earliest of equal errors, which is the rule the choice has to follow.
    // least counts from 0 and choice[4] from 1, hence the + 1 below.
    int32_t least = 0;
    for (int32_t k = 1; k < 12; ++k)
      if (cell(r.table, k, 3) < cell(r.table, least, 3)) least = k;
    EXPECT_EQ(r.choice[4], least + 1);
    for (int e = 0; e < 4; ++e) EXPECT_EQ(r.choice[e], cell(r.table, least, e));
    // Rows 1-4 and 9-12 hold the same penalties and so the same errors bit
    // for bit: the choice is never in the later copy.
    for (int32_t k = 0; k < 4; ++k) EXPECT_TRUE(same_bits(cell(r.table, k, 3), cell(r.table, k + 8, 3)));
    EXPECT_LE(r.choice[4], 8);
  }
  // Two grid points of the same penalties tie exactly: the first is chosen.
  CvResult tie;
  cross_validate(m, 2, {{0.1, 0.1}, {0.2}, {0.3}}, 5, tie);
  // A finite error has to be shown first: two failed points could also carry equal bits, and the
  // tie would then prove nothing about the choice.
  ASSERT_TRUE(std::isfinite(cell(tie.table, 0, 3)));
  EXPECT_TRUE(same_bits(cell(tie.table, 0, 3), cell(tie.table, 1, 3)));
  EXPECT_EQ(tie.choice[4], 1);
}

// The grid's progress: the fits done, K per point, up to all of them; the
// table is the same bit for bit with and without it.
TEST(RegCrossValidate, ProgressCountsTheFitsAndChangesNothing) {
  const Model m = cv_model({30, 26});
  const Grids g{{0.1, 1.0, 0.1}, {0.2, 2.0}, {0.0, 0.3}};
  // Static, so that the lambda below can use it without a capture. The clock advances 0.4 with
  // each call instead of following real time, which keeps the progress output independent of the
  // machine's speed.
  static double now = 0;
  runtime::Progress progress;
  progress.mode = 1;
  progress.path = (std::filesystem::temp_directory_path() / ("velmora_cv_progress_" + std::to_string(::getpid())))
                      .string();
  progress.elapsed = [] { return now += 0.4; };
  CvResult with, without;
  cross_validate(m, 2, g, 5, with, std::string(), &progress);
  cross_validate(m, 2, g, 5, without);
  EXPECT_TRUE(same_table(with.table, without.table));
  std::FILE* f = std::fopen(progress.path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The buffer starts as zeros and at most 255 bytes are read, so the text is terminated however
  // long the file is.
  char text[256] = {};
  EXPECT_GT(std::fread(text, 1, sizeof text - 1, f), 0u);
  std::fclose(f);
  std::remove(progress.path.c_str());
  // The grid has 3 * 2 * 2 = 12 points and each takes 5 fits, hence 60. rfind with position 0 only
  // matches at the start, so text after the count is allowed.
  EXPECT_EQ(std::string(text).rfind("Cross-validation: 60 of 60 fits done", 0), 0u) << text;
}

// Reversing the grids changes which point comes before which. Equal bits then show that a point's
// error depends on its own penalties and not on anything left by the points fitted earlier.
TEST(RegCrossValidate, ReversedGridsGiveTheSameErrorsBitForBit) {
  const Model m = cv_model({30, 26});
  const Grids g{{0.0, 0.5, 2.0}, {0.1, 1.5}, {0.0, 0.2, 3.0}};
  Grids rev = g;
  std::reverse(rev.W.begin(), rev.W.end());
  std::reverse(rev.C.begin(), rev.C.end());
  std::reverse(rev.B.begin(), rev.B.end());
  for (double lnorm : {2.0, 1.0}) {
    SCOPED_TRACE("lnorm " + std::to_string(lnorm));
    CvResult a, b;
    cross_validate(m, lnorm, g, 4, a);
    cross_validate(m, lnorm, rev, 4, b);
    const int32_t nW = 3, nC = 2, nB = 3;
    for (int32_t i = 0; i < nW; ++i)
      for (int32_t j = 0; j < nC; ++j)
        for (int32_t l = 0; l < nB; ++l) {
          // rb is the row of the same three penalties in the reversed table. Reversing all three
          // grids mirrors the 18 rows, so ra + rb = 17: positions (0, 0, 1) give ra = 1 and rb =
          // ((2 * 2) + 1) * 3 + 1 = 16.
          const int32_t ra = (i * nC + j) * nB + l;
          const int32_t rb = ((nW - 1 - i) * nC + (nC - 1 - j)) * nB + (nB - 1 - l);
          EXPECT_TRUE(same_bits(cell(a.table, ra, 3), cell(b.table, rb, 3))) << ra;
        }
  }
}

// The run on one thread is the reference for every other count. The comparison is by bits, so sums
// whose order depended on how the points were shared out among threads would show.
TEST(RegCrossValidate, ChoiceAndTablesAreTheSameOnAnyThreadCount) {
  const Model m = cv_model({30, 26});
  // The 4 * 3 * 3 = 36 points include a repeated weight penalty and a C grid that is not sorted,
  // so ties and order are covered on every thread count too.
  const Grids g{{0.0, 0.1, 0.5, 0.1}, {0.2, 2.0, 0.0}, {0.0, 0.3, 1.0}};
  for (double lnorm : {2.0, 1.0}) {
    SCOPED_TRACE("lnorm " + std::to_string(lnorm));
    CvResult one;
    on_threads(1, [&] { cross_validate(m, lnorm, g, 5, one); });
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      CvResult r;
      on_threads(threads, [&] { cross_validate(m, lnorm, g, 5, r); });
      EXPECT_TRUE(same_table(r.table, one.table));
      EXPECT_TRUE(same_table(r.average_w, one.average_w));
      EXPECT_TRUE(same_table(r.average_c, one.average_c));
      EXPECT_TRUE(same_table(r.average_b, one.average_b));
      for (int e = 0; e < 5; ++e) EXPECT_TRUE(same_bits(r.choice[e], one.choice[e])) << e;
    }
  }
}

TEST(RegCrossValidate, AStopEndsTheGridBetweenPoints) {
  const Model m = cv_model({30, 26});
  // 10,000 grid points: the stop file is read at most every 0.2 s, so the
  // grid after its first fits must take longer than that on the fastest
  // machine.
  Grids g;
  // The three loops' lengths multiply to 10 * 10 * 100 = 10,000 points, which must equal `points`
  // below.
  for (int k = 0; k < 10; ++k) {
    g.W.push_back(0.05 * k);
    g.C.push_back(0.1 * k);
  }
  for (int k = 0; k < 100; ++k) g.B.push_back(0.02 * k);
  const int32_t points = 10000;
  const std::string file =
      (std::filesystem::temp_directory_path() / ("velmora_cv_stop_" + std::to_string(::getpid()))).string();

  // A stop before the run: no point is fitted, nothing is chosen.
  write_text(file, "0");
  CvResult before;
  cross_validate(m, 2, g, 5, before, file);
  ASSERT_EQ(runtime::rows(before.table.get()), points);
  // The table keeps its full number of rows after a stop. NaN in the error column is what marks a
  // point as not fitted.
  for (int32_t r = 0; r < points; ++r) ASSERT_TRUE(std::isnan(cell(before.table, r, 3))) << r;
  EXPECT_TRUE(std::isnan(before.choice[3]));
  // With no finite error the row number still reads 1, so a caller has to test choice[3] for NaN
  // before using the choice.
  EXPECT_EQ(before.choice[4], 1);

  // A stop during the run, pressed once the progress text shows the first
  // fits: the points fitted before it form a prefix of the table, each with
  // the error of an uninterrupted run, the rest fail.
  CvResult full, stopped;
  // The uninterrupted run supplies the errors that the points fitted before the stop must
  // reproduce.
  on_threads(2, [&] { cross_validate(m, 2, g, 5, full); });
  const std::filesystem::path timer = file + "_timer";
  std::filesystem::create_directories(timer);
  // The file has to hold "1" before the grid starts: with the "0" used above, the run would end
  // without a single fit.
  ASSERT_TRUE(engine_testing::write_interrupt(timer, "1"));
  runtime::Progress progress;
  progress.mode = 1;
  progress.path = (timer / "Timer.txt").string();
  {
    // The helper lives in its own scope so that it is finished and destroyed before the directory
    // it works in is removed.
    engine_testing::StopOnProgress user(timer, engine_testing::StopOnProgress::kFirstFits);
    ASSERT_TRUE(user.ready());
    on_threads(2, [&] { cross_validate(m, 2, g, 5, stopped, (timer / "Interrupt.txt").string(), &progress); });
    user.finish();
    EXPECT_TRUE(user.pressed());
  }
  std::filesystem::remove_all(timer);
  // Counts the rows up to the first NaN. The loop after it checks that no later row has an error,
  // so a point fitted out of turn beyond a gap would fail the test.
  int32_t fitted = 0;
  while (fitted < points && !std::isnan(cell(stopped.table, fitted, 3))) ++fitted;
  // Without this check a stop that came too late would go unnoticed, since a complete table also
  // passes the comparison below.
  EXPECT_LT(fitted, points) << "the grid ran to its end";
  for (int32_t r = 0; r < points; ++r) {
    if (r < fitted) ASSERT_TRUE(same_bits(cell(stopped.table, r, 3), cell(full.table, r, 3))) << r;
    else ASSERT_TRUE(std::isnan(cell(stopped.table, r, 3))) << r;
  }
  std::remove(file.c_str());
}

// The model has 30 + 26 = 56 rows, so 57 is the first count above them. 2147483647 is the largest
// int32 and 1e300 lies far beyond it, so the count has to be judged while it is still a double.
// Zero and negative counts must fail the same way, with a table of NaN errors.
TEST(RegCrossValidate, FoldCountsBeyondTheRowsFailWithoutFolds) {
  const Model m = cv_model({30, 26});
  for (double K : {57.0, 1e9, 2147483647.0, 1e300, 0.0, -3.0}) {
    SCOPED_TRACE("K " + std::to_string(K));
    CvResult r;
    cross_validate(m, 2, {{0.0, 1.0}, {0.5}, {0.5}}, K, r);
    for (int32_t k = 0; k < 2; ++k) EXPECT_TRUE(std::isnan(cell(r.table, k, 3)));
    EXPECT_TRUE(std::isnan(r.choice[3]));
  }
}

TEST(RegCrossValidate, TestBlocksOfFewerThanTwoRowsGiveNoChoice) {
  // K = 5: a group of 7 rows has test blocks of one row, a group of 3 rows
  // empty ones; either gives NaN at every grid point.
  for (int32_t small : {7, 3}) {
    SCOPED_TRACE("group of " + std::to_string(small));
    // The group of 30 rows has test blocks of 6, so the small group alone must be enough to fail
    // each point. For 7 rows the ends floor((k + 1) * 7 / 5) are 1, 2, 4, 5 and 7, giving blocks
    // of 1, 1, 2, 1 and 2 rows.
    const Model m = cv_model({30, small});
    CvResult r;
    cross_validate(m, 2, {{0.0, 1.0}, {0.5}, {0.5}}, 5, r);
    for (int32_t k = 0; k < 2; ++k) EXPECT_TRUE(std::isnan(cell(r.table, k, 3)));
    EXPECT_TRUE(std::isnan(r.choice[3]));
    // The fallback is the first grid point, so choice[0] is the first weight penalty, 0.0,
    // although nothing was really chosen.
    EXPECT_EQ(r.choice[4], 1);
    EXPECT_EQ(r.choice[0], 0.0);
  }
}

// The fold's z-scored training rows as a group block matrix, with the row
// table and the training sizes.
struct TrainingData {
  Holder Z;
  // table holds the first row of every group, then the last row of every group, counted from 1 and
  // inclusive: a C by 2 matrix stored by columns, whose shape is in table_size.
  std::vector<double> table, sizes;
  int32_t table_size[2] = {0, 2};
};

// Builds the fold's training data independently of reg_prepare_folds, as actual rows and never as
// factors, so that the fold fit has something separate to be checked against.
TrainingData training_rows(const Model& m, const DynArrayF64* Z, int32_t k, double K) {
  TrainingData t;
  t.sizes.assign(100, 0.0);
  t.table.assign(size_t(2 * m.C), 0.0);
  t.table_size[0] = m.C;
  std::vector<Holder> blocks(static_cast<size_t>(m.C));
  int32_t total = 0;
  for (int32_t g = 0; g < m.C; ++g) {
    const double n = m.rows_of(g);
    // The test rows are lo to hi - 1. With n = 34 and K = 4, fold 0 leaves out rows 0 to 7 and
    // trains on 26, while fold 3 leaves out rows 25 to 33 and trains on 25.
    const double lo = std::floor(k * n / K), hi = std::floor((k + 1) * n / K);
    std::vector<int32_t> train;
    for (int32_t i = 0; i < int32_t(n); ++i)
      if (i < lo || i >= hi) train.push_back(i);
    zscored(m, Z, g, train, blocks[size_t(g)]);
    t.sizes[size_t(g)] = double(train.size());
    // total is read before and after the group's rows are added, which gives its first and last
    // row. Groups of 34 and 28 rows in fold 0 train on 26 and 21 rows, so table becomes {1, 27,
    // 26, 47}.
    t.table[size_t(g)] = total + 1;
    total += int32_t(train.size());
    t.table[size_t(m.C + g)] = total;
  }
  // The size is known only once all groups are cut, which is why the blocks are kept until here.
  // Cells outside a group's own columns must stay zero for the matrix to be block diagonal.
  zeros(t.Z, total, int64_t(m.J) * m.C);
  for (int32_t g = 0; g < m.C; ++g)
    for (int32_t i = 0; i < runtime::rows(blocks[size_t(g)].get()); ++i)
      for (int32_t j = 0; j < m.J; ++j)
        cell(t.Z, int64_t(t.table[size_t(g)]) - 1 + i, int64_t(g) * m.J + j) =
            cell(blocks[size_t(g)], i, j);
  return t;
}

// The held-out error with the dense block-diagonal products.
double dense_held_out(const Model& m, const RegCvFolds& folds, int32_t k, const DynArrayF64* W,
                      const DynArrayF64* V, const DynArrayF64* A) {
  const DynArrayF64* test = folds.fold(k).fields[regularized::test_work];
  Holder H, Vn, TV, TVS, HA;
  runtime::matmul(test, W, H);
  // The weights are written into a copy, so the caller's V stays as the fit left it.
  copy(V, Vn);
  const int32_t JP = m.J + m.P;
  for (int32_t g = 0; g < m.C; ++g) {
    const size_t at = size_t(k) * size_t(m.C) + size_t(g);
    for (int32_t q = 0; q < m.P; ++q) {
      const int64_t c = int64_t(g) * m.P + q;
      double ss = 0;
      // Each component is scaled to unit length over its own group's test rows, because weights
      // estimated on the training rows do not give unit length here.
      for (int32_t i = 0; i < folds.test_rows[at]; ++i)
        ss += cell(H, folds.test_first[at] + i, c) * cell(H, folds.test_first[at] + i, c);
      const double norm = std::sqrt(ss);
      for (int32_t i = 0; i < folds.test_rows[at]; ++i)
        cell(H, folds.test_first[at] + i, c) = cell(H, folds.test_first[at] + i, c) / norm;
      // The same norm divides the weights inside V, so that test times Vn repeats the scaled
      // scores. A group takes J + P columns of V, indicators first: with J = 6 and P = 3,
      // component 0 of group 1 is column 9 + 6 = 15.
      for (int32_t j = 0; j < m.J; ++j)
        cell(Vn, int64_t(g) * m.J + j, int64_t(g) * JP + m.J + q) = cell(W, int64_t(g) * m.J + j, c) / norm;
    }
  }
  runtime::matmul(test, Vn, TV);
  runtime::matmul(TV, m.L, TVS);
  runtime::matmul(H, A, HA);
  double total = 0;
  // The groups lie in separate rows but share these J + P columns, so one pass over all test rows
  // adds up the squared residuals of every group.
  for (int32_t t = 0; t < JP; ++t) {
    double column = 0;
    for (int32_t i = 0; i < runtime::rows(test); ++i) {
      const double e = cell(TVS, i, t) - cell(HA, i, t);
      column += e * e;
    }
    total += column;
  }
  return total;
}

// Fits a fold in two ways, through the prepared records and through reg_als_penalized on the plain
// training rows, and expects the same estimates after the same number of iterations.
TEST(RegCrossValidate, FoldFitIsThePenalizedAlsOnTheFoldsRows) {
  struct Case {
    std::vector<int32_t> rows;
    double lnorm, lambda_W, lambda_C, lambda_B;
  };
  const Case cases[] = {{{40}, 2, 0.5, 1.0, 2.0}, {{40}, 1, 0.001, 0.01, 0.01},
                        {{34, 28}, 2, 0.5, 1.0, 2.0}, {{34, 28}, 1, 0.001, 0.01, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE("C " + std::to_string(c.rows.size()) + " lnorm " + std::to_string(c.lnorm));
    const Model m = cv_model(c.rows);
    const Start s = reg_start(m);
    const double K = 4;
    RegCvFolds folds;
    regularized::reg_prepare_folds(s.Z, m.W, m.V, m.L, m.J, m.P, m.C, m.sizes.data(), int32_t(K),
                                   &folds);
    Holder W, A, V;
    copy(m.W, W), copy(m.A, A), copy(m.V, V);
    // The fitter works on W, A and V through this struct, so they hold the estimates after each
    // fit and must outlive the fitter.
    regularized::RegAlsShared shared{m.wp, m.lpp, m.L, m.T, nullptr, W, A, V, double(m.J),
                                     double(m.P), double(m.C), c.lnorm};
    regularized::RegFoldFit fitter(shared);
    for (int32_t k : {0, 3}) {
      SCOPED_TRACE("fold " + std::to_string(k));
      // A carries the previous fold's estimates, so it is put back to the model's start values;
      // the reference fit below starts from the same ones.
      copy(m.A, A);
      const double error = fitter.fit(folds, k, c.lambda_W, c.lambda_C, c.lambda_B);
      ASSERT_TRUE(std::isfinite(error));
      EXPECT_NEAR(error, dense_held_out(m, folds, k, W, V, A), 1e-12 * std::fabs(error));

      TrainingData t = training_rows(m, s.Z, k, K);
      Holder W2, A2, V2, zero_signs;
      // The reference has to start from the fold's own weights and V. From other start values the
      // iteration counts would not be comparable, and the estimates could differ by more than
      // 1e-12.
      copy(folds.fold(k).fields[regularized::start_weights], W2);
      copy(folds.fold(k).fields[regularized::start_V], V2);
      copy(m.A, A2);
      zeros(zero_signs, 1, m.P);
      Fit f;
      regularized::reg_als_penalized(t.Z, m.wp, m.lpp, W2, A2, V2, m.L, m.T, m.J, m.P, m.C,
                                     t.sizes.data(), 1000, 1e-4, c.lnorm, c.lambda_W, c.lambda_C,
                                     c.lambda_B, zero_signs, t.table.data(), t.table_size,
                                     f.scores, &f.criterion, f.residual_ss, &f.iterations,
                                     &f.improvement);
      EXPECT_LT(max_abs_diff(W, W2), 1e-12);
      EXPECT_EQ(fitter.iterations(), f.iterations);
      // More than two iterations are required so that the agreement covers real updates and not
      // just start values that both fits share.
      EXPECT_GT(f.iterations, 2) << f.improvement;
    }
  }
}

}  // namespace
}  // namespace velmora::testing
