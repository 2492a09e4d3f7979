// Whole calls of func/engine_multilevel.so, loaded by path through the
// interface header: buffer bounds over a table of models, the exported
// names and the standard-output trace.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "../support/exported_symbols.h"
#include "../support/replicate_checks.h"
#include "vorn_multilevel_library.h"

namespace velmora::multilevel {
namespace {

using testing::MgModel;
using testing::MlCall;
using testing::MlOptions;
using testing::make_model;
using testing::run_vorn_multilevel;

static_assert(engine_testing::arity(static_cast<vorn_multilevel_fn>(nullptr)) == VORN_MULTILEVEL_ARGUMENTS);

MlCall quiet_run(const MgModel& m, const MlOptions& o, std::string* out = nullptr) {
  ::testing::internal::CaptureStdout();
  MlCall c = run_vorn_multilevel(m, o);
  const std::string text = ::testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = text;
  return c;
}

struct BoundsCase {
  const char* name;
  MgModel model;
  MlOptions options;
  bool estimated = true;
};

BoundsCase with(const char* name, MgModel m, MlOptions o = {}) { return {name, std::move(m), o}; }

std::vector<BoundsCase> bounds_cases() {
  std::vector<BoundsCase> cases;
  cases.push_back(with("one group", make_model(40, 6, 2, 1)));
  cases.push_back(with("three groups", make_model(60, 6, 2, 3)));
  cases.push_back(with("one component", make_model(30, 3, 1, 3)));
  {
    MgModel m = make_model(60, 9, 3, 3);
    m.Loadtype[1] = 0;
    cases.push_back(with("canonical component", m));
  }
  {
    MgModel m = make_model(60, 6, 2, 3);
    m.C[size_t(1) * 2 + 0] = 0.7;  // loading of x2 on eta1
    m.B[size_t(1) * 2 + 0] = 0.5;  // eta1 -> eta2
    cases.push_back(with("fixed loading and path", m));
  }
  {
    MgModel m = make_model(60, 6, 2, 3);
    m.C[size_t(0) * 2 + 0] = 2;
    m.C[size_t(3) * 2 + 1] = 2;
    cases.push_back(with("equality label", m));
  }
  MlOptions hundred;
  hundred.nbt = 100;
  cases.push_back(with("100 samples", make_model(60, 6, 2, 3), hundred));
  MlOptions store;
  store.nbt = 20;
  store.store = true;
  cases.push_back(with("store mode", make_model(60, 6, 2, 3), store));
  MlOptions reuse;
  reuse.reuse = 12;
  cases.push_back(with("reuse mode", make_model(60, 6, 2, 3), reuse));
  for (const double moption : {2.0, 3.0}) {
    MgModel m = make_model(60, 6, 2, 3);
    for (int n = 0; n < m.N; n += 7) m.Z[size_t(n % m.J) * m.N + n] = -9999;
    MlOptions o = store;
    o.moption = moption;
    cases.push_back(with(moption == 2 ? "mean substitution with samples" : "imputation with samples", m, o));
  }
  cases.push_back(with("100 groups", make_model(200, 6, 2, 100), hundred));
  cases.back().estimated = false;
  {
    MgModel m = make_model(30, 6, 2, 3);
    for (int n = 0; n < m.N; ++n) m.Z[n] = -9999;
    MlOptions o = hundred;
    o.moption = 1;
    cases.push_back(with("no rows left", m, o));
    cases.back().estimated = false;
  }
  // No row and a group column of none, which a caller counts as no group:
  // the group-wise outputs get no room.
  for (MlOptions o : {hundred, store, reuse}) {
    o.counted_groups = 0;
    cases.push_back(with(o.store ? "no row, no group, store mode"
                         : o.reuse > 0 ? "no row, no group, reuse mode" : "no row, no group",
                         make_model(0, 6, 2, 1), o));
    cases.back().estimated = false;
  }
  return cases;
}

TEST(MultilevelLibrary, NoBufferIsWrittenPastItsEnd) {
  for (const BoundsCase& c : bounds_cases()) {
    SCOPED_TRACE(c.name);
    MlCall call = quiet_run(c.model, c.options);
    EXPECT_EQ(call.result, 0);
    const auto damaged = call.out.damaged();
    EXPECT_TRUE(damaged.empty()) << damaged.front();
    EXPECT_EQ(*call.out.converged(), c.estimated ? 1 : 0);
    if (!c.estimated) {
      EXPECT_TRUE(std::isnan(call.out.ini(1)[0]));  // iterations
      for (int64_t k = 0; k < call.out.ini_count(5); ++k) EXPECT_EQ(call.out.ini(5)[k], 1.0);
    }
    EXPECT_EQ(call.out.ini(3)[0], c.options.moption == 1 ? 0 : double(c.model.N / c.model.groups()));
  }
}

// An observed sample that stops at its iteration limit draws no sample; the
// tables, the between-group ones included, still show its labels and
// estimates, with SE and bounds 0.
TEST(MultilevelLibrary, NonConvergedObservedSampleKeepsItsEstimates) {
  MlOptions o;
  o.nbt = 10;
  o.itmax = 1;
  MlCall call = quiet_run(make_model(60, 6, 2, 3), o);
  engine_testing::expect_observed_estimates_without_spread(call, 4, 8, VORN_MULTILEVEL_TABLE_OUTPUTS);
}

// Groups in which a component's scores take one value: the group-wise step
// has nothing to fit there, so the run names the group and reports no
// convergence, within its buffers.
TEST(MultilevelLibrary, AComponentWithoutVarianceWithinAGroupDoesNotConverge) {
  struct Layout {
    const char* name;
    MgModel model;
    const char* line;
  };
  MgModel lone = make_model(61, 6, 2, 3);
  lone.G[60] = 9;  // one pupil in a school of its own
  MgModel flat = make_model(60, 6, 2, 3);
  for (int n = 0; n < flat.N; ++n)
    if (flat.G[size_t(n)] == 2)
      for (int j = 0; j < 3; ++j) flat.Z[size_t(j) * flat.N + n] = 0.5 + j;  // the indicators of eta1
  const Layout layouts[] = {
      {"a one-row group", lone, "Component 1 does not vary within group 9: the model cannot converge.\n"},
      {"sixty one-row groups", make_model(60, 6, 2, 60),
       "Component 1 does not vary within group 1: the model cannot converge.\n"},
      {"a component constant within a group", flat,
       "Component 1 does not vary within group 2: the model cannot converge.\n"},
  };
  for (const Layout& l : layouts) {
    std::string out;
    MlCall call = quiet_run(l.model, MlOptions{}, &out);
    const auto damaged = call.out.damaged();
    EXPECT_TRUE(damaged.empty()) << l.name << ": " << damaged.front();
    EXPECT_EQ(*call.out.converged(), 0) << l.name;
    EXPECT_NE(out.find(l.line), std::string::npos) << l.name << ":\n" << out;
  }
  // The same groups with a score that varies within each converge.
  EXPECT_EQ(*quiet_run(make_model(61, 6, 2, 3), MlOptions{}).out.converged(), 1);
}

// Rows whose group code is the missing code belong to no group: the run is
// refused with a line that says how many, within its buffers, whatever the
// code and however many real groups the other rows form.
TEST(MultilevelLibrary, RowsWithoutAGroupAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double code;
    int groups;
    const char* line;
  };
  for (const Case& c : {Case{"code -9999, three real groups", -9999, 3,
                             "The grouping variable holds the missing code -9999 in 4 of 60 rows;"},
                        Case{"code NaN, three real groups", nan, 3,
                             "The grouping variable holds the missing code NaN in 4 of 60 rows;"},
                        Case{"code -9999, one real group", -9999, 1,
                             "The grouping variable holds the missing code -9999 in 4 of 60 rows;"}}) {
    SCOPED_TRACE(c.name);
    MgModel m = make_model(60, 6, 2, 3);
    for (int n = 0; n < m.N; ++n) m.G[size_t(n)] = c.groups == 1 ? 1 : m.G[size_t(n)];
    for (int n : {4, 17, 30, 51}) m.G[size_t(n)] = c.code;
    MlOptions o;
    o.nbt = 10;
    o.missing_value = c.code;
    std::string out;
    MlCall call = quiet_run(m, o, &out);
    const auto damaged = call.out.damaged();
    EXPECT_TRUE(damaged.empty()) << damaged.front();
    EXPECT_EQ(*call.out.converged(), 0);
    EXPECT_TRUE(std::isnan(call.out.ini(1)[0]));  // iterations: nothing was estimated
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
  // A NaN code under the code -9999 is an ordinary group.
  MgModel m = make_model(60, 6, 2, 3);
  for (int n : {4, 17, 30, 51}) m.G[size_t(n)] = nan;
  std::string out;
  MlCall call = quiet_run(m, MlOptions{}, &out);
  EXPECT_EQ(out.find("missing code"), std::string::npos) << out;
  EXPECT_EQ(*call.out.converged(), 1);
}

TEST(MultilevelLibrary, ExportsItsEntryPointAlone) {
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(testing::load_vorn_multilevel()), &info), 0);
  EXPECT_EQ(engine_testing::exported_symbols(info.dli_fname),
            (std::set<std::string>{VORN_MULTILEVEL_SYMBOL}));
}

