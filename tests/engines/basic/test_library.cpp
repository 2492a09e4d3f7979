// Whole analyses through func/engine_basic.so, loaded by path and called
// through the interface header: side files, buffer bounds in every mode,
// repeated runs, the bootstrap summaries and shared samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <limits>
#include <numeric>

#include "report_fixture.h"
#include "../support/replicate_checks.h"
#include "../support/vorn_mg_library.h"
#include "../support/stop_file.h"

namespace velmora::basic {
namespace {

using testing::MgCall;
using testing::MgModel;
using testing::MgOptions;
using testing::make_model;
using testing::read_file;
using testing::run_vorn_mg;
namespace fs = std::filesystem;

static_assert(engine_testing::arity(static_cast<vorn_mg_fn>(nullptr)) == VORN_MG_ARGUMENTS);
static_assert(VORN_MG_ARGUMENTS == 41 + VORN_MG_INI_OUTPUTS + VORN_MG_TABLE_OUTPUTS +
                                       VORN_MG_ETC_OUTPUTS);

// Every test runs in a folder of its own: the engine writes its
// checkpoint file into the current folder and its results into timer/.
class LibraryTest : public testing::WorkFolderTest {
 protected:
  LibraryTest() : testing::WorkFolderTest("library") {}
  MgOptions options(double nbt) const {
    MgOptions o;
    o.nbt = nbt;
    o.dirp = timer_folder();
    return o;
  }
};

// Runs quietly: the engine's trace lines go to standard output.
MgCall quiet_run(const MgModel& m, const MgOptions& o) {
  ::testing::internal::CaptureStdout();
  MgCall c = run_vorn_mg(m, o);
  ::testing::internal::GetCapturedStdout();
  return c;
}

TEST_F(LibraryTest, RunWithoutSamplesWritesEveryFile) {
  const MgModel m = make_model(60, 6, 2, 1);
  MgCall c = quiet_run(m, options(0));
  EXPECT_TRUE(c.out.damaged().empty());
  EXPECT_EQ(read_file(dir.path / "cfunc_report.txt"), "001\n002\n003\n004\n005\n");
  EXPECT_EQ(timer_file("Result_initial_M01.csv").rfind("The results from the original sample", 0),
            0u);
  EXPECT_TRUE(exists("Result_initial_M01.txt"));
  const std::string timer = timer_file("Timer.txt");
  EXPECT_NE(timer.find("Bootstrap sample #: (    0/    0)\n"), std::string::npos) << timer;
  EXPECT_EQ(*c.out.converged(), 1);
  EXPECT_GE(c.out.ini(1)[0], 1);
  EXPECT_EQ(c.out.ini(3)[0], 60);
  for (int64_t k = 0; k < c.out.ini_count(5); ++k) {
    EXPECT_GT(c.out.ini(5)[k], 0) << k;  // R2 of each indicator
    EXPECT_LT(c.out.ini(5)[k], 1) << k;
  }
  // Without samples the fit rows hold zeros, the estimate included.
  EXPECT_TRUE(testing::VornMgBuffers::untouched(c.out.table(0), 4));
  // The name texts were split in place.
  EXPECT_EQ(c.nz.substr(0, 6), std::string("x1\0x2\0", 6));
}

TEST_F(LibraryTest, TraceLinesComeInTheirOrder) {
  const MgModel m = make_model(40, 4, 2, 1);
  ::testing::internal::CaptureStdout();
  run_vorn_mg(m, options(0));
  const std::string out = ::testing::internal::GetCapturedStdout();
  size_t at = 0;
  for (const char* line : {"Start\n", "Fill variable start\n", "Fill variable end\n",
                           "FUNCNAME : vorn_mg, LINE NO : 584\n", "INI start\n", "Table start\n",
                           "Etc start\n", "INI R2M -> 1 4 \n", "Etc MatW -> 4 0 \n"}) {
    const size_t next = out.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << out;
    at = next;
  }
  EXPECT_EQ(out.substr(at), "Etc MatW -> 4 0 \n");
}

TEST_F(LibraryTest, RunWithSamplesEndsItsProgressTextAndWritesNoAlignedReport) {
  const MgModel m = make_model(60, 6, 2, 1);
  MgCall c = quiet_run(m, options(100));
  EXPECT_TRUE(c.out.damaged().empty());
  const std::string timer = timer_file("Timer.txt");
  const std::string tail = "Bootstrap sample #: (  100/  100)\n";
  ASSERT_NE(timer.find(tail), std::string::npos) << timer;
  EXPECT_NE(timer.find("Estimated remaining time:     0 minute(s) 0.00 second(s) \n"),
            std::string::npos);
  EXPECT_EQ(timer.back(), '\n');
  EXPECT_TRUE(exists("Result_initial_M01.csv"));
  EXPECT_FALSE(exists("Result_initial_M01.txt"));
}

// Rows of the weight replicates (EST x rows) that hold any nonzero value.
std::vector<bool> filled_rows(MgCall& c, int est) {
  const int64_t rows = c.counts.J * c.counts.C;
  std::vector<bool> filled(size_t(est), false);
  for (int b = 0; b < est; ++b)
    for (int64_t r = 0; r < rows; ++r) filled[size_t(b)] = filled[size_t(b)] || c.out.etc(6)[b * rows + r] != 0;
  return filled;
}

TEST_F(LibraryTest, AStopBeforeTheRunDrawsNoSampleAndARunningOneGoesOn) {
  const MgModel m = make_model(60, 6, 2, 1);
  for (const char* text : {"1", "0"}) {
    ASSERT_TRUE(engine_testing::write_interrupt(timer_folder(), text));
    ::testing::internal::CaptureStdout();
    MgCall c = run_vorn_mg(m, options(200));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const bool stop = text[0] == '0';
    EXPECT_EQ(engine_testing::stopped_after(out), stop ? 0 : -1) << text;
    const std::vector<bool> filled = filled_rows(c, 200);
    EXPECT_EQ(std::count(filled.begin(), filled.end(), true), stop ? 0 : 200) << text;
    EXPECT_TRUE(c.out.damaged().empty());
  }
}

TEST_F(LibraryTest, AStopDuringTheRunEndsItWithinASample) {
  const MgModel m = make_model(60, 6, 2, 1);
  ASSERT_TRUE(engine_testing::write_interrupt(timer_folder(), "1"));
  // Stop as soon as the progress text shows the first sample, as a user
  // would press Stop in the progress window.
  engine_testing::StopOnProgress user(timer_folder());
  ASSERT_TRUE(user.ready());
  ::testing::internal::CaptureStdout();
  MgCall c = run_vorn_mg(m, options(65535));
  const std::string out = ::testing::internal::GetCapturedStdout();
  user.finish();
  // Every sample up to the stop is in the series, none after it.
  ASSERT_NO_FATAL_FAILURE(engine_testing::expect_stopped_within_a_sample(out, filled_rows(c, 65535), timer_folder()));
  EXPECT_TRUE(c.out.damaged().empty());
}

// Bootstrap tables against the replicates the engine hands back.
void expect_bounds(MgCall& c, int est, int lo, int hi) {
  const int64_t rows = c.counts.J * c.counts.C;
  const double* table = c.out.table(8);
  const double* mat = c.out.etc(6);
  for (int64_t r = 0; r < rows; ++r) {
    std::vector<double> rep(est);
    for (int b = 0; b < est; ++b) rep[b] = mat[b * rows + r];
    const double mean = std::accumulate(rep.begin(), rep.end(), 0.0) / est;
    double ss = 0;
    for (double x : rep) ss += (x - mean) * (x - mean);
    std::sort(rep.begin(), rep.end());
    EXPECT_NEAR(table[4 * rows + r], std::sqrt(ss / (est - 1)), 1e-12) << r;
    EXPECT_EQ(table[5 * rows + r], rep[lo - 1]) << r;
    EXPECT_EQ(table[6 * rows + r], rep[hi - 1]) << r;
  }
}

TEST_F(LibraryTest, SummariesOfTenAndHundredSamples) {
  const MgModel m = make_model(80, 6, 2, 1);
  MgCall ten = quiet_run(m, options(10));
  expect_bounds(ten, 10, 1, 10);
  MgCall hundred = quiet_run(m, options(100));
  expect_bounds(hundred, 100, 3, 98);
}

TEST_F(LibraryTest, ReuseAfterStoreGivesIdenticalTables) {
  const MgModel m = make_model(50, 6, 2, 1);
  MgOptions store = options(20);
  store.store = true;
  MgCall head = quiet_run(m, store);
  ASSERT_TRUE(head.out.damaged().empty());
  ASSERT_EQ(*head.out.converged(), 1);
  ASSERT_FALSE(testing::VornMgBuffers::untouched(head.out.etc(9), head.out.etc_count(9)));
  const int64_t weights = head.counts.J * head.counts.C;
  for (int64_t r = 0; r < weights; ++r) EXPECT_GT(head.out.table(8)[4 * weights + r], 0) << r;
  const testing::MgStoredSamples samples = testing::stored_samples(head);
  MgOptions reuse = options(20);
  reuse.reuse = &samples;
  MgCall child = quiet_run(m, reuse);
  ASSERT_TRUE(child.out.damaged().empty());
  for (int e = 0; e < VORN_MG_TABLE_OUTPUTS; ++e)
    for (int64_t k = 0; k < head.out.table_count(e); ++k)
      ASSERT_EQ(head.out.table(e)[k], child.out.table(e)[k]) << "TableOutputs " << e << " " << k;
  for (int e = 6; e <= 8; ++e)
    for (int64_t k = 0; k < head.out.etc_count(e); ++k)
      ASSERT_EQ(head.out.etc(e)[k], child.out.etc(e)[k]) << "EtcOutputs " << e << " " << k;
  // Reused samples are not handed back again.
  EXPECT_TRUE(testing::VornMgBuffers::untouched(child.out.etc(9), 1));
}

TEST_F(LibraryTest, ThirtyRunsInOneProcessAllWriteTheirFiles) {
  const MgModel m = make_model(40, 4, 2, 1);
  for (int run = 1; run <= 30; ++run) {
    MgOptions o = options(run % 3 == 0 ? 5 : 0);
    o.model_name = "R" + std::to_string(run);
    fs::remove(dir.path / "cfunc_report.txt");
    MgCall c = quiet_run(m, o);
    ASSERT_TRUE(exists("Result_initial_" + o.model_name + ".csv")) << run;
    ASSERT_EQ(exists("Result_initial_" + o.model_name + ".txt"), o.nbt == 0) << run;
    ASSERT_EQ(read_file(dir.path / "cfunc_report.txt"), "001\n002\n003\n004\n005\n") << run;
  }
}

// The report files of a two-group model, guarded against regressions.
TEST_F(LibraryTest, TwoGroupReportMatchesGoldenFiles) {
  // Three indicators each, a canonical first component (measurement VIFs)
  // and a second path into eta3 (structural VIFs).
  MgModel m = make_model(90, 9, 3, 2, 5);
  m.Loadtype[0] = 0;
  m.B[2 * 3 + 0] = 99;
  MgOptions o = options(0);
  o.model_name = "Golden";
  quiet_run(m, o);
  const std::string csv = timer_file("Result_initial_Golden.csv");
  const std::string txt = timer_file("Result_initial_Golden.txt");
  const fs::path golden = fs::path(VELMORA_BASIC_GOLDEN_DIR);
  if (std::getenv("VELMORA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden / "library_two_groups.csv", std::ios::binary) << csv;
    std::ofstream(golden / "library_two_groups.txt", std::ios::binary) << txt;
  }
  EXPECT_EQ(csv, read_file(golden / "library_two_groups.csv"));
  EXPECT_EQ(txt, read_file(golden / "library_two_groups.txt"));
}

// A bootstrap count of any value sizes the caller's buffers as the engine
// counts its samples: a fraction, an infinity or a huge number never leads
// to a write past a buffer.
TEST_F(LibraryTest, BootstrapCountsOfAnyValueStayInsideTheBuffers) {
  const double inf = std::numeric_limits<double>::infinity();
  const MgModel m = make_model(12, 2, 1, 1);
  for (double nbt : {12.5, 10.4999, -3.0, std::nan(""), inf, 1e300}) {
    // The clamped counts run 65535 samples: once is enough for them.
    for (bool store : {false, nbt < 100}) {
      MgOptions o = options(nbt);
      o.store = store;
      MgCall c = quiet_run(m, o);
      EXPECT_TRUE(c.out.damaged().empty()) << nbt << " " << store << " " << c.out.damaged().front();
      EXPECT_EQ(c.counts.nbt, api::bootstrap_count(nbt));
    }
  }
}

// Inputs that do not fit one another, and data without a row: the engine
// reports no convergence, reads and writes past no buffer and crashes on no
// missing estimate.
TEST_F(LibraryTest, MisfittingInputsAndEmptyDataAreNotEstimated) {
  struct Case {
    const char* name;
    std::map<std::string, std::array<int32_t, 2>> sizes;
    int rows;            // data rows
    bool delete_every;   // listwise deletion of every row
    bool untouched;      // every output as the caller filled it
  };
  const Case cases[] = {
      {"Loadtype of P + 1", {{"Loadtype", {1, 4}}}, 30, false, true},
      {"W one row short", {{"W", {5, 3}}}, 30, false, true},
      {"C of J - 1 columns", {{"C", {3, 5}}}, 30, false, true},
      {"B of P - 1 rows", {{"B", {2, 3}}}, 30, false, true},
      {"Vartype of J + 1", {{"Vartype", {1, 7}}}, 30, false, true},
      {"G one row short", {{"G", {29, 1}}}, 30, false, true},
      {"no data row", {}, 0, false, false},
      {"every row deleted", {}, 30, true, false},
  };
  for (const Case& c : cases) {
    MgModel m = make_model(c.rows, 6, 3, c.rows > 0 ? 2 : 1);
    // Room for every larger size a case announces.
    m.Z.resize(m.Z.size() + 64);
    m.W.resize(64);
    m.C.resize(64);
    m.B.resize(64);
    m.Loadtype.resize(64, 1);
    m.Vartype.resize(64);
    m.sizes = c.sizes;
    MgOptions o = options(20);
    if (c.delete_every) {
      o.moption = 1;
      for (int n = 0; n < m.N; ++n) m.Z[size_t(n)] = o.missing_value;
    }
    for (bool store : {false, true}) {
      o.store = store;
      ::testing::internal::CaptureStdout();
      MgCall call = run_vorn_mg(m, o);
      const std::string trace = ::testing::internal::GetCapturedStdout();
      EXPECT_TRUE(call.out.damaged().empty()) << c.name << ": " << call.out.damaged().front();
      EXPECT_EQ(call.out.converged()[0], 0) << c.name;
      if (!c.untouched) continue;
      EXPECT_NE(trace.find("The model is not estimated."), std::string::npos) << c.name;
      for (int e = 1; e < VORN_MG_INI_OUTPUTS; ++e)
        EXPECT_TRUE(testing::VornMgBuffers::untouched(call.out.ini(e), call.out.ini_count(e))) << c.name << e;
      for (int e = 0; e < VORN_MG_TABLE_OUTPUTS; ++e)
        EXPECT_TRUE(testing::VornMgBuffers::untouched(call.out.table(e), call.out.table_count(e))) << c.name << e;
    }
  }
}

// An observed sample that stops at its iteration limit draws no sample; the
// tables still show its labels and estimates, with SE and bounds 0.
TEST_F(LibraryTest, NonConvergedObservedSampleKeepsItsEstimates) {
  const MgModel m = make_model(60, 6, 2, 1);
  MgOptions o = options(10);
  o.itmax = 1;
  MgCall call = quiet_run(m, o);
  engine_testing::expect_observed_estimates_without_spread(call, 6, 8, VORN_MG_TABLE_OUTPUTS);
}

// Nominal and ordinal indicators: after the last quantification the scores
// are back at unit length, so the component correlations have a diagonal of
// 1 and the standardised scores a standard deviation of 1.
TEST_F(LibraryTest, QuantifiedScoresAreStandardised) {
  for (double vartype : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "Vartype " << vartype);
    MgModel m = make_model(90, 6, 2, 1);
    for (double& v : m.Vartype) v = vartype;
    for (double& z : m.Z) z = std::round(std::clamp(z, -2.0, 2.0)) + 3;
    MgCall call = quiet_run(m, options(0));
    ASSERT_EQ(*call.out.converged(), 1);
    const int P = m.P;
    for (int p = 0; p < P; ++p) EXPECT_NEAR(call.out.ini(20)[p * P + p], 1.0, 1e-12) << p;
    for (int p = 0; p < P; ++p) {
      const double* f = call.out.ini(16) + size_t(p) * m.N;
      double mean = 0, ss = 0;
      for (int n = 0; n < m.N; ++n) mean += f[n];
      mean /= m.N;
      for (int n = 0; n < m.N; ++n) ss += (f[n] - mean) * (f[n] - mean);
      EXPECT_NEAR(std::sqrt(ss / m.N), 1.0, 1e-12) << p;
    }
  }
}

// No run writes past any buffer, whatever the model and options.
struct BoundsCase {
  const char* name;
  int groups;
  int vartype;       // 0 continuous, 1 nominal, 2 ordinal
  double moption;    // missing-data option
  bool missing;      // put missing cells into the data
  int mode;          // 0 plain, 1 store, 2 reuse after store
  int first_group;   // expected size of the first group, 0: not checked
};

class LibraryBounds : public LibraryTest, public ::testing::WithParamInterface<BoundsCase> {};

MgModel bounds_model(const BoundsCase& b) {
  MgModel m = make_model(60, 6, 3, b.groups);
  if (b.vartype != 0) {
    for (double& v : m.Vartype) v = b.vartype;
    for (double& z : m.Z) z = std::round(std::clamp(z, -2.0, 2.0)) + 3;  // five categories
  }
  if (b.missing) {
    m.Z[3] = -9999;
    m.Z[m.N + 10] = -9999;
    m.Z[4 * m.N + 20] = -9999;
  }
  return m;
}

TEST_P(LibraryBounds, NoBufferIsWrittenPastItsEnd) {
  const BoundsCase b = GetParam();
  const MgModel m = bounds_model(b);
  MgOptions o = options(12);
  o.moption = b.moption;
  if (b.mode == 0) {
    MgCall c = quiet_run(m, o);
    EXPECT_TRUE(c.out.damaged().empty()) << c.out.damaged().front();
    EXPECT_GE(c.out.ini(1)[0], 1);
    if (b.first_group != 0) EXPECT_EQ(c.out.ini(3)[0], b.first_group);
    return;
  }
  o.store = true;
  MgCall head = quiet_run(m, o);
  EXPECT_TRUE(head.out.damaged().empty()) << head.out.damaged().front();
  if (b.mode == 2) {
    const testing::MgStoredSamples samples = testing::stored_samples(head);
    MgOptions r = options(12);
    r.reuse = &samples;
    MgCall child = quiet_run(m, r);
    EXPECT_TRUE(child.out.damaged().empty()) << child.out.damaged().front();
  }
}

// The engine reads the data and the groups where the caller keeps them
// (the missing-value treatments complete copies): they are left as passed.
TEST_P(LibraryBounds, TheCallersDataIsLeftAsPassed) {
  const BoundsCase b = GetParam();
  const MgModel m = bounds_model(b);
  const std::vector<double> Z = m.Z, G = m.G;
  MgOptions o = options(12);
  o.moption = b.moption;
  o.store = b.mode != 0;
  quiet_run(m, o);
  ASSERT_EQ(m.Z.size(), Z.size());
  EXPECT_EQ(std::memcmp(m.Z.data(), Z.data(), Z.size() * sizeof(double)), 0);
  EXPECT_EQ(m.G, G);
}

INSTANTIATE_TEST_SUITE_P(
    Models, LibraryBounds,
    ::testing::Values(BoundsCase{"OneGroup", 1, 0, 0, false, 0, 60},
                      BoundsCase{"ThreeGroups", 3, 0, 0, false, 0, 20},
                      BoundsCase{"Nominal", 1, 1, 0, false, 0, 60},
                      BoundsCase{"OrdinalThreeGroups", 3, 2, 0, false, 0, 20},
                      BoundsCase{"ListwiseDeletion", 1, 0, 1, true, 0, 57},
                      BoundsCase{"MeanSubstitution", 3, 0, 2, true, 0, 20},
                      BoundsCase{"LeastSquaresImputation", 1, 0, 3, true, 0, 60},
                      BoundsCase{"ImputationNominal", 1, 1, 3, true, 0, 57},
                      BoundsCase{"Store", 1, 0, 0, false, 1, 0},
                      BoundsCase{"StoreThreeGroups", 3, 0, 0, false, 1, 0},
                      BoundsCase{"Reuse", 1, 0, 0, false, 2, 0},
                      BoundsCase{"ReuseThreeGroups", 3, 0, 0, false, 2, 0},
                      BoundsCase{"StoreWithListwiseDeletion", 1, 0, 1, true, 1, 0}),
    [](const ::testing::TestParamInfo<BoundsCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace velmora::basic
