// The observed sample's GFI, SRMR and residual correlations, taken from the
// estimation's Z_g'Z_g and their products with the first-order weights where
// continuous data let them, and the quality measures' correlations taken
// from the same products, agree with those summed over the rows: with and
// without a second-order component, one group and several, also where the
// indicators are all but explained (their residuals are left to the rows) and
// where every component has one indicator (a zero residual).
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "ho2_observed.h"
#include "ho2_run_fixture.h"
#include "mg_fit.h"

namespace velmora::higher_order {
namespace {

using testing::fill_inputs;
using testing::Ho2Model;
using testing::Ho2SetUp;
using testing::make_ho2_model;

void expect_close(double got, double want, const char* name, const char* what, int64_t k = -1) {
  if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << name << " " << what << " " << k;
  else EXPECT_NEAR(got, want, 1e-13) << name << " " << what << " " << k;
}

// The second and third indicators the first one, but for noise of 1e-5.
void nearly_one_indicator(Ho2Model& m) {
  std::mt19937 gen(5);
  std::normal_distribution<double> normal;
  for (int j = 1; j <= 2; ++j)
    for (int n = 0; n < m.N; ++n) m.Z[size_t(j) * m.N + n] = m.Z[size_t(n)] + 1e-5 * normal(gen);
}

TEST(Ho2ObservedFit, FromTheProductsAsFromTheRows) {
  const struct {
    const char* name;
    int N, P1, P2, per, groups;
    bool nearly_explained;
  } cases[] = {
      {"second order, one group", 200, 4, 1, 3, 1, false},
      {"first order only, one group", 200, 3, 0, 3, 1, false},
      {"second order, three groups", 240, 4, 1, 3, 3, false},
      {"indicators their component all but explains", 200, 4, 1, 3, 1, true},
      {"components of one indicator, two groups", 200, 4, 1, 1, 2, false},
  };
  for (const auto& c : cases) {
    Ho2SetUp s;
    Ho2Model model = make_ho2_model(c.N, c.P1, c.P2, c.per, c.groups);
    if (c.nearly_explained) nearly_one_indicator(model);
    fill_inputs(model, s.in);
    s.in.nbt = 0;
    s.go();
    ::testing::internal::CaptureStdout();
    ho2_observed_sample(s.in, s.rec, s.run);
    ::testing::internal::GetCapturedStdout();
    const Ho2Run& run = s.run;
    basic::MgFitScratch own;
    runtime::ArrayHolder<double> corr;
    double GFI = 0, SRMR = 0;
    basic::mg_fit_gfi_srmr(run.est_data, run.W1, run.scratch.A1, run.J, run.P1, run.C, run.row_ranges->data,
                           run.row_ranges->size, &GFI, &SRMR, corr, own);
    expect_close(run.GFI, GFI, c.name, "GFI");
    expect_close(run.SRMR, SRMR, c.name, "SRMR");
    ASSERT_EQ(runtime::element_count(run.residual_corr.get()), runtime::element_count(corr.get())) << c.name;
    for (int64_t k = 0; k < runtime::element_count(corr.get()); ++k)
      expect_close(run.residual_corr->data[k], corr->data[k], c.name, "residual correlation", k);
    // Each group's indicator correlations (below the diagonal) and their
    // correlations with the scores, over the group's rows.
    const basic::MgIniRecord& ini = *s.rec.mg.ini;
    const int32_t J = run.J, NP = run.NP;
    for (int32_t g = 1; g <= run.C; ++g) {
      const int32_t r1 = int32_t(elem(run.row_ranges.get(), g, 1)), r2 = int32_t(elem(run.row_ranges.get(), g, 2));
      const int32_t ng = r2 - r1 + 1, j0 = (g - 1) * J, p0 = (g - 1) * NP;
      runtime::ArrayHolder<double> X, Zg, Fg, R, ZF;
      runtime::resize_2d(X.get(), ng, J);
      runtime::resize_2d(Zg.get(), ng, J);
      runtime::resize_2d(Fg.get(), ng, NP);
      for (int32_t r = 1; r <= ng; ++r) {
        for (int32_t j = 1; j <= J; ++j) {
          elem(X.get(), r, j) = elem(run.grouped_data.get(), r1 + r - 1, j);
          elem(Zg.get(), r, j) = elem(run.est_data.get(), r1 + r - 1, j0 + j);
        }
        for (int32_t p = 1; p <= NP; ++p) elem(Fg.get(), r, p) = elem(run.F.get(), r1 + r - 1, p0 + p);
      }
      runtime::column_correlations(X, R);
      runtime::matmul_tn(Zg, Fg, ZF);
      for (int32_t i = 1; i <= J; ++i) {
        for (int32_t j = 1; j < i; ++j)
          expect_close(elem(ini.corr_corres, j0 + i, j), elem(R.get(), i, j), c.name, "correlation", i);
        for (int32_t p = 1; p <= NP; ++p)
          expect_close(elem(ini.corZr, j0 + i, p), elem(ZF.get(), i, p), c.name, "indicator-score correlation", i);
      }
    }
  }
}

}  // namespace
}  // namespace velmora::higher_order