TEST(MultilevelLibrary, TraceAndSizeDump) {
  std::string out;
  quiet_run(make_model(40, 12, 3, 2), MlOptions{}, &out);
  size_t at = 0;
  for (const char* line : {"Fill variable start\n", "Fill variable end\n", "R2m -> 1 12 \n",
                           "vifm -> 12 3 2 \n", "MATw -> 12 0 \n", "INI start\n", "Table start\n",
                           "Etc start\n"}) {
    const size_t next = out.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << out;
    at = next;
  }
  EXPECT_EQ(out.substr(at), "Etc start\n");
}

TEST(MultilevelLibrary, ObservedSampleFillsItsFieldsAndTheRestKeepPlaceholders) {
  MlOptions o;
  o.nbt = 10;
  MlCall c = quiet_run(make_model(60, 6, 2, 3), o);
  EXPECT_GE(c.out.ini(1)[0], 1);  // iterations
  EXPECT_EQ(c.out.ini(4)[0], 6 + 7 + 3 * 7);  // n_w + q + C q
  for (int64_t k = 0; k < c.out.ini_count(5); ++k) {  // R2m
    EXPECT_GT(c.out.ini(5)[k], 0.0);
    EXPECT_LT(c.out.ini(5)[k], 1.0);
  }
  // Without a canonical component there is no measurement VIF.
  for (int64_t k = 0; k < c.out.ini_count(29); ++k) EXPECT_TRUE(std::isnan(c.out.ini(29)[k]));
  // Without shared series the series buffers stay as the caller left them.
  EXPECT_TRUE(testing::MlBuffers::untouched(c.out.etc(0), c.out.etc_count(0)));
}


