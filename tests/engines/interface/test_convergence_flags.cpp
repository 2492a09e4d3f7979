// IniOutputs 0 of every engine: the observed sample's flag, then one flag
// per bootstrap sample, inside a buffer of 1 + EST integers whose canary
// no engine touches; the outside engine's stays one integer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <velmora/api/ravod.h>

#include "report_fixture.h"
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

template <class Run>
Flags quiet(Run run) {
  ::testing::internal::CaptureStdout();
  Flags f = run();
  ::testing::internal::GetCapturedStdout();
  return f;
}

// One call of `run` on model m with nbt samples.
template <class Options, class Model, class Run>
Flags call(Run run, const Model& m, double nbt, const std::string& dir) {
  Options o;
  o.nbt = nbt;
  o.dirp = dir;
  auto c = run(m, o);
  return flags_of(c);
}

using Engine = std::function<Flags(double, const std::string&)>;

Flags basic_run(double nbt, const std::string& dir) {
  return call<basic::testing::MgOptions>(basic::testing::run_vorn_mg, make_model(60, 6, 2, 2), nbt, dir);
}
Flags higher_order_run(double nbt, const std::string& dir) {
  return call<higher_order::testing::Ho2Options>(higher_order::testing::run_vorn_mg_ho2,
                                                 higher_order::testing::make_ho2_model(80, 3, 1, 3, 1), nbt, dir);
}
Flags regularized_run(double nbt, const std::string& dir) {
  return call<regularized::testing::RegOptions>(regularized::testing::run_vorn_reg, make_model(60, 6, 2, 1), nbt,
                                                dir);
}
Flags interaction_run(double nbt, const std::string& dir) {
  const interaction::testing::LintModel lm{make_model(60, 6, 3, 1), {{1, 2}}};
  return call<interaction::testing::LintOptions>(interaction::testing::run_vorn_lint, lm, nbt, dir);
}
Flags multilevel_run(double nbt, const std::string& dir) {
  return call<multilevel::testing::MlOptions>(multilevel::testing::run_vorn_multilevel, make_model(90, 6, 2, 3),
                                              nbt, dir);
}

class ConvergenceFlags : public basic::testing::WorkFolderTest {
 protected:
  ConvergenceFlags() : basic::testing::WorkFolderTest("convergence_flags") {}
};

TEST_F(ConvergenceFlags, OnePerSampleInsideTheBufferOfEveryEngine) {
  const std::pair<const char*, Engine> engines[] = {
      {"basic", basic_run},           {"2nd-order", higher_order_run}, {"regularized", regularized_run},
      {"interaction", interaction_run}, {"multilevel", multilevel_run}};
  for (const auto& [name, run] : engines) {
    SCOPED_TRACE(name);
    // Without samples the one element behind the flag is 0.
    const Flags none = quiet([&] { return run(0, timer_folder()); });
    EXPECT_TRUE(none.damaged.empty()) << none.damaged.front();
    EXPECT_EQ(none.observed, 1);
    EXPECT_EQ(none.samples, std::vector<int32_t>{0});
    // Samples that settle well within the limit are flagged 1, each.
    const Flags some = quiet([&] { return run(12, timer_folder()); });
    EXPECT_TRUE(some.damaged.empty()) << some.damaged.front();
    EXPECT_EQ(some.observed, 1);
    EXPECT_EQ(some.samples, std::vector<int32_t>(12, 1));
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
