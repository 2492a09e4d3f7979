// Without penalties vorn_reg estimates engine_basic's model: with the grids
// {0} (ridge) and a tolerance scaled by the group size (its criterion sums
// per-group means where engine_basic's sums unit-length columns), both
// modules give the same tables. Each case runs in a fresh process, so that
// both engines draw their samples from a random stream at its start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../support/child_outputs.h"
#include "vorn_reg_library.h"

namespace velmora::regularized {
namespace {

using basic::testing::make_model;
using basic::testing::MgModel;

struct Case {
  int groups;
  double moption;
};

// Prints the first difference above 1e-9 and returns false; true when none.
bool agree(const char* what, const double* a, const double* b, int64_t n) {
  for (int64_t k = 0; k < n; ++k)
    if (!(std::fabs(a[k] - b[k]) <= 1e-9) && !(std::isnan(a[k]) && std::isnan(b[k]))) {
      std::fprintf(stderr, "%s element %lld: vorn_reg %.17g vorn_mg %.17g\n", what, (long long)k, a[k], b[k]);
      return false;
    }
  return true;
}

[[noreturn]] void compare_in_this_process(const Case& c) {
  MgModel m = make_model(80, 6, 2, c.groups, 21);
  if (c.moption > 0)
    for (int r : {3, 22, 41, 60}) m.Z[size_t(r % 6) * m.N + r] = -9999;
  testing::RegOptions o;
  o.nbt = 10;
  o.moption = c.moption;
  o.progress_mode = 0;
  o.ceps = 1e-7;
  basic::testing::MgOptions mg = o;
  o.ceps = mg.ceps * (m.N / c.groups);
  ::testing::internal::CaptureStdout();
  testing::RegCall reg = testing::run_vorn_reg(m, o);
  basic::testing::MgCall base = basic::testing::run_vorn_mg(m, mg);
  ::testing::internal::GetCapturedStdout();
  bool ok = *reg.out.converged() == 1 && *base.out.converged() == 1;
  // Fit rows, HTMT, W, C, B and CORF tables; OPE is defined differently.
  for (int e : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11})
    ok = ok && reg.out.table_count(e) == base.out.table_count(e) &&
         agree(("TableOutputs " + std::to_string(e)).c_str(), reg.out.table(e), base.out.table(e),
               reg.out.table_count(e));
  for (int e : {6, 7, 8})
    ok = ok && reg.out.etc_count(e) == base.out.etc_count(e) &&
         agree(("EtcOutputs " + std::to_string(e)).c_str(), reg.out.etc(e), base.out.etc(e),
               reg.out.etc_count(e));
  // The observed sample's R2, AVE, loadings' quality rows and HTMT ratios.
  for (int e : {5, 6, 7, 8, 13})
    ok = ok && agree(("IniOutputs " + std::to_string(e)).c_str(), reg.out.ini(e), base.out.ini(e),
                     reg.out.ini_count(e));
  std::exit(ok ? 0 : 1);
}

class RegCrossEngine : public ::testing::TestWithParam<Case> {};

TEST_P(RegCrossEngine, AgreesWithEngineBasicWithoutPenalties) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(compare_in_this_process(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, RegCrossEngine,
                         ::testing::Values(Case{1, 0}, Case{2, 0}, Case{1, 2}, Case{2, 2}),
                         [](const auto& info) {
                           return std::to_string(info.param.groups) + "_groups_moption_" +
                                  std::to_string(int(info.param.moption));
                         });

// A worker keeps the draw's records from sample to sample and clears the
// cells outside the group blocks only where the out-of-bag layout moved:
// whatever the penalized fit left in those records between two draws would
// show in the stored samples. Two workers of twenty samples each, so that
// every worker meets many layouts; engine_basic's are the reference.
TEST(RegStoredSamples, ThreeGroupSamplesEqualEngineBasicsOnFewWorkers) {
  ::setenv("VELMORA_ENGINE_THREADS", "2", 1);
  const MgModel m = make_model(90, 6, 2, 3, 21);
  // Drawn, drawn data scale, out-of-bag, their counts, drawn and
  // out-of-bag z-scores: EtcOutputs 9 to 15 of both engines.
  auto samples = [](auto& out) {
    std::vector<std::vector<double>> v;
    for (int e = 9; e <= 15; ++e) v.emplace_back(out.etc(e), out.etc(e) + out.etc_count(e));
    return v;
  };
  const auto reg = engine_testing::ini_in_child([&] {
    testing::RegOptions o;
    o.nbt = 40;
    o.store = true;
    o.progress_mode = 0;
    ::testing::internal::CaptureStdout();
    testing::RegCall c = testing::run_vorn_reg(m, o);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(c.out.damaged().empty());
    return samples(c.out);
  });
  const auto mg = engine_testing::ini_in_child([&] {
    basic::testing::MgOptions o;
    o.nbt = 40;
    o.store = true;
    o.progress_mode = 0;
    ::testing::internal::CaptureStdout();
    basic::testing::MgCall c = basic::testing::run_vorn_mg(m, o);
    ::testing::internal::GetCapturedStdout();
    return samples(c.out);
  });
  ::unsetenv("VELMORA_ENGINE_THREADS");
  ASSERT_EQ(reg.size(), 7u);
  ASSERT_EQ(mg.size(), 7u);
  for (size_t k = 0; k < 7; ++k) {
    ASSERT_EQ(reg[k].size(), mg[k].size()) << "EtcOutputs " << 9 + k;
    for (size_t e = 0; e < reg[k].size(); ++e)
      ASSERT_EQ(std::memcmp(&reg[k][e], &mg[k][e], sizeof(double)), 0)
          << "EtcOutputs " << 9 + k << " cell " << e << ": " << reg[k][e] << " " << mg[k][e];
  }
}

}  // namespace
}  // namespace velmora::regularized
