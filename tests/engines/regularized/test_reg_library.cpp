// Whole analyses through func/engine_regularized.so, loaded by path and
// called through the interface header: one table of runs over the bootstrap
// counts, the sample sharing modes, the missing-data options, the groups and
// the cross-validation, the summaries, repeated runs and the export list.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <tuple>

#include "report_fixture.h"
#include "vorn_reg_library.h"
#include "../support/exported_symbols.h"
#include "../support/replicate_checks.h"
#include "../support/stop_file.h"

namespace velmora::regularized {
namespace {

using basic::testing::make_model;
using basic::testing::MgModel;
using basic::testing::MgStoredSamples;
using basic::testing::read_file;
using testing::RegCall;
using testing::RegOptions;
using testing::run_vorn_reg;
namespace fs = std::filesystem;
using Buffers = testing::VornRegBuffers;

static_assert(engine_testing::arity(static_cast<vorn_reg_fn>(nullptr)) == VORN_REG_ARGUMENTS);

class RegLibraryTest : public basic::testing::WorkFolderTest {
 protected:
  RegLibraryTest() : basic::testing::WorkFolderTest("reg_library") {}
  RegOptions options(double nbt) const {
    RegOptions o;
    o.nbt = nbt;
    o.dirp = timer_folder();
    return o;
  }
};

RegCall quiet_run(const MgModel& m, const RegOptions& o) {
  ::testing::internal::CaptureStdout();
  RegCall c = run_vorn_reg(m, o);
  ::testing::internal::GetCapturedStdout();
  return c;
}

void with_cross_validation(RegOptions* o) {
  o->grid_W = {0, 0.1};
  o->grid_B = {0, 0.05};
}

// A few cells of the missing code, so that every missing-data option acts.
MgModel model_for(int groups, double moption) {
  MgModel m = make_model(60, 6, 2, groups, 11);
  if (moption > 0)
    for (int r : {4, 17, 33, 50}) m.Z[size_t(r % 6) * m.N + r] = -9999;
  return m;
}

enum class Share { none, store, reuse };

struct RunCase {
  double nbt;
  Share share;
  double moption;
  int groups;
  bool cv;
};

TEST_F(RegLibraryTest, TableOfRunsKeepsEveryBufferAndWritesWhatItShould) {
  const RunCase cases[] = {
      {0, Share::none, 0, 1, false},   {0, Share::none, 0, 2, true},
      {0, Share::store, 0, 1, false},  {10, Share::none, 1, 1, true},
      {10, Share::store, 0, 2, false}, {10, Share::reuse, 0, 2, false},
      {10, Share::none, 2, 2, true},   {10, Share::none, 3, 1, false},
      {10, Share::store, 2, 1, false}, {100, Share::store, 0, 1, true},
      {100, Share::reuse, 0, 1, true}, {100, Share::none, 3, 2, true},
      {100, Share::none, 0, 2, false}, {10, Share::store, 0, 1, true},
      {10, Share::reuse, 0, 1, true},
  };
  // The store run of each (groups, nbt, cv) for the reuse runs after it.
  std::map<std::tuple<int, double, bool>, MgStoredSamples> stored;
  std::map<std::tuple<int, double, bool>, engine_testing::KeptTables> stored_tables;
  for (const RunCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "B " << c.nbt << " share " << int(c.share) << " moption "
                                      << c.moption << " groups " << c.groups << " cv " << c.cv);
    const MgModel m = model_for(c.groups, c.moption);
    RegOptions o = options(c.nbt);
    o.moption = c.moption;
    if (c.cv) with_cross_validation(&o);
    const auto key = std::make_tuple(c.groups, c.nbt, c.cv);
    o.store = c.share == Share::store;
    if (c.share == Share::reuse) o.reuse = &stored.at(key);
    RegCall call = quiet_run(m, o);
    const auto damaged = call.out.damaged();
    ASSERT_TRUE(damaged.empty()) << damaged.front();
    ASSERT_EQ(*call.out.converged(), 1);
    // Sharing is for complete data only; a reused count is the samples'.
    const bool shares = c.moption == 0 && c.share != Share::none && c.nbt > 0;
    engine_testing::expect_written_outputs<Buffers>(call, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS, c.nbt, shares,
                                                    c.share == Share::store);
    // The choice, its table and the averages have the grids' shapes.
    EXPECT_EQ(call.out.ini_count(24), c.cv ? 4 * 4 : 4);
    if (c.cv) {
      EXPECT_FALSE(std::isnan(call.out.ini(23)[3]));
      const double row = call.out.ini(23)[4];
      ASSERT_GE(row, 1);
      ASSERT_LE(row, 4);
      EXPECT_EQ(call.out.ini(24)[3 * 4 + int(row) - 1], call.out.ini(23)[3]);
    } else {
      EXPECT_TRUE(std::isnan(call.out.ini(23)[3]));
    }
    EXPECT_TRUE(exists("Result_initial_M01.csv"));
    if (c.share == Share::store && shares) {
      stored[key] = testing::stored_samples(call);
      stored_tables[key] = engine_testing::kept_tables(call, VORN_REG_TABLE_OUTPUTS);
    }
    if (c.share == Share::reuse) engine_testing::expect_tables_equal(call, stored_tables.at(key), VORN_REG_TABLE_OUTPUTS);
  }
}

using engine_testing::sample_sd;

// The weight table against the replicates handed back in MatW, and the fit
// rows against the series of Etc 0-2.
void expect_summaries(RegCall& c, int est, int lo, int hi) {
  const int64_t rows = c.counts.J * c.counts.C;
  const double* table = c.out.table(8);
  const double* mat = c.out.etc(6);
  for (int64_t r = 0; r < rows; ++r) {
    std::vector<double> rep(est);
    for (int b = 0; b < est; ++b) rep[b] = mat[b * rows + r];
    EXPECT_NEAR(table[4 * rows + r], sample_sd(rep), 1e-12) << r;
    std::sort(rep.begin(), rep.end());
    EXPECT_EQ(table[5 * rows + r], rep[lo - 1]) << r;
    EXPECT_EQ(table[6 * rows + r], rep[hi - 1]) << r;
  }
  // FITs in Etc 1 with TableOutputs 1, FITm in Etc 2 with TableOutputs 2.
  for (int e : {0, 1, 2}) {
    std::vector<double> s(c.out.etc(e), c.out.etc(e) + est);
    EXPECT_NEAR(c.out.table(e)[1], sample_sd(s), 1e-12) << e;
    std::sort(s.begin(), s.end());
    EXPECT_EQ(c.out.table(e)[2], s[lo - 1]) << e;
    EXPECT_EQ(c.out.table(e)[3], s[hi - 1]) << e;
  }
}

TEST_F(RegLibraryTest, SummariesTakeTheirSortedPositions) {
  const MgModel m = make_model(80, 9, 3, 1, 3);
  for (auto [est, lo, hi] : {std::array<int, 3>{10, 1, 10}, std::array<int, 3>{100, 3, 98}}) {
    RegOptions o = options(est);
    o.store = true;  // the series are handed back only when shared
    RegCall c = quiet_run(m, o);
    ASSERT_TRUE(c.out.damaged().empty());
    expect_summaries(c, est, lo, hi);
    // HTMT: the observed ratios with bounds around them.
    const int64_t pairs = 3;
    for (int64_t r = 0; r < pairs; ++r) {
      EXPECT_EQ(c.out.table(7)[2 * pairs + r], c.out.ini(13)[2 * pairs + r]);
      EXPECT_LE(c.out.table(7)[4 * pairs + r], c.out.table(7)[5 * pairs + r]);
    }
  }
}

// A lasso sample fitted from its drawn products that stops at the iteration
// limit is flagged, keeps its rows in the replicate matrices, and is left
// out of the parameter tables' summaries.
TEST_F(RegLibraryTest, LassoSamplesStoppedAtTheLimitAreLeftOutOfTheSummaries) {
  const MgModel m = make_model(60, 6, 2, 1, 11);
  RegOptions o = options(60);
  o.lnorm = 1;
  o.grid_W = o.grid_C = o.grid_B = {0.05};
  o.ceps = 1e-12;
  o.itmax = 25;  // the observed sample settles within it; some samples do not
  RegCall c = quiet_run(m, o);
  ASSERT_TRUE(c.out.damaged().empty()) << c.out.damaged().front();
  ASSERT_EQ(*c.out.converged(), 1);
  const std::vector<int32_t> flags = c.out.sample_flags();
  ASSERT_EQ(flags.size(), 60u);
  const std::vector<int64_t> kept = engine_testing::converged_samples(flags);
  const int failed = 60 - int(kept.size());
  ASSERT_GT(failed, 5);
  ASSERT_LT(failed, 50);
  const int64_t rows = c.counts.J * c.counts.C;
  const double* mat = c.out.etc(6);
  int64_t moved = 0;  // a stopped sample's row is its own, not a copy of a kept one
  for (int32_t b = 0; b < 60; ++b)
    if (flags[size_t(b)] != 1)
      for (int64_t r = 0; r < rows; ++r) moved += mat[b * rows + r] != 0;
  EXPECT_GT(moved, 0);
  engine_testing::expect_summaries_over(c.out.table(8), rows, 4, kept,
                                        [&](int64_t r, int64_t b) { return mat[b * rows + r]; }, "weights");
  const std::string note = std::to_string(failed) + " of 60 bootstrap samples did not converge";
  EXPECT_NE(read_file(timer_folder() + "/Result_initial_M01.csv").find(note), std::string::npos) << note;
}

TEST_F(RegLibraryTest, ThirtyRunsInOneProcessAllWriteTheirFiles) {
  const MgModel m = make_model(40, 4, 2, 1);
  for (int run = 1; run <= 30; ++run) {
    RegOptions o = options(run % 3 == 0 ? 5 : 0);
    if (run % 4 == 0) with_cross_validation(&o);
    o.model_name = "R" + std::to_string(run);
    RegCall c = quiet_run(m, o);
    ASSERT_TRUE(c.out.damaged().empty()) << run;
    ASSERT_TRUE(exists("Result_initial_" + o.model_name + ".csv")) << run;
    ASSERT_EQ(exists("Result_initial_" + o.model_name + ".txt"), o.nbt == 0) << run;
  }
}

// With progress on the cross-validation's time line and the dimension lines
// follow the stage markers.
TEST_F(RegLibraryTest, TraceLinesWithProgress) {
  const MgModel m = make_model(40, 4, 2, 1);
  RegOptions o = options(0);
  with_cross_validation(&o);
  ::testing::internal::CaptureStdout();
  run_vorn_reg(m, o);
  const std::string out = ::testing::internal::GetCapturedStdout();
  size_t at = 0;
  for (const char* line : {"Start\n", "Fill variable start\n", "Fill variable end\n", "Elapsed time is ",
                           "INI start\n", "Table start\n", "Etc start\n", " -> "}) {
    const size_t next = out.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << " in\n" << out;
    at = next;
  }
}

TEST_F(RegLibraryTest, ProgressModeZeroReadsNoClockAndWritesNothing) {
  const MgModel m = make_model(40, 4, 2, 1);
  RegOptions o = options(5);
  o.progress_mode = 0;
  with_cross_validation(&o);
  ::testing::internal::CaptureStdout();
  RegCall c = run_vorn_reg(m, o);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(c.out.damaged().empty());
  EXPECT_EQ(out.find("Elapsed time"), std::string::npos) << out;
  EXPECT_EQ(out.find(" -> "), std::string::npos) << out;  // no dimension line
  EXPECT_FALSE(exists("Timer.txt"));
  EXPECT_FALSE(exists("Result_initial_M01.csv"));
}

// The report files of a two-group model with cross-validation, guarded
// against regressions.
TEST_F(RegLibraryTest, TwoGroupReportWithCrossValidationMatchesGoldenFiles) {
  MgModel m = make_model(90, 9, 3, 2, 5);
  m.B[2 * 3 + 0] = 99;
  RegOptions o = options(0);
  o.model_name = "Golden";
  with_cross_validation(&o);
  quiet_run(m, o);
  const std::string csv = read_file(dir.path / "timer" / "Result_initial_Golden.csv");
  const std::string txt = read_file(dir.path / "timer" / "Result_initial_Golden.txt");
  ASSERT_NE(csv.find("<= Minimum"), std::string::npos);
  const fs::path golden = fs::path(VELMORA_REG_GOLDEN_DIR);
  if (std::getenv("VELMORA_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(golden);
    std::ofstream(golden / "library_two_groups_cv.csv", std::ios::binary) << csv;
    std::ofstream(golden / "library_two_groups_cv.txt", std::ios::binary) << txt;
  }
  EXPECT_EQ(csv, read_file(golden / "library_two_groups_cv.csv"));
  EXPECT_EQ(txt, read_file(golden / "library_two_groups_cv.txt"));
}

// Groups of three rows in five folds: no fold has a training set to fit,
// every error is NaN and the report says the penalties fell back to 0.
TEST_F(RegLibraryTest, FailedCrossValidationIsReportedAsSuch) {
  const MgModel m = make_model(6, 4, 2, 2, 5);
  RegOptions o = options(0);
  with_cross_validation(&o);
  o.nfold = 5;
  RegCall c = quiet_run(m, o);
  ASSERT_TRUE(c.out.damaged().empty());
  ASSERT_TRUE(std::isnan(c.out.ini(23)[3]));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(c.out.ini(23)[k], 0);
  const std::string line =
      " Cross-validation failed: every prediction error is NaN; the penalties are set to 0\n";
  EXPECT_NE(read_file(dir.path / "timer" / "Result_initial_M01.csv").find(line), std::string::npos);
  EXPECT_NE(read_file(dir.path / "timer" / "Result_initial_M01.txt").find(line), std::string::npos);
}

// A caller that sizes the cross-validation buffers from the grids it sent
// gets no row for an empty grid: the engine writes only the rows its inputs'
// shapes give, though inside it an empty grid stands for {0}.
TEST_F(RegLibraryTest, EmptyGridWritesNoRowIntoZeroRowBuffers) {
  const MgModel m = make_model(60, 6, 2, 1, 11);
  struct Case {
    const char* name;
    std::vector<double> W, C, B;
  };
  const Case cases[] = {
      {"every grid empty", {}, {}, {}},
      {"an empty path grid beside a cross-validated weight grid", {0, 0.1}, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegOptions o = options(0);
    o.grid_W = c.W;
    o.grid_C = c.C;
    o.grid_B = c.B;
    o.buffers_from_sent_grids = true;
    RegCall call = quiet_run(m, o);
    const auto damaged = call.out.damaged();
    EXPECT_TRUE(damaged.empty()) << damaged.front();
    EXPECT_EQ(*call.out.converged(), 1);
    EXPECT_EQ(call.out.ini_count(24), int64_t(c.W.size() * c.C.size() * c.B.size()) * 4);
    // A grid that was sent keeps its average rows.
    if (!c.W.empty()) {
      EXPECT_EQ(call.out.ini(25)[0], 0);
      EXPECT_EQ(call.out.ini(25)[1], 0.1);
    }
  }
}

// An observed sample that stops at its iteration limit draws no sample; the
// tables still show its labels and estimates, with SE and bounds 0.
TEST_F(RegLibraryTest, NonConvergedObservedSampleKeepsItsEstimates) {
  const MgModel m = make_model(60, 6, 2, 1, 11);
  RegOptions o = options(10);
  o.itmax = 1;
  RegCall call = quiet_run(m, o);
  engine_testing::expect_observed_estimates_without_spread(call, 6, 8, VORN_REG_TABLE_OUTPUTS);
}

// ---- The progress program's Stop ----

RegCall traced_run(const MgModel& m, const RegOptions& o, std::string* out) {
  ::testing::internal::CaptureStdout();
  RegCall c = run_vorn_reg(m, o);
  *out = ::testing::internal::GetCapturedStdout();
  return c;
}

// The samples whose weights reached the replicates (EtcOutputs 6).
std::vector<bool> filled_samples(RegCall& c, int64_t est) {
  return engine_testing::filled_columns(c.out.etc(6), c.counts.J * c.counts.C, est);
}

// "0" before the run: no sample is drawn; "1" (as Main leaves it) lets the
// run go to its end.
TEST_F(RegLibraryTest, AStopBeforeTheRunDrawsNoSampleAndARunningOneGoesOn) {
  const MgModel m = make_model(60, 6, 2, 1, 11);
  for (double lnorm : {2.0, 1.0})
    for (const char* text : {"1", "0"}) {
      SCOPED_TRACE(::testing::Message() << "lnorm " << lnorm << " Interrupt.txt " << text);
      ASSERT_TRUE(engine_testing::write_interrupt(timer_folder(), text));
      RegOptions o = options(100);
      o.lnorm = lnorm;
      o.grid_W = o.grid_C = o.grid_B = {0.1};
      std::string out;
      RegCall c = traced_run(m, o, &out);
      const bool stop = text[0] == '0';
      EXPECT_EQ(engine_testing::stopped_after(out), stop ? 0 : -1);
      const std::vector<bool> filled = filled_samples(c, 100);
      EXPECT_EQ(std::count(filled.begin(), filled.end(), true), stop ? 0 : 100);
      EXPECT_EQ(c.out.converged()[0], 1);
      EXPECT_TRUE(c.out.damaged().empty());
    }
}

// Stopped as soon as the progress text shows the first sample, as a user
// presses Stop in the progress window: every sample up to the stop is in the
// series, none after it.
TEST_F(RegLibraryTest, AStopDuringTheRunEndsItWithinASample) {
  const MgModel m = make_model(60, 6, 2, 1, 11);
  ASSERT_TRUE(engine_testing::write_interrupt(timer_folder(), "1"));
  engine_testing::StopOnProgress user(timer_folder());
  ASSERT_TRUE(user.ready());
  RegOptions o = options(65535);
  o.lnorm = 1;
  o.grid_W = o.grid_C = o.grid_B = {0.1};
  std::string out;
  RegCall c = traced_run(m, o, &out);
  user.finish();
  ASSERT_NO_FATAL_FAILURE(engine_testing::expect_stopped_within_a_sample(out, filled_samples(c, 65535), timer_folder()));
  EXPECT_TRUE(c.out.damaged().empty());
}

// A stop while the cross-validation walks its grid ends it between grid
// points: the points fitted before the stop form a prefix of the table, each
// with the error of an uninterrupted run; the rest fail (NaN), the penalty is
// chosen among the fitted ones, no bootstrap sample follows and the last
// progress text says the run was stopped. The stop is pressed once the
// progress text shows the first fits; the observed sample after the grid may
// see it too, which leaves it unsettled and the bootstrap undrawn.
TEST_F(RegLibraryTest, AStopDuringTheCrossValidationEndsItBetweenGridPoints) {
  const MgModel m = make_model(56, 6, 2, 1, 11);
  RegOptions o = options(20);
  // 60,000 grid points: the grid reads the stop file at most every 0.2 s,
  // so the rest of the grid must take longer than that on the fastest
  // machine (30,000 points of this small ridge fit took about half a
  // second here).
  o.grid_W.clear();
  o.grid_C.clear();
  o.grid_B.clear();
  for (int k = 0; k < 10; ++k) {
    o.grid_W.push_back(0.05 * k);
    o.grid_C.push_back(0.1 * k);
  }
  for (int k = 0; k < 600; ++k) o.grid_B.push_back(0.01 * k);
  const int64_t points = 60000;
  auto error_of = [](RegCall& c, int64_t r) { return c.out.ini(24)[3 * points + r]; };

  ASSERT_TRUE(engine_testing::write_interrupt(timer_folder(), "1"));
  std::string out;
  RegCall full = traced_run(m, o, &out);
  ASSERT_EQ(full.out.ini_count(24), 4 * points);
  for (int64_t r = 0; r < points; ++r) ASSERT_FALSE(std::isnan(error_of(full, r))) << r;

  engine_testing::StopOnProgress user(timer_folder(), engine_testing::StopOnProgress::kFirstFits);
  ASSERT_TRUE(user.ready());
  RegCall stopped = traced_run(m, o, &out);
  user.finish();
  ASSERT_TRUE(user.pressed());
  int64_t fitted = 0;
  while (fitted < points && !std::isnan(error_of(stopped, fitted))) ++fitted;
  EXPECT_LT(fitted, points) << "the grid ran to its end";
  for (int64_t r = 0; r < points; ++r) {
    if (r < fitted) ASSERT_EQ(error_of(stopped, r), error_of(full, r)) << r;
    else ASSERT_TRUE(std::isnan(error_of(stopped, r))) << r;
  }
  if (fitted > 0) EXPECT_LE(stopped.out.ini(23)[4], double(fitted));  // the chosen row
  EXPECT_LE(engine_testing::stopped_after(out), 0);
  const std::vector<bool> filled = filled_samples(stopped, 20);
  EXPECT_EQ(std::count(filled.begin(), filled.end(), true), 0);
  EXPECT_NE(user.last_text().find("Bootstrap sample #: (    0/   20)"), std::string::npos) << user.last_text();
  EXPECT_NE(user.last_text().find("Stopped by the user"), std::string::npos) << user.last_text();
  EXPECT_TRUE(stopped.out.damaged().empty());
}

TEST(RegLibrary, ExportsItsEntryPointAlone) {
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(testing::load_vorn_reg()), &info), 0);
  EXPECT_EQ(engine_testing::exported_symbols(info.dli_fname),
            (std::set<std::string>{VORN_REG_SYMBOL}));
}

}  // namespace
}  // namespace velmora::regularized