std::string file_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

// The progress text and the report files by progress mode: what lands in
// Timer.txt, in the result files and on standard output.
TEST(MultilevelLibrary, ProgressTextAndReportFilesByMode) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velmora_ml_progress_" + std::to_string(::getpid()));
  struct Case {
    const char* name;
    double mode, nbt, itmax;
    const char* timer_has;  // nullptr: no Timer.txt
    bool console, csv, txt;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"no samples", 1, 0, 100, "Bootstrap sample #: (    0/    0)\nAverage elapsed time per bootstrap sample: nan minute(s)  nan second(s) \n", false, true, true},
      {"not converged", 1, 100, 1, "Bootstrap sample #: (  100/  100)\nAverage elapsed time per bootstrap sample:   0 minute(s) 0.00 second(s) \n", false, true, false},
      {"console", 2, 0, 100, nullptr, true, true, true},
      {"report only", 3, 0, 100, "Elapsed time for original sample: ", false, true, true},
      {"off", 0, 0, 100, nullptr, false, false, false},
      {"NaN mode", nan, 0, 100, nullptr, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    MlOptions o;
    o.progress_mode = k.mode;
    o.nbt = k.nbt;
    o.itmax = k.itmax;
    o.ceps = 1e-12;
    o.dirp = dir.string();
    o.model_name = "M01";
    std::string out;
    quiet_run(make_model(60, 6, 2, 2), o, &out);
    const fs::path timer = dir / "Timer.txt";
    if (k.timer_has == nullptr) {
      EXPECT_FALSE(fs::exists(timer));
    } else {
      const std::string text = file_text(timer);
      EXPECT_NE(text.find(k.timer_has), std::string::npos) << text;
      EXPECT_EQ(text.rfind("Elapsed time for original sample: ", 0), 0u) << text;
      EXPECT_NE(text.find("Estimated remaining time:     0 minute(s) 0.00 second(s) \n"), std::string::npos);
    }
    EXPECT_EQ(out.find("Elapsed time for original sample") != std::string::npos, k.console) << out;
    if (k.console) {
      EXPECT_NE(out.find("\nThe results from the original sample\n"), std::string::npos);
      EXPECT_NE(out.find("\nElapsed time for original sample: "), std::string::npos);
      EXPECT_NE(out.find("Bootstrap sample #: (    0/    0)\n"), std::string::npos);
    }
    EXPECT_EQ(fs::exists(dir / "Result_initial_M01.csv"), k.csv);
    EXPECT_EQ(fs::exists(dir / "Result_initial_M01.txt"), k.txt);
  }
  fs::remove_all(dir);
}

// The progress program's Stop, left in Interrupt.txt before the run: no
// sample is drawn; a "1" lets the run go to its end.
TEST(MultilevelLibrary, AStopBeforeTheRunDrawsNoSample) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velmora_ml_stop_" + std::to_string(::getpid()));
  for (const char* text : {"1", "0"}) {
    SCOPED_TRACE(text);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "Interrupt.txt") << text;
    MlOptions o;
    o.progress_mode = 1;
    o.nbt = 50;
    o.dirp = dir.string();
    std::string out;
    quiet_run(make_model(60, 6, 2, 2), o, &out);
    const bool stop = text[0] == '0';
    EXPECT_EQ(out.find("Stopped by the user after bootstrap sample 0.") != std::string::npos, stop) << out;
    EXPECT_EQ(out.find("Stopped by the user") != std::string::npos, stop) << out;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::multilevel
