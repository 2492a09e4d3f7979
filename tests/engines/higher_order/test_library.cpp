// Whole analyses through func/engine_higher_order.so, loaded by path and
// called through the interface header: buffer bounds over a table of models
// and options, agreement with engine_basic on a model without second-order
// components, the quality measures of the observed sample and the trace.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <numeric>
#include <set>
#include <string>

#include "../support/exported_symbols.h"
#include "../support/replicate_checks.h"
#include "../support/stop_file.h"
#include "report_fixture.h"
#include "../support/child_outputs.h"
#include "vorn_mg_ho2_library.h"
#include "../support/vorn_mg_library.h"

namespace velmora::higher_order {
namespace {

using testing::Ho2Call;
using testing::Ho2Model;
using testing::Ho2Options;
using testing::VornHo2Buffers;
using testing::make_ho2_model;
using testing::run_vorn_mg_ho2;
using testing::as_basic;
using engine_testing::ini_in_child;
using engine_testing::outputs_of;

static_assert(engine_testing::arity(static_cast<vorn_mg_ho2_fn>(nullptr)) == VORN_HO2_ARGUMENTS);

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

Ho2Call quiet_run(const Ho2Model& m, const Ho2Options& o, std::string* trace = nullptr) {
  ::testing::internal::CaptureStdout();
  Ho2Call c = run_vorn_mg_ho2(m, o);
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (trace != nullptr) *trace = out;
  return c;
}

// Data in five ordered categories, for nominal and ordinal indicators. A
// block of nominal indicators alone, in groups of 30 rows, can quantify its
// categories into an exact fit that leaves its weights undetermined: the
// nominal ones are every third indicator, one a component.
void categorise(Ho2Model& m, double vartype) {
  for (size_t j = 0; j < m.Vartype.size(); ++j) m.Vartype[j] = vartype == 1 && j % 3 != 0 ? 0 : vartype;
  for (double& z : m.Z) z = std::round(std::clamp(z, -2.0, 2.0)) + 3;
}

struct BoundsCase {
  const char* name;
  int groups, P1, P2;
  double vartype, moption;
  bool missing;           // missing cells in three columns
  bool canonical_first;   // Loadtype 0 on the first component
  bool canonical_second;  // L2 0
  bool shared;            // the last indicator also on the first component
  double nbt;
};

class Ho2Bounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(Ho2Bounds, NoBufferIsWrittenPastItsEndNorWhereNothingIsDue) {
  const BoundsCase k = GetParam();
  Ho2Model m = make_ho2_model(90, k.P1, k.P2, 3, k.groups);
  if (k.vartype != 0) categorise(m, k.vartype);
  if (k.missing)
    for (int at : {3, m.N + 10, 2 * m.N + 20}) m.Z[size_t(at)] = -9999;
  if (k.canonical_first) m.Loadtype[0] = 0;
  if (k.canonical_second) m.L2[0] = 0;
  if (k.shared) {
    m.w(m.J - 1, 0) = 99;
    m.c(0, m.J - 1) = 99;
  }
  Ho2Options o;
  o.nbt = k.nbt;
  o.moption = k.moption;
  Ho2Call c = quiet_run(m, o);
  EXPECT_EQ(c.result, 0);
  const std::vector<std::string> damaged = c.out.damaged();
  EXPECT_TRUE(damaged.empty()) << damaged.front();
  EXPECT_GE(c.out.ini(1)[0], 1);
  EXPECT_TRUE(std::isfinite(c.out.ini(5)[0]));
  // No shared series and no stored samples: those Etc buffers stay the caller's.
  for (int e : {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16})
    EXPECT_TRUE(VornHo2Buffers::untouched(c.out.etc(e), c.out.etc_count(e))) << e;
  // Without bootstrap samples the tables keep the set-up zeros; with them
  // the fit rows carry their standard errors.
  if (k.nbt == 0) {
    for (int e = 0; e < VORN_HO2_TABLE_OUTPUTS; ++e)
      EXPECT_TRUE(VornHo2Buffers::untouched(c.out.table(e), c.out.table_count(e))) << e;
  } else {
    EXPECT_GT(c.out.table(0)[1], 0);
    for (int e : {6, 8, 9})
      EXPECT_FALSE(VornHo2Buffers::untouched(c.out.etc(e), c.out.etc_count(e))) << e;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, Ho2Bounds,
    ::testing::Values(BoundsCase{"OneGroup", 1, 3, 1, 0, 0, false, false, false, false, 0},
                      BoundsCase{"ThreeGroups", 3, 3, 1, 0, 0, false, false, false, false, 20},
                      BoundsCase{"ListwiseDeletion", 1, 3, 1, 0, 1, true, false, false, false, 0},
                      BoundsCase{"MeanSubstitution", 3, 3, 1, 0, 2, true, false, false, false, 20},
                      BoundsCase{"Imputation", 1, 3, 1, 0, 3, true, false, false, false, 0},
                      BoundsCase{"ImputationThreeGroups", 3, 3, 1, 0, 3, true, false, false, false, 0},
                      BoundsCase{"Ordinal", 1, 3, 1, 2, 0, false, false, false, false, 20},
                      BoundsCase{"NominalThreeGroups", 3, 3, 1, 1, 0, false, false, false, false, 0},
                      BoundsCase{"OrdinalMeanSubstitution", 1, 3, 1, 2, 2, true, false, false, false, 0},
                      BoundsCase{"CanonicalComponents", 3, 3, 1, 0, 0, false, true, true, false, 20},
                      BoundsCase{"OneFirstOrderComponent", 1, 1, 1, 0, 0, false, false, false, false, 0},
                      BoundsCase{"SharedIndicator", 3, 3, 1, 0, 0, false, false, false, true, 0},
                      BoundsCase{"NoSecondOrder", 1, 3, 0, 0, 0, false, false, false, false, 20}),
    [](const ::testing::TestParamInfo<BoundsCase>& i) { return std::string(i.param.name); });

// ---- Agreement with engine_basic ----

template <class Buffers>
std::vector<std::vector<double>> ini_of(Buffers& b, int outputs) {
  std::vector<std::vector<double>> ini;
  ini.push_back({double(b.converged()[0])});
  for (int e = 1; e < outputs; ++e) ini.emplace_back(b.ini(e), b.ini(e) + b.ini_count(e));
  return ini;
}

void expect_same_ini(const Ho2Model& m, double ceps, double tolerance) {
  const auto ho2 = ini_in_child([&] {
    Ho2Options o;
    o.ceps = ceps;
    o.itmax = 300;
    ::testing::internal::CaptureStdout();
    Ho2Call c = run_vorn_mg_ho2(m, o);
    ::testing::internal::GetCapturedStdout();
    return ini_of(c.out, VORN_HO2_INI_OUTPUTS);
  });
  const auto mg = ini_in_child([&] {
    basic::testing::MgOptions o;
    o.ceps = ceps;
    o.itmax = 300;
    ::testing::internal::CaptureStdout();
    basic::testing::MgCall c = basic::testing::run_vorn_mg(as_basic(m), o);
    ::testing::internal::GetCapturedStdout();
    return ini_of(c.out, VORN_MG_INI_OUTPUTS);
  });
  ASSERT_EQ(ho2.size(), size_t(VORN_HO2_INI_OUTPUTS));
  ASSERT_EQ(mg.size(), size_t(VORN_MG_INI_OUTPUTS));
  EXPECT_EQ(ho2[0][0], 1.0);
  for (size_t e = 0; e < ho2.size(); ++e) {
    const size_t n = std::min(ho2[e].size(), mg[e].size());
    for (size_t k = 0; k < n; ++k) {
      const double a = ho2[e][k], b = mg[e][k];
      if (tolerance == 0) {
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "IniOutputs " << e << " " << k << ": " << a << " " << b;
      } else if (!(std::isnan(a) && std::isnan(b))) {
        // Iteration counts may differ by a pass: the estimates may not.
        if (e == 1) continue;
        ASSERT_NEAR(a, b, tolerance) << "IniOutputs " << e << " " << k;
      }
    }
  }
}

TEST(Ho2Library, WithoutSecondOrderComponentsEveryObservedResultEqualsEngineBasic) {
  expect_same_ini(make_ho2_model(90, 3, 0, 3, 3), 1e-5, 0);
}

TEST(Ho2Library, OneGroupWithoutSecondOrderComponentsAgreesWithEngineBasic) {
  expect_same_ini(make_ho2_model(90, 3, 0, 3, 1), 1e-12, 1e-8);
}

// ---- Bootstrap: shared samples and agreement with engine_basic ----

TEST(Ho2Library, StoredSamplesReusedGiveTheSameResultsAndDrawNothing) {
  for (double vartype : {0.0, 2.0}) {
    Ho2Model m = make_ho2_model(90, 3, 1, 3, 3);
    if (vartype != 0) categorise(m, vartype);
    const auto runs = ini_in_child([&] {
      Ho2Options store;
      store.nbt = 15;
      store.store = true;
      Ho2Call first = quiet_run(m, store);
      EXPECT_TRUE(first.out.damaged().empty());
      const basic::testing::MgStoredSamples samples = testing::stored_samples(first);
      Ho2Options reuse;
      reuse.reuse = &samples;
      Ho2Call second = quiet_run(m, reuse);
      EXPECT_TRUE(second.out.damaged().empty());
      Ho2Call third = quiet_run(m, store);
      auto o = outputs_of(first.out, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS);
      for (auto& v : outputs_of(second.out, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS))
        o.push_back(std::move(v));
      o.emplace_back(third.out.etc(10), third.out.etc(10) + third.out.etc_count(10));
      return o;
    });
    const auto twice = ini_in_child([&] {
      Ho2Options store;
      store.nbt = 15;
      store.store = true;
      quiet_run(m, store);
      Ho2Call again = quiet_run(m, store);
      return std::vector<std::vector<double>>{
          std::vector<double>(again.out.etc(10), again.out.etc(10) + again.out.etc_count(10))};
    });
    const size_t n = VORN_HO2_TABLE_OUTPUTS + VORN_HO2_ETC_OUTPUTS;
    ASSERT_EQ(runs.size(), 2 * n + 1);
    // Bit for bit: a sample whose fit ended in NaN gives NaN in both runs.
    // An ordinal store maps its out-of-bag rows through each sample's
    // quantification, from its draw; the reused arrays hold no categories.
    for (int e = 0; e < VORN_HO2_TABLE_OUTPUTS; ++e)
      if (vartype == 0 || e != api::table::prediction_errors)
        EXPECT_TRUE(same_bits(runs[e], runs[n + e])) << "Table " << e;
    for (int e = 6; e <= 9; ++e)
      EXPECT_TRUE(same_bits(runs[VORN_HO2_TABLE_OUTPUTS + e], runs[n + VORN_HO2_TABLE_OUTPUTS + e])) << "Etc " << e;
    // The reuse run took no random number: the next store run draws what
    // it draws without it.
    EXPECT_EQ(runs.back(), twice[0]) << vartype;
    EXPECT_NE(runs.back(), runs[VORN_HO2_TABLE_OUTPUTS + 10]);
  }
}

TEST(Ho2Library, StoredSamplesThatDoNotFitAreDrawnAfresh) {
  Ho2Model m = make_ho2_model(90, 3, 1, 3, 1);
  Ho2Options store;
  store.nbt = 12;  // a chain of fewer than 10 samples would read as store mode
  store.store = true;
  Ho2Call first = quiet_run(m, store);
  basic::testing::MgStoredSamples samples = testing::stored_samples(first);
  samples.boot_size[0] -= 1;  // a page of one row too few
  Ho2Options reuse;
  reuse.reuse = &samples;
  std::string out;
  Ho2Call second = quiet_run(m, reuse, &out);
  EXPECT_NE(out.find("drawing new samples"), std::string::npos);
  EXPECT_TRUE(second.out.damaged().empty());
  EXPECT_GT(second.out.table(0)[1], 0);
}

// ---- Observed-sample results ----

// Output e as a matrix of `rows` rows.
struct Out {
  const double* p;
  int64_t rows;
  double operator()(int64_t r, int64_t c) const { return p[c * rows + r]; }
};

TEST(Ho2Library, QualityMeasuresOfTwoGroups) {
  // eta1 canonical, eta2 and eta3 share x9, H over eta1..eta3, eta4 after H.
  Ho2Model m = make_ho2_model(120, 4, 1, 3, 2);
  m.Loadtype[0] = 0;
  m.w(8, 1) = 99;
  m.c(1, 8) = 99;
  for (double itmax : {100.0, 1.0}) {
    Ho2Options o;
    o.itmax = itmax;
    Ho2Call c = quiet_run(m, o);
    ASSERT_TRUE(c.out.damaged().empty());
    EXPECT_EQ(c.out.converged()[0], itmax > 1 ? 1 : 0);
    const int64_t C = 2, J = m.J, P1 = 4, NP = 5;
    const Out R2M{c.out.ini(5), C}, AVE{c.out.ini(6), C}, Alpha{c.out.ini(7), C}, rho{c.out.ini(8), C};
    const Out Dim{c.out.ini(9), C}, R2s{c.out.ini(11), C};
    for (int64_t g = 0; g < C; ++g) {
      // The canonical component: no reliability, no R2 of its indicators.
      EXPECT_TRUE(std::isnan(AVE(g, 0)) && std::isnan(Alpha(g, 0)) && std::isnan(rho(g, 0)));
      EXPECT_TRUE(std::isnan(Dim(g, 0)));
      for (int j = 0; j < 3; ++j) EXPECT_EQ(R2M(g, j), 0) << j;
      // Sharing an indicator: no AVE, alpha or rho, but a dimension.
      for (int p : {1, 2}) {
        EXPECT_TRUE(std::isnan(AVE(g, p)) && std::isnan(rho(g, p))) << p;
        EXPECT_GE(Dim(g, p), 1) << p;
      }
      EXPECT_GT(AVE(g, 3), 0);
      EXPECT_LT(AVE(g, 3), 1);
      EXPECT_GT(rho(g, 3), 0);
      // The second-order component has no incoming path, eta4 one.
      EXPECT_EQ(R2s(g, 4), 0);
      EXPECT_GT(R2s(g, 3), 0);
      // VIFs of the canonical component's indicators on every page.
      for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(c.out.ini(23)[g * J * P1 + j])) << j;
    }
    // HTMT over the first-order pairs, indicator-construct correlations over all.
    EXPECT_NE(c.out.ini(13)[0], 0);
    const Out corZr{c.out.ini(22), J * C};
    EXPECT_NE(corZr(0, NP - 1), 0);
    EXPECT_NE(c.out.ini(20)[0], 0);
  }
}

TEST(Ho2Library, ScoresComeBackInTheDataRowOrder) {
  // Alternating groups against the same rows given group by group.
  const Ho2Model alternating = make_ho2_model(60, 3, 1, 3, 2);
  Ho2Model sorted = alternating;
  std::vector<int> order;
  for (int g = 1; g <= 2; ++g)
    for (int n = 0; n < alternating.N; ++n)
      if (alternating.G[n] == g) order.push_back(n);
  for (int n = 0; n < alternating.N; ++n) {
    sorted.G[n] = alternating.G[order[n]];
    for (int j = 0; j < alternating.J; ++j)
      sorted.Z[size_t(j) * alternating.N + n] = alternating.Z[size_t(j) * alternating.N + order[n]];
  }
  Ho2Call a = quiet_run(alternating, {}), s = quiet_run(sorted, {});
  const int64_t N = alternating.N;
  for (int e : {15, 16, 17}) {
    const int64_t cols = a.out.ini_count(e) / N;
    for (int64_t n = 0; n < N; ++n)
      for (int64_t k = 0; k < cols; ++k)
        ASSERT_EQ(a.out.ini(e)[k * N + order[size_t(n)]], s.out.ini(e)[k * N + n]) << e << " " << n;
  }
  for (int e : {18, 19})
    for (int64_t k = 0; k < a.out.ini_count(e); ++k) EXPECT_EQ(a.out.ini(e)[k], s.out.ini(e)[k]);
}

// ---- Trace and exports ----

TEST(Ho2Library, StandardOutputEndsWithTheStageMarkersAndTheVifSizes) {
  std::string out;
  quiet_run(make_ho2_model(50, 2, 1, 3, 1), {}, &out);
  EXPECT_EQ(out.rfind("Fill variable start\nFill variable end\n", 0), 0u) << out;
  const std::string tail = "INI start\nTable start\nEtc start\nVIFm -> 6 2 1 \nVIFs -> 3 3 1 \n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  EXPECT_EQ(out.find("Start\n"), std::string::npos);
  EXPECT_EQ(out.find("FUNCNAME"), std::string::npos);
}

// An observed sample that stops at its iteration limit draws no sample; the
// tables, the second-order weights' included, still show its labels and
// estimates, with SE and bounds 0.
TEST(Ho2Library, NonConvergedObservedSampleKeepsItsEstimates) {
  const Ho2Model m = make_ho2_model(90, 3, 1, 3, 1);
  Ho2Options o;
  o.nbt = 10;
  o.itmax = 1;
  Ho2Call call = quiet_run(m, o);
  engine_testing::expect_observed_estimates_without_spread(call, 6, 8, VORN_HO2_TABLE_OUTPUTS);
}

// ---- The progress program's Stop ----

class Ho2StopTest : public basic::testing::WorkFolderTest {
 protected:
  Ho2StopTest() : basic::testing::WorkFolderTest("ho2_stop") {}
  Ho2Call run(const Ho2Model& m, double nbt, std::string* out) {
    Ho2Options o;
    o.nbt = nbt;
    o.dirp = timer_folder();
    return quiet_run(m, o, out);
  }
  // The samples whose first-order weights reached the replicates (EtcOutputs 6).
  static std::vector<bool> filled_samples(Ho2Call& c, int64_t est) {
    return engine_testing::filled_columns(c.out.etc(6), c.counts.J * c.counts.C, est);
  }
};

// "0" before the run: no sample is drawn; "1" (as Main leaves it) lets the
// run go to its end.
TEST_F(Ho2StopTest, AStopBeforeTheRunDrawsNoSampleAndARunningOneGoesOn) {
  const Ho2Model m = make_ho2_model(90, 3, 1, 3, 1);
  for (const char* text : {"1", "0"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(engine_testing::write_interrupt(timer_folder(), text));
    std::string out;
    Ho2Call c = run(m, 100, &out);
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
// series, none after it; with one group and with two.
TEST_F(Ho2StopTest, AStopDuringTheRunEndsItWithinASample) {
  for (int groups : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << groups << " group(s)");
    const Ho2Model m = make_ho2_model(90, 3, 1, 3, groups);
    ASSERT_TRUE(engine_testing::write_interrupt(timer_folder(), "1"));
    engine_testing::StopOnProgress user(timer_folder());
    ASSERT_TRUE(user.ready());
    std::string out;
    Ho2Call c = run(m, 65535, &out);
    user.finish();
    ASSERT_NO_FATAL_FAILURE(
        engine_testing::expect_stopped_within_a_sample(out, filled_samples(c, 65535), timer_folder()));
    EXPECT_TRUE(c.out.damaged().empty());
  }
}

TEST(Ho2Library, ExportsItsEntryPointAlone) {
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(testing::load_vorn_mg_ho2()), &info), 0);
  EXPECT_EQ(engine_testing::exported_symbols(info.dli_fname),
            (std::set<std::string>{VORN_MG_HO2_SYMBOL}));
}

TEST(Ho2Library, InputsThatDoNotFitAreNotEstimated) {
  Ho2Model m = make_ho2_model(40, 3, 1, 3, 1);
  m.hi_loc_scale[0] = 7;  // no such component
  std::string out;
  Ho2Call c = quiet_run(m, {}, &out);
  EXPECT_TRUE(c.out.damaged().empty());
  EXPECT_EQ(c.out.converged()[0], 0);
  EXPECT_NE(out.find("The model is not estimated."), std::string::npos);
  for (int e = 1; e < VORN_HO2_INI_OUTPUTS; ++e)
    EXPECT_TRUE(VornHo2Buffers::untouched(c.out.ini(e), c.out.ini_count(e))) << e;
}

}  // namespace
}  // namespace velmora::higher_order
