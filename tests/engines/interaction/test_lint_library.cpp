// Whole analyses through engine_interaction.so, loaded by path and called
// through the interface header: one table of runs over the bootstrap
// counts, the sample sharing modes, the missing-data options and the
// penalties, the summaries, progress, the report files, repeated runs and
// the export list.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include "report_fixture.h"
#include "vorn_lint_library.h"
#include "../support/child_outputs.h"
#include "../support/exported_symbols.h"
#include "../support/replicate_checks.h"
#include "../support/stop_file.h"

namespace velmora::interaction {
namespace {

using basic::testing::make_model;
using basic::testing::MgStoredSamples;
using testing::LintCall;
using testing::LintModel;
using testing::LintOptions;
using testing::run_vorn_lint;
namespace fs = std::filesystem;
using Buffers = testing::VornLintBuffers;

static_assert(engine_testing::arity(static_cast<vorn_lint_fn>(nullptr)) == VORN_LINT_ARGUMENTS);

class LintLibraryTest : public basic::testing::WorkFolderTest {
 protected:
  LintLibraryTest() : basic::testing::WorkFolderTest("lint_library") {}
  LintOptions options(double nbt) const {
    LintOptions o;
    o.nbt = nbt;
    o.progress_mode = 1;
    o.dirp = timer_folder();
    return o;
  }
};

LintCall quiet_run(const LintModel& m, const LintOptions& o) {
  ::testing::internal::CaptureStdout();
  LintCall c = run_vorn_lint(m, o);
  ::testing::internal::GetCapturedStdout();
  return c;
}

// Three components in a chain and the term 1 x 2 on the last; a few cells
// of the missing code, so that every missing-data option acts.
LintModel model_for(double moption, int N = 80) {
  LintModel lm{make_model(N, 9, 3, 1, 11), {{1, 2}}};
  if (moption > 0)
    for (int r : {4, 17, 33, 50}) lm.m.Z[size_t(r % 9) * N + r] = -9999;
  return lm;
}

enum class Share { none, store, reuse };
enum class Penalty { none, ridge_one, lasso_three, ridge_empty };

void set_penalty(Penalty p, LintOptions* o) {
  switch (p) {
    case Penalty::none: o->lnorm = 0; o->grid = {0}; break;
    case Penalty::ridge_one: o->lnorm = 2; o->grid = {0.3}; break;
    case Penalty::lasso_three: o->lnorm = 1; o->grid = {0, 0.05, 0.2}; break;
    case Penalty::ridge_empty: o->lnorm = 2; o->grid = {}; break;
  }
}

struct RunCase {
  double nbt;
  Share share;
  double moption;
  Penalty penalty;
};

TEST_F(LintLibraryTest, TableOfRunsKeepsEveryBufferAndWritesWhatItShould) {
  const RunCase cases[] = {
      {0, Share::none, 0, Penalty::none},           {0, Share::store, 0, Penalty::ridge_one},
      {0, Share::none, 2, Penalty::lasso_three},    {10, Share::none, 0, Penalty::none},
      {10, Share::store, 0, Penalty::ridge_one},    {10, Share::reuse, 0, Penalty::ridge_one},
      {10, Share::none, 1, Penalty::ridge_empty},   {10, Share::none, 2, Penalty::none},
      {10, Share::store, 3, Penalty::lasso_three},  {10, Share::store, 0, Penalty::lasso_three},
      {10, Share::reuse, 0, Penalty::lasso_three},  {100, Share::store, 0, Penalty::none},
      {100, Share::reuse, 0, Penalty::none},        {100, Share::none, 3, Penalty::ridge_one},
      {100, Share::none, 1, Penalty::ridge_empty},
  };
  // The store run of each (nbt, penalty) for the reuse runs after it.
  std::map<std::tuple<double, Penalty>, MgStoredSamples> stored;
  std::map<std::tuple<double, Penalty>, engine_testing::KeptTables> stored_tables;
  for (const RunCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "B " << c.nbt << " share " << int(c.share) << " moption "
                                      << c.moption << " penalty " << int(c.penalty));
    const LintModel m = model_for(c.moption);
    LintOptions o = options(c.nbt);
    o.moption = c.moption;
    set_penalty(c.penalty, &o);
    const auto key = std::make_tuple(c.nbt, c.penalty);
    o.store = c.share == Share::store;
    if (c.share == Share::reuse) o.reuse = &stored.at(key);
    LintCall call = quiet_run(m, o);
    EXPECT_EQ(call.result, 0);
    const auto damaged = call.out.damaged();
    ASSERT_TRUE(damaged.empty()) << damaged.front();
    ASSERT_EQ(*call.out.converged(), 1);
    // Sharing is for complete data only.
    const bool shares = c.moption == 0 && c.share != Share::none && c.nbt > 0;
    engine_testing::expect_written_outputs<Buffers>(call, VORN_LINT_TABLE_OUTPUTS, VORN_LINT_ETC_OUTPUTS, c.nbt, shares,
                                                    c.share == Share::store);
    // The penalty choice: lambda_B in place 3, the cross-validation's
    // least error and its row only when a grid of several values ran.
    const double* choice = call.out.ini(23);
    EXPECT_EQ(choice[0], 0);
    EXPECT_EQ(choice[1], 0);
    if (c.penalty == Penalty::lasso_three) {
      ASSERT_FALSE(std::isnan(choice[3]));
      const double row = choice[4];
      ASSERT_TRUE(row == 1 || row == 2 || row == 3) << row;
      EXPECT_EQ(choice[2], o.grid[size_t(row) - 1]);
      EXPECT_EQ(call.out.ini(24)[3 * 3 + int(row) - 1], choice[3]);
    } else {
      EXPECT_TRUE(std::isnan(choice[3]));
      EXPECT_EQ(choice[2], c.penalty == Penalty::ridge_one ? 0.3 : 0);
    }
    if (c.share == Share::store && shares) {
      stored[key] = testing::stored_samples(call);
      stored_tables[key] = engine_testing::kept_tables(call, VORN_LINT_TABLE_OUTPUTS);
    }
    if (c.share == Share::reuse) engine_testing::expect_tables_equal(call, stored_tables.at(key), VORN_LINT_TABLE_OUTPUTS);
  }
}

using engine_testing::sample_sd;

// Rows of a parameter table (SE in column 5, bounds in 6 and 7) against the
// replicates of the same rows handed back in an Etc matrix.
void expect_rows(const double* table, const double* mat, int64_t rows, int est, int lo, int hi,
                 const char* what) {
  for (int64_t r = 0; r < rows; ++r) {
    std::vector<double> rep(est);
    for (int b = 0; b < est; ++b) rep[b] = mat[b * rows + r];
    EXPECT_NEAR(table[4 * rows + r], sample_sd(rep), 1e-12) << what << " " << r;
    std::sort(rep.begin(), rep.end());
    EXPECT_EQ(table[5 * rows + r], rep[lo - 1]) << what << " " << r;
    EXPECT_EQ(table[6 * rows + r], rep[hi - 1]) << what << " " << r;
  }
}

TEST_F(LintLibraryTest, SummariesTakeTheirSortedPositions) {
  const LintModel m = model_for(0, 120);
  for (auto [est, lo, hi] : {std::array<int, 3>{20, 1, 20}, std::array<int, 3>{100, 3, 98}}) {
    SCOPED_TRACE(est);
    LintOptions o = options(est);
    o.store = true;  // the series are handed back only when shared
    LintCall c = quiet_run(m, o);
    ASSERT_TRUE(c.out.damaged().empty());
    ASSERT_EQ(*c.out.converged(), 1);
    const api::VornLintCounts& k = c.counts;
    expect_rows(c.out.table(8), c.out.etc(6), k.J * k.C, est, lo, hi, "W");
    expect_rows(c.out.table(9), c.out.etc(7), k.CANC * k.C, est, lo, hi, "C");
    expect_rows(c.out.table(10), c.out.etc(8), k.PD * k.C, est, lo, hi, "B");
    // FITs in Etc 1 with TableOutputs 1, FITm in Etc 2 with TableOutputs 2.
    for (int e : {0, 1, 2}) {
      std::vector<double> s(c.out.etc(e), c.out.etc(e) + est);
      EXPECT_NEAR(c.out.table(e)[1], sample_sd(s), 1e-12) << e;
      std::sort(s.begin(), s.end());
      EXPECT_EQ(c.out.table(e)[2], s[lo - 1]) << e;
      EXPECT_EQ(c.out.table(e)[3], s[hi - 1]) << e;
    }
    // HTMT of three pairs: the observed ratios with ordered bounds.
    const int64_t pairs = 3;
    for (int64_t r = 0; r < pairs; ++r) {
      EXPECT_EQ(c.out.table(7)[2 * pairs + r], c.out.ini(13)[2 * pairs + r]);
      EXPECT_LE(c.out.table(7)[4 * pairs + r], c.out.table(7)[5 * pairs + r]);
    }
  }
}

// Which samples' weight replicates (EtcOutputs 6, est x rows) hold any
// nonzero value.
std::vector<bool> filled_samples(LintCall& c, int est) {
  const int64_t rows = c.counts.J * c.counts.C;
  std::vector<bool> filled(size_t(est), false);
  for (int b = 0; b < est; ++b)
    for (int64_t r = 0; r < rows; ++r) filled[size_t(b)] = filled[size_t(b)] || c.out.etc(6)[b * rows + r] != 0;
  return filled;
}

TEST_F(LintLibraryTest, AStopBeforeTheRunDrawsNoSampleAndARunningOneGoesOn) {
  const LintModel m = model_for(0, 60);
  for (const char* text : {"1", "0"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(engine_testing::write_interrupt(timer_folder(), text));
    LintOptions o = options(50);
    ::testing::internal::CaptureStdout();
    LintCall c = run_vorn_lint(m, o);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const bool stop = text[0] == '0';
    EXPECT_EQ(engine_testing::stopped_after(out), stop ? 0 : -1) << out;
    const std::vector<bool> filled = filled_samples(c, 50);
    EXPECT_EQ(std::count(filled.begin(), filled.end(), true), stop ? 0 : 50);
    EXPECT_TRUE(c.out.damaged().empty());
  }
}

TEST_F(LintLibraryTest, AStopDuringTheRunEndsItWithinASample) {
  const LintModel m = model_for(0, 60);
  ASSERT_TRUE(engine_testing::write_interrupt(timer_folder(), "1"));
  // Stop as soon as the progress text shows the first sample, as a user
  // would press Stop in the progress window.
  engine_testing::StopOnProgress user(timer_folder());
  ASSERT_TRUE(user.ready());
  LintOptions o = options(65535);
  ::testing::internal::CaptureStdout();
  LintCall c = run_vorn_lint(m, o);
  const std::string out = ::testing::internal::GetCapturedStdout();
  user.finish();
  // Every sample up to the stop is in the series, none after it.
  ASSERT_NO_FATAL_FAILURE(engine_testing::expect_stopped_within_a_sample(out, filled_samples(c, 65535), timer_folder()));
  EXPECT_TRUE(c.out.damaged().empty());
}

TEST_F(LintLibraryTest, ThirtyRunsInOneProcessAllWriteTheirFiles) {
  const LintModel m = model_for(0, 40);
  for (int run = 1; run <= 30; ++run) {
    LintOptions o = options(run % 3 == 0 ? 5 : 0);
    if (run % 4 == 0) set_penalty(Penalty::lasso_three, &o);
    o.model_name = "R" + std::to_string(run);
    fs::remove(dir.path / "timer" / "Timer.txt");
    LintCall c = quiet_run(m, o);
    ASSERT_TRUE(c.out.damaged().empty()) << run;
    ASSERT_EQ(*c.out.converged(), 1) << run;
    ASSERT_TRUE(exists("Timer.txt")) << run;
    ASSERT_TRUE(exists("Result_initial_" + o.model_name + ".csv")) << run;
    ASSERT_EQ(exists("Result_initial_" + o.model_name + ".txt"), o.nbt == 0) << run;
  }
}

TEST_F(LintLibraryTest, ProgressModeZeroReadsNoClockAndWritesNothing) {
  const LintModel m = model_for(0, 40);
  LintOptions o = options(5);
  o.progress_mode = 0;
  set_penalty(Penalty::lasso_three, &o);
  ::testing::internal::CaptureStdout();
  LintCall c = run_vorn_lint(m, o);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(c.out.damaged().empty());
  EXPECT_EQ(out.find("Elapsed time"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("start\nFill variable start\nFill variable end\n", 0), 0u) << out;
  EXPECT_TRUE(fs::is_empty(dir.path / "timer"));
}

// The progress file's last text holds the sample pair (B, B) and no time
// left; mode 3 writes that final text alone.
TEST_F(LintLibraryTest, ProgressFileEndsWithTheFinalText) {
  const LintModel m = model_for(0, 40);
  for (double mode : {1.0, 3.0}) {
    SCOPED_TRACE(mode);
    LintOptions o = options(10);
    o.progress_mode = mode;
    fs::remove(dir.path / "timer" / "Timer.txt");
    LintCall c = quiet_run(m, o);
    ASSERT_TRUE(c.out.damaged().empty());
    const std::string text = basic::testing::read_file(dir.path / "timer" / "Timer.txt");
    EXPECT_EQ(text.rfind("Elapsed time for original sample: ", 0), 0u) << text;
    EXPECT_NE(text.find("Bootstrap sample #: (   10/   10)\n"), std::string::npos) << text;
    const std::string last = "Estimated remaining time:     0 minute(s) 0.00 second(s) \n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
  }
}

// The report of a lasso run without bootstrap samples: both layouts, the
// terms named after their components in the path sections, the least
// error marked, guarded by golden files.
TEST_F(LintLibraryTest, LassoReportMatchesGoldenFiles) {
  const LintModel m = model_for(0, 90);
  LintOptions o = options(0);
  o.model_name = "Golden";
  set_penalty(Penalty::lasso_three, &o);
  LintCall c = quiet_run(m, o);
  ASSERT_EQ(*c.out.converged(), 1);
  const std::string csv = basic::testing::read_file(dir.path / "timer" / "Result_initial_Golden.csv");
  const std::string txt = basic::testing::read_file(dir.path / "timer" / "Result_initial_Golden.txt");
  const int row = int(c.out.ini(23)[4]);
  ASSERT_GE(row, 1);
  // The marker ends the chosen row of the penalty table, and only that one.
  const size_t table = csv.find("lambda_W, lambda_C, lambda_B,Prediction error\n");
  ASSERT_NE(table, std::string::npos) << csv;
  size_t line = csv.find('\n', table) + 1;
  for (int r = 1; r <= 3; ++r) {
    const size_t end = csv.find('\n', line);
    const std::string text = csv.substr(line, end - line);
    EXPECT_EQ(text.size() >= 11 && text.compare(text.size() - 11, 11, ",<= Minimum") == 0, r == row) << text;
    line = end + 1;
  }
  EXPECT_NE(csv.find(" lambda_B,"), std::string::npos);
  // The components and the term carry the names the call gives them.
  EXPECT_NE(csv.find("\n B (Path coefficients) = \n,        eta1 ,        eta2 ,        eta3 , eta1 x eta2 "),
            std::string::npos)
      << csv;
  const fs::path golden = fs::path(VELMORA_LINT_GOLDEN_DIR);
  if (std::getenv("VELMORA_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(golden);
    std::ofstream(golden / "library_lasso.csv", std::ios::binary) << csv;
    std::ofstream(golden / "library_lasso.txt", std::ios::binary) << txt;
  }
  EXPECT_EQ(csv, basic::testing::read_file(golden / "library_lasso.csv"));
  EXPECT_EQ(txt, basic::testing::read_file(golden / "library_lasso.txt"));
}

// Without a penalty no cross-validation ran: no lambda line, no failure line
// and no table of errors; a bootstrap run writes the .csv alone; a model
// name never leaves the timer folder.
TEST_F(LintLibraryTest, ReportFilesFollowTheRun) {
  const LintModel m = model_for(0, 60);
  LintOptions o = options(10);
  o.model_name = "../out/side";
  quiet_run(m, o);
  EXPECT_TRUE(exists("Result_initial_.._out_side.csv"));
  EXPECT_FALSE(exists("Result_initial_.._out_side.txt"));
  EXPECT_FALSE(fs::exists(dir.path / "out"));
  const std::string csv = basic::testing::read_file(dir.path / "timer" / "Result_initial_.._out_side.csv");
  EXPECT_EQ(csv.find("lambda_"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Cross-validation failed"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Prediction error"), std::string::npos) << csv;
}

// Progress mode 2 without bootstrap samples: the .txt is the report part of
// standard output.
TEST_F(LintLibraryTest, ConsoleReportEqualsTheAlignedFile) {
  const LintModel m = model_for(0, 60);
  LintOptions o = options(0);
  o.progress_mode = 2;
  set_penalty(Penalty::ridge_one, &o);
  ::testing::internal::CaptureStdout();
  run_vorn_lint(m, o);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string txt = basic::testing::read_file(dir.path / "timer" / "Result_initial_M01.txt");
  ASSERT_FALSE(txt.empty());
  EXPECT_NE(out.find(txt), std::string::npos) << out;
  EXPECT_NE(txt.find(" lambda_B =    0.30000\n"), std::string::npos) << txt;
}

// A model the engine refuses (two groups) reports no convergence and keeps
// every canary.
TEST_F(LintLibraryTest, RefusedModelKeepsItsBuffers) {
  LintModel m{make_model(60, 6, 2, 2, 5), {{1, 2}}};
  LintOptions o = options(10);
  o.store = true;
  LintCall c = quiet_run(m, o);
  EXPECT_EQ(c.result, 0);
  EXPECT_TRUE(c.out.damaged().empty());
  EXPECT_EQ(*c.out.converged(), 0);
  for (int e = 0; e < VORN_LINT_ETC_OUTPUTS; ++e)
    EXPECT_TRUE(Buffers::untouched(c.out.etc(e), c.out.etc_count(e))) << "EtcOutputs " << e;
}

// An observed sample that stops at its iteration limit draws no sample; the
// tables still show its labels and estimates, with SE and bounds 0.
TEST_F(LintLibraryTest, NonConvergedObservedSampleKeepsItsEstimates) {
  LintOptions o = options(10);
  o.itmax = 1;
  LintCall call = quiet_run(model_for(0), o);
  engine_testing::expect_observed_estimates_without_spread(call, 6, 8, VORN_LINT_TABLE_OUTPUTS);
}

// A store run fits its samples' rows in draw order, as the run that reuses
// them does: the replay gives the chain head's series and tables bit for
// bit. The same model without stored samples fits the distinct drawn rows
// weighted by their counts: the same sums in another order, so its
// summaries agree closely but not in every bit.
TEST_F(LintLibraryTest, AReplayOnStoredSamplesGivesTheChainHeadsSeries) {
  LintModel m{make_model(300, 12, 4, 1, 5), {{1, 2}, {2, 3}}};
  LintOptions o = options(20);
  o.lnorm = 2;
  o.grid = {0.1};
  o.ceps = 1e-10;
  o.store = true;
  LintCall head = quiet_run(m, o);
  ASSERT_EQ(*head.out.converged(), 1);
  const MgStoredSamples stored = testing::stored_samples(head);
  o.store = false;
  o.reuse = &stored;
  LintCall replay = quiet_run(m, o);
  ASSERT_EQ(*replay.out.converged(), 1);
  // Etc 0-8: the fit series and the replicates of weights, loadings, paths.
  for (int e = 0; e <= 8; ++e) {
    SCOPED_TRACE(e);
    ASSERT_EQ(replay.out.etc_count(e), head.out.etc_count(e));
    EXPECT_EQ(std::memcmp(replay.out.etc(e), head.out.etc(e), size_t(head.out.etc_count(e)) * sizeof(double)), 0);
  }
  for (int e = 0; e < VORN_LINT_TABLE_OUTPUTS; ++e) {
    SCOPED_TRACE(e);
    ASSERT_EQ(replay.out.table_count(e), head.out.table_count(e));
    EXPECT_EQ(std::memcmp(replay.out.table(e), head.out.table(e), size_t(head.out.table_count(e)) * sizeof(double)), 0);
  }
  // Each in a fresh process, so that both draw from the stream's start.
  auto weight_table = [&](bool store) {
    return engine_testing::ini_in_child([&] {
      LintOptions fresh = o;
      fresh.reuse = nullptr;
      fresh.store = store;
      LintCall c = quiet_run(m, fresh);
      return std::vector<std::vector<double>>{{c.out.table(8), c.out.table(8) + c.out.table_count(8)}};
    })[0];
  };
  const std::vector<double> in_order = weight_table(true), weighted = weight_table(false);
  ASSERT_EQ(weighted.size(), size_t(head.out.table_count(8)));
  ASSERT_EQ(in_order.size(), weighted.size());
  bool all_bits = true;
  for (size_t k = 0; k < weighted.size(); ++k) {
    const double a = weighted[k], b = in_order[k];
    if (std::isnan(b)) continue;
    EXPECT_NEAR(a, b, 1e-7 * std::max(1.0, std::fabs(b))) << k;
    all_bits = all_bits && std::memcmp(&a, &b, sizeof a) == 0;
  }
  EXPECT_FALSE(all_bits) << "the samples not stored took the rows in draw order";
}

// Without product terms a sample that is not stored takes its out-of-bag
// errors from the out-of-bag rows' products, a stored one from its rows: on
// the same draws the three errors' means agree to the fits' own rounding,
// also with one cell at 1e10, which the samples that leave it out sum far
// from the observed mean (a lost digit there would show at 1e-6 and above;
// the weighted and the in-order fits then part by 2e-9).
TEST_F(LintLibraryTest, OutOfBagErrorsWithoutTermsFromTheProductsAreThoseOfTheRows) {
  for (double outlier : {0.0, 1e10}) {
    SCOPED_TRACE(outlier);
    LintModel m{make_model(300, 12, 4, 1, 5), {}};
    if (outlier != 0) m.m.Z[size_t(2 * m.m.N + 17)] = outlier;
    LintOptions o = options(20);
    o.ceps = 1e-12;
    auto errors_table = [&](bool store) {
      return engine_testing::ini_in_child([&] {
        LintOptions fresh = o;
        fresh.store = store;
        LintCall c = quiet_run(m, fresh);
        const double* t = c.out.table(api::table::prediction_errors);
        return std::vector<std::vector<double>>{{t, t + c.out.table_count(api::table::prediction_errors)}};
      })[0];
    };
    const std::vector<double> from_products = errors_table(false), from_rows = errors_table(true);
    ASSERT_EQ(from_rows.size(), 3u);
    ASSERT_EQ(from_products.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_GT(from_rows[k], 0) << k;
      EXPECT_NEAR(from_products[k], from_rows[k], (outlier != 0 ? 1e-8 : 1e-9) * from_rows[k]) << k;
    }
  }
}

TEST(LintLibrary, ExportsItsEntryPointAlone) {
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(testing::load_vorn_lint()), &info), 0);
  EXPECT_EQ(engine_testing::exported_symbols(info.dli_fname), (std::set<std::string>{VORN_LINT_SYMBOL}));
}

}  // namespace
}  // namespace velmora::interaction
