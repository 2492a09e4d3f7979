// IniOutputs 0 of every engine: the observed sample's flag, then one flag
// per bootstrap sample, inside a buffer of 1 + EST integers whose canary
// no engine touches; the outside engine's stays one integer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <velmora/api/ravod.h>

#include "report_fixture.h"
#include "../support/child_outputs.h"
#include "../support/quiet_run.h"
#include "../higher_order/vorn_mg_ho2_library.h"
#include "../interaction/vorn_lint_library.h"
#include "../multilevel/vorn_multilevel_library.h"
#include "../regularized/vorn_reg_library.h"

namespace velmora::engine_testing {
namespace {

using basic::testing::make_model;

// What a run leaves in IniOutputs 0.
struct Flags {
  std::vector<std::string> damaged;
  int32_t observed = -1;
  std::vector<int32_t> samples;
};

template <class Call>
Flags flags_of(Call& c) {
  return {c.out.damaged(), c.out.converged()[0], c.out.sample_flags()};
}

// How a run is asked for: samples, iteration limit, tolerance.
struct Ask {
  double nbt = 0, itmax = 100, ceps = 1e-5;
};

// One call of `run` on model m, its progress text in dir.
template <class Options, class Model, class Run>
Flags call(Run run, const Model& m, const Ask& ask, const std::string& dir) {
  Options o;
  o.nbt = ask.nbt;
  o.itmax = ask.itmax;
  o.ceps = ask.ceps;
  o.progress_mode = 1;
  o.dirp = dir;
  auto c = run(m, o);
  return flags_of(c);
}

using Engine = std::function<Flags(const Ask&, const std::string&)>;

Flags basic_run(const Ask& a, const std::string& dir) {
  return call<basic::testing::MgOptions>(basic::testing::run_vorn_mg, make_model(60, 6, 2, 2), a, dir);
}
Flags higher_order_run(const Ask& a, const std::string& dir) {
  return call<higher_order::testing::Ho2Options>(higher_order::testing::run_vorn_mg_ho2,
                                                 higher_order::testing::make_ho2_model(80, 3, 1, 3, 1), a, dir);
}
Flags regularized_run(const Ask& a, const std::string& dir) {
  return call<regularized::testing::RegOptions>(regularized::testing::run_vorn_reg, make_model(60, 6, 2, 1), a, dir);
}
Flags interaction_run(const Ask& a, const std::string& dir) {
  const interaction::testing::LintModel lm{make_model(60, 6, 3, 1), {{1, 2}}};
  return call<interaction::testing::LintOptions>(interaction::testing::run_vorn_lint, lm, a, dir);
}
Flags multilevel_run(const Ask& a, const std::string& dir) {
  return call<multilevel::testing::MlOptions>(multilevel::testing::run_vorn_multilevel, make_model(90, 6, 2, 3), a,
                                              dir);
}

// Every engine, with an iteration limit its observed sample meets at a
// tolerance of 1e-12 while some of its 30 samples do not.
struct EngineCase {
  const char* name;
  Engine run;
  double limit;
};
const EngineCase kEngines[] = {{"basic", basic_run, 12},           {"2nd-order", higher_order_run, 15},
                               {"regularized", regularized_run, 10}, {"interaction", interaction_run, 40},
                               {"multilevel", multilevel_run, 15}};

class ConvergenceFlags : public basic::testing::WorkFolderTest {
 protected:
  ConvergenceFlags() : basic::testing::WorkFolderTest("convergence_flags") {}
};

TEST_F(ConvergenceFlags, OnePerSampleInsideTheBufferOfEveryEngine) {
  for (const EngineCase& e : kEngines) {
    SCOPED_TRACE(e.name);
    // Without samples the one element behind the flag is 0.
    const Flags none = quiet([&] { return e.run({0}, timer_folder()); });
    EXPECT_TRUE(none.damaged.empty()) << none.damaged.front();
    EXPECT_EQ(none.observed, 1);
    EXPECT_EQ(none.samples, std::vector<int32_t>{0});
    // Samples that settle well within the limit are flagged 1, each, and
    // the closing progress text says nothing of them.
    const Flags some = quiet([&] { return e.run({12}, timer_folder()); });
    EXPECT_TRUE(some.damaged.empty()) << some.damaged.front();
    EXPECT_EQ(some.observed, 1);
    EXPECT_EQ(some.samples, std::vector<int32_t>(12, 1));
    EXPECT_EQ(timer_file("Timer.txt").find("did not converge"), std::string::npos);
  }
}

// Each run in a fresh process, so that its samples are the engine's first.
TEST_F(ConvergenceFlags, SamplesStoppedAtTheLimitAreFlaggedAndCountedByEveryEngine) {
  for (const EngineCase& e : kEngines) {
    SCOPED_TRACE(e.name);
    const std::vector<std::vector<double>> back = ini_in_child([&] {
      const Flags f = quiet([&] { return e.run({30, e.limit, 1e-12}, timer_folder()); });
      std::vector<double> v{double(f.observed), double(f.damaged.size())};
      v.insert(v.end(), f.samples.begin(), f.samples.end());
      return std::vector<std::vector<double>>{v};
    });
    ASSERT_EQ(back.size(), 1u);
    const std::vector<double>& v = back[0];
    ASSERT_EQ(v.size(), 32u);
    EXPECT_EQ(v[0], 1);  // the observed sample converged
    EXPECT_EQ(v[1], 0);  // no canary touched
    int failed = 0;
    for (size_t b = 2; b < v.size(); ++b) failed += v[b] == 0;
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, 30);
    char note[200];
    std::snprintf(note, sizeof note,
                  "%d of 30 bootstrap samples did not converge within %.0f iterations; the standard errors "
                  "and intervals use the other %d.\n",
                  failed, e.limit, 30 - failed);
    const std::string timer = timer_file("Timer.txt");
    EXPECT_EQ(timer.substr(timer.size() - std::min(timer.size(), std::strlen(note))), note) << timer;
  }
}

TEST(ConvergenceFlagShapes, OnePlusTheSamplesAsTheBuffersSeeThem) {
  for (int64_t nbt : {0, 1, 250}) {
    const auto fill = [&](auto& k) {
      k.N = 50; k.J0 = 6; k.J = 6; k.P = 2; k.nbt = nbt;
      return k;
    };
    const int64_t est = nbt > 0 ? nbt : 1;
    api::VornMgCounts basic;
    api::VornMultilevelCounts multilevel;
    api::RavodMgCounts outside;
    EXPECT_EQ(api::vorn_mg_ini_shape(fill(basic), 0), api::shape1(1 + est)) << nbt;
    EXPECT_EQ(api::vorn_multilevel_ini_shape(fill(multilevel), 0), api::shape1(1 + est)) << nbt;
    // The outside engine writes its own flag alone.
    EXPECT_EQ(api::ravod_mg_ini_shape(fill(outside), 0), api::shape1(1)) << nbt;
  }
}

}  // namespace
}  // namespace velmora::engine_testing
