// The observed sample's GFI, SRMR and residual correlations, which read the
// first-order columns of the run's scores where one group of continuous
// data lets them, are those a fit that forms its own scores gives, bit for
// bit: with and without a second-order component, one group and several.
#include <cstring>

#include <gtest/gtest.h>

#include "ho2_observed.h"
#include "ho2_run_fixture.h"
#include "mg_fit.h"

namespace velmora::higher_order {
namespace {

using testing::fill_inputs;
using testing::Ho2SetUp;
using testing::make_ho2_model;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Ho2ObservedFit, ScoresReadInPlaceGiveTheFitsOwnBits) {
  const struct {
    const char* name;
    int N, P1, P2, per, groups;
  } cases[] = {
      {"second order, one group", 200, 4, 1, 3, 1},
      {"first order only, one group", 200, 3, 0, 3, 1},
      {"second order, three groups", 240, 4, 1, 3, 3},
  };
  for (const auto& c : cases) {
    Ho2SetUp s;
    fill_inputs(make_ho2_model(c.N, c.P1, c.P2, c.per, c.groups), s.in);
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
    EXPECT_TRUE(same_bits(run.GFI, GFI)) << c.name << ": " << run.GFI << " against " << GFI;
    EXPECT_TRUE(same_bits(run.SRMR, SRMR)) << c.name << ": " << run.SRMR << " against " << SRMR;
    ASSERT_EQ(runtime::element_count(run.residual_corr.get()), runtime::element_count(corr.get())) << c.name;
    for (int64_t k = 0; k < runtime::element_count(corr.get()); ++k)
      EXPECT_TRUE(same_bits(run.residual_corr->data[k], corr->data[k])) << c.name << " residual correlation " << k;
  }
}

}  // namespace
}  // namespace velmora::higher_order
