// Without product terms vorn_lint estimates engine_basic's model: both ALS
// reach the same fixed point from different update orders, so at a tight
// tolerance the two modules give the same tables. Each case runs in a fresh
// process, so that both engines draw their samples from a random stream at
// its start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorn_lint_library.h"

namespace velmora::interaction {
namespace {

using basic::testing::make_model;
using basic::testing::MgModel;

// Prints the first difference above 1e-6 and returns false; true when none.
bool agree(const std::string& what, const double* a, const double* b, int64_t n) {
  for (int64_t k = 0; k < n; ++k)
    if (!(std::fabs(a[k] - b[k]) <= 1e-6) && !(std::isnan(a[k]) && std::isnan(b[k]))) {
      std::fprintf(stderr, "%s element %lld: vorn_lint %.17g vorn_mg %.17g\n", what.c_str(), (long long)k,
                   a[k], b[k]);
      return false;
    }
  return true;
}

[[noreturn]] void compare_in_this_process(int P) {
  const testing::LintModel lm{make_model(90, 3 * P, P, 1, 21), {}};
  testing::LintOptions o;
  o.nbt = 10;
  o.progress_mode = 0;
  o.ceps = 1e-12;
  o.itmax = 1000;
  const basic::testing::MgOptions mg = o;
  ::testing::internal::CaptureStdout();
  testing::LintCall lint = testing::run_vorn_lint(lm, o);
  basic::testing::MgCall base = basic::testing::run_vorn_mg(lm.m, mg);
  ::testing::internal::GetCapturedStdout();
  bool ok = *lint.out.converged() == 1 && *base.out.converged() == 1;
  // The six fit rows, HTMT, W, C and B tables; OPE is defined differently.
  for (int e : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10})
    ok = ok && lint.out.table_count(e) == base.out.table_count(e) &&
         agree("TableOutputs " + std::to_string(e), lint.out.table(e), base.out.table(e),
               lint.out.table_count(e));
  for (int e : {6, 7, 8})
    ok = ok && lint.out.etc_count(e) == base.out.etc_count(e) &&
         agree("EtcOutputs " + std::to_string(e), lint.out.etc(e), base.out.etc(e), lint.out.etc_count(e));
  // The observed sample's R2, AVE, reliabilities and HTMT ratios.
  for (int e : {5, 6, 7, 8, 13})
    ok = ok && lint.out.ini_count(e) == base.out.ini_count(e) &&
         agree("IniOutputs " + std::to_string(e), lint.out.ini(e), base.out.ini(e), lint.out.ini_count(e));
  std::exit(ok ? 0 : 1);
}

class LintCrossEngine : public ::testing::TestWithParam<int> {};

TEST_P(LintCrossEngine, AgreesWithEngineBasicWithoutTerms) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(compare_in_this_process(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Components, LintCrossEngine, ::testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "_components"; });

}  // namespace
}  // namespace velmora::interaction
