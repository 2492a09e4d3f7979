// A loop that diverges ends as not converged. When the first-order scores of
// a second-order component's members become collinear, the normal equations
// of its weights are singular and their left division gives infinities and
// NaN, as the left division does by design; the criterion turns NaN and the
// stop rule ends the loop there, not converged. A bootstrap sample that ends
// so keeps its NaN statistics, and its run shows them in the standard error
// and the tail bound of every table it reaches instead of hiding them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <velmora/runtime/run/stop_rule.h>

#include "ho2_als_fixture.h"
#include "vorn_mg_ho2_library.h"

namespace velmora::testing {
namespace {

// Members 0 and 1 measured by one and the same column: their scores agree
// from the first pass on.
Ho2Model twin_members() {
  Ho2Options o = ho2_defaults();
  o.base.J = 3;
  o.base.P = 3;
  o.base.group_rows = {80};
  o.base.paths = false;
  o.members = {{0, 1}};
  Ho2Model m;
  make_ho2_model(o, m);
  for (int32_t i = 0; i < m.base.N; ++i)
    cell(m.base.raw, i, 1) = cell(m.base.raw, i, 0);
  standardise_blocks(m.base, m.base.raw, m.base.Z);
  return m;
}

TEST(Ho2Divergence, SingularSecondOrderStepEndsTheLoopNotConverged) {
  const Ho2Model m = twin_members();
  const double itmax = 100, ceps = 1e-8;
  Ho2Start s(m);
  Ho2Fit fit;
  ho2_call(Routine::multigroup, m, s, itmax, ceps, fit);
  EXPECT_TRUE(std::isnan(fit.f));
  EXPECT_TRUE(std::isnan(fit.improvement));
  // Ended by the NaN, long before the limit, and not converged.
  EXPECT_LT(fit.it, itmax);
  EXPECT_FALSE(runtime::iteration_converged(fit.it, itmax, fit.improvement, ceps));
}

// Three groups of 30 rows in five ordered categories, three indicators per
// component: on some draws the quantified members of the second-order
// component grow collinear within a group and the fit diverges as above.
// Such a sample is flagged as not converged and left out of the summaries:
// its NaN FIT no longer turns the standard error and the bound into NaN.
TEST(Ho2Divergence, ADivergedBootstrapSampleIsFlaggedAndLeftOutOfTheStandardErrors) {
  namespace ht = velmora::higher_order::testing;
  ht::Ho2Model model = ht::make_ho2_model(90, 3, 1, 3, 3);
  for (double& v : model.Vartype) v = 2;
  for (double& z : model.Z) z = std::round(std::clamp(z, -2.0, 2.0)) + 3;
  ht::Ho2Options o;
  o.nbt = 10;
  ::testing::internal::CaptureStdout();
  ht::Ho2Call call = ht::run_vorn_mg_ho2(model, o);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(call.out.damaged().empty());
  ASSERT_EQ(call.out.converged()[0], 1);  // the observed sample converged
  const std::vector<int32_t> flags = call.out.sample_flags();
  ASSERT_EQ(flags.size(), 10u);
  EXPECT_GT(std::count(flags.begin(), flags.end(), 0), 0) << "the diverged sample is flagged";
  EXPECT_GT(std::count(flags.begin(), flags.end(), 1), 1);
  // TableOutputs 0: the fit rows [estimate, SE, lower, upper], FIT first.
  const double* fit = call.out.table(0);
  const int64_t rows = call.out.table_count(0) / 4;
  for (int64_t k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(fit[k * rows])) << "column " << k;
  EXPECT_GT(fit[rows], 0);
}

}  // namespace
}  // namespace velmora::testing
