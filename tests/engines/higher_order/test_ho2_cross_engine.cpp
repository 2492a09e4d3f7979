// Agreement with engine_basic over the bootstrap of a model without
// second-order components. Every run is made in a child process while this
// process never calls an engine, so each child starts both engines' random
// streams afresh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../support/child_outputs.h"
#include "vorn_mg_ho2_library.h"

namespace velmora::higher_order {
namespace {

using testing::as_basic;
using testing::Ho2Call;
using testing::Ho2Model;
using testing::Ho2Options;
using engine_testing::ini_in_child;
using testing::make_ho2_model;
using engine_testing::outputs_of;

Ho2Call quiet_run(const Ho2Model& m, const Ho2Options& o) {
  ::testing::internal::CaptureStdout();
  Ho2Call c = testing::run_vorn_mg_ho2(m, o);
  ::testing::internal::GetCapturedStdout();
  return c;
}

void expect_same_bootstrap(int groups, double ceps, double tolerance) {
  const Ho2Model m = make_ho2_model(90, 3, 0, 3, groups);
  const auto ho2 = ini_in_child([&] {
    Ho2Options o;
    o.ceps = ceps;
    o.itmax = 300;
    o.nbt = 20;
    o.store = true;
    Ho2Call c = quiet_run(m, o);
    EXPECT_TRUE(c.out.damaged().empty());
    return outputs_of(c.out, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS);
  });
  const auto mg = ini_in_child([&] {
    basic::testing::MgOptions o;
    o.ceps = ceps;
    o.itmax = 300;
    o.nbt = 20;
    o.store = true;
    ::testing::internal::CaptureStdout();
    basic::testing::MgCall c = basic::testing::run_vorn_mg(as_basic(m), o);
    ::testing::internal::GetCapturedStdout();
    return outputs_of(c.out, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS);
  });
  const int T = VORN_HO2_TABLE_OUTPUTS, TM = VORN_MG_TABLE_OUTPUTS;
  // [ho2 output, vorn_mg output]: Tables 0-5 and 7-11, the FIT series,
  // MatW, MatC, MatB and the stored samples.
  std::vector<std::pair<int, int>> pairs;
  for (int k = 0; k < 7; ++k) pairs.push_back({T + 10 + k, TM + 9 + k});
  for (int e : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}) pairs.push_back({e, e});
  for (int e : {0, 1, 2}) pairs.push_back({T + e, TM + e});
  pairs.push_back({T + 6, TM + 6});
  pairs.push_back({T + 8, TM + 7});
  pairs.push_back({T + 9, TM + 8});
  for (const auto& [a, b] : pairs) {
    ASSERT_EQ(ho2[size_t(a)].size(), mg[size_t(b)].size()) << a;
    for (size_t k = 0; k < ho2[size_t(a)].size(); ++k) {
      const double x = ho2[size_t(a)][k], y = mg[size_t(b)][k];
      if (tolerance == 0)
        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "output " << a << " " << k << ": " << x << " " << y;
      else if (!(std::isnan(x) && std::isnan(y)))
        ASSERT_NEAR(x, y, tolerance) << "output " << a << " " << k;
    }
  }
}

TEST(Ho2Library, WithoutSecondOrderComponentsTheBootstrapEqualsEngineBasic) {
  expect_same_bootstrap(3, 1e-5, 0);
}

TEST(Ho2Library, OneGroupWithoutSecondOrderComponentsBootstrapsAsEngineBasic) {
  expect_same_bootstrap(1, 1e-12, 1e-8);
}

}  // namespace
}  // namespace velmora::higher_order
