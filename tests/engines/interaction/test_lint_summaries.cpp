// The bootstrap summaries of an interaction run: the HTMT ratios of its
// three component pairs take their bounds from sorted rows 3 and 97 of 100.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "lint_driver_fixture.h"
#include "mg_summaries.h"

namespace {

using namespace velmora::testing;

std::vector<double> column(const DynArrayF64* a, int64_t c) {
  const int64_t n = rows(a);
  return std::vector<double>(a->data + c * n, a->data + (c + 1) * n);
}

TEST(LintSummaries, HtmtOfThreeComponentsTakesRowsThreeAndNinetySeven) {
  LintRun r(LintModel{}, 100);
  r.go();
  ASSERT_TRUE(r.rec.ini.converged);
  velmora::basic::MgRecords view = r.rec.view();
  velmora::basic::mg_bootstrap_summaries(r.run, &view);
  const DynArrayF64* t = r.rec.table.HTMT;
  ASSERT_EQ(rows(t), 3);
  ASSERT_EQ(rows(r.run.HTMT_replicates.get()), 100);
  for (int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    std::vector<double> v = column(r.run.HTMT_replicates.get(), k - 1);
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / 100;
    double ss = 0;
    for (double x : v) ss += (x - mean) * (x - mean);
    EXPECT_NEAR(elem(t, k, 4), std::sqrt(ss / 99), 1e-12);
    std::sort(v.begin(), v.end());
    ASSERT_LT(v.front(), v.back());  // the samples differ
    EXPECT_EQ(elem(t, k, 3), elem(r.rec.ini.HTMT, k, 3));
    EXPECT_EQ(elem(t, k, 5), v[2]);
    EXPECT_EQ(elem(t, k, 6), v[96]);
  }
}

}  // namespace
