// Run set-up rules: options that depend on one another, paths, deletion of
// incomplete rows and the parameter count.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mg_setup_run.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

void set_matrix(DynArrayF64* a, int32_t m, int32_t n, std::vector<double> v) {
  resize_2d(a, m, n);
  for (size_t k = 0; k < v.size(); ++k) a->data[k] = v[k];
}

void set_text(DynArrayChar* t, const std::string& s) {
  resize_2d(t, s.empty() ? 1 : 1, int64_t(s.size()));
  for (size_t k = 0; k < s.size(); ++k) t->data[k] = s[k];
}

struct ModeCase {
  double k, nbt, moption;
  bool store, reuse, share;
  double count;
};

TEST(BootstrapMode, FromTheThirdSizeEntry) {
  const ModeCase cases[] = {
      {0, 100, 0, false, false, false, 100},  {1, 100, 0, true, false, true, 100},
      {9, 100, 0, true, false, true, 100},    {5, 100, 0, true, false, true, 100},
      {10, 100, 0, false, true, true, 10},    {150, 100, 0, false, true, true, 150},
      {150, 20, 1, false, false, false, 150}, {5, 100, 1, false, false, false, 100},
      {-3, 40, 0, false, false, false, 40},
  };
  for (const ModeCase& c : cases) {
    const vb::MgBootstrapMode m = vb::mg_bootstrap_mode(c.k, c.nbt, c.moption);
    SCOPED_TRACE("k = " + std::to_string(c.k) + ", moption = " + std::to_string(c.moption));
    EXPECT_EQ(m.store_samples, c.store);
    EXPECT_EQ(m.reuse_samples, c.reuse);
    EXPECT_EQ(m.share_series, c.share);
    EXPECT_EQ(m.count, c.count);
  }
}

TEST(NonmetricRule, MeanSubstitutionAndImputationFallBackToListwise) {
  ArrayHolder<double> continuous, ordinal, nan_type;
  set_matrix(continuous, 1, 3, {0, 0, 0});
  set_matrix(ordinal, 1, 3, {0, 2, 0});
  set_matrix(nan_type, 1, 2, {0, kNaN});
  EXPECT_EQ(vb::mg_nonmetric_moption(2, ordinal), 1);
  EXPECT_EQ(vb::mg_nonmetric_moption(3, ordinal), 1);
  EXPECT_EQ(vb::mg_nonmetric_moption(3, nan_type), 1);
  EXPECT_EQ(vb::mg_nonmetric_moption(1, ordinal), 1);
  EXPECT_EQ(vb::mg_nonmetric_moption(0, ordinal), 0);
  EXPECT_EQ(vb::mg_nonmetric_moption(2, continuous), 2);
  // With moption 1 after the rule, k = 5 stores nothing.
  const vb::MgBootstrapMode m = vb::mg_bootstrap_mode(5, 100, vb::mg_nonmetric_moption(2, ordinal));
  EXPECT_FALSE(m.store_samples || m.share_series);
}

TEST(ConvergenceCriterion, ValuesAbove100ScaleWithTheVariables) {
  EXPECT_NEAR(vb::mg_convergence_criterion(100.0001, 6, 2), 0.0008, 1e-12);
  EXPECT_EQ(vb::mg_convergence_criterion(100.0001, 6, 2), (100.0001 - 100.0) * 8);
  EXPECT_EQ(vb::mg_convergence_criterion(100, 6, 2), 100);
  EXPECT_EQ(vb::mg_convergence_criterion(1e-4, 6, 2), 1e-4);
  EXPECT_TRUE(std::isnan(vb::mg_convergence_criterion(kNaN, 6, 2)));
}

TEST(BootstrapCount, RoundsAndClamps) {
  const std::pair<double, int> cases[] = {{0, 0},       {100, 100},       {99.5, 100},  {99.4, 99},
                                          {-5, 0},      {65535, 65535},   {65536, 65535},
                                          {1e9, 65535}, {kNaN, 0},        {2.5, 3}};
  for (auto [B, est] : cases) EXPECT_EQ(vb::mg_bootstrap_count(B), est) << B;
}

TEST(RunPaths, ModelNameResultAndProgressPaths) {
  ArrayHolder<char> dirp, none, name, bad;
  set_text(dirp, "/work/timer");
  resize_2d(none.get(), 1, 0);
  set_text(name, "Model A");
  set_text(bad, "../x\\y\n");
  EXPECT_EQ(vb::mg_model_name(none), "M01");
  EXPECT_EQ(vb::mg_model_name(name), "Model A");
  EXPECT_EQ(vb::mg_result_base_path(dirp, "M01"), "/work/timer/Result_initial_M01");
  EXPECT_EQ(vb::mg_result_base_path(none, "M01"), "");
  // A name never leads the path out of the timer folder.
  EXPECT_EQ(vb::mg_result_base_path(dirp, vb::mg_model_name(bad)), "/work/timer/Result_initial_.._x_y_");
  EXPECT_EQ(vb::mg_progress_path(dirp), "/work/timer/Timer.txt");
  EXPECT_EQ(vb::mg_progress_path(none), "Timer.txt");
}

TEST(ListwiseDeletion, DropsIncompleteRowsOfDataAndGroups) {
  ArrayHolder<double> Z, G, Zo, Go;
  // Rows 2 and 4 hold the missing code; row 3 holds a NaN, which is a value.
  set_matrix(Z, 4, 2, {1, -9999, kNaN, 4, 5, 6, 7, -9999});
  set_matrix(G, 4, 1, {3, 1, 3, 2});
  vb::mg_listwise_delete(Z, G, -9999, Zo, Go);
  ASSERT_EQ(rows(Zo.get()), 2);
  EXPECT_EQ(elem(Zo.get(), 1, 1), 1);
  EXPECT_TRUE(std::isnan(elem(Zo.get(), 2, 1)));
  EXPECT_EQ(elem(Zo.get(), 2, 2), 7);
  ASSERT_EQ(rows(Go.get()), 2);
  EXPECT_EQ(elem(Go.get(), 1, 1), 3);
  EXPECT_EQ(elem(Go.get(), 2, 1), 3);

  vb::mg_listwise_delete(Z, G, kNaN, Zo, Go);
  ASSERT_EQ(rows(Zo.get()), 3);
  EXPECT_EQ(elem(Zo.get(), 2, 1), -9999);
  EXPECT_EQ(elem(Go.get(), 3, 1), 2);

  // Without a grouping variable G stays as it came.
  ArrayHolder<double> none;
  resize_2d(none.get(), 0, 1);
  vb::mg_listwise_delete(Z, none, -9999, Zo, Go);
  EXPECT_EQ(rows(Go.get()), 0);
  EXPECT_EQ(cols(Go.get()), 1);
}

TEST(ParameterCount, EachEqualityLabelCountsOnceUpToTheLargest) {
  ArrayHolder<double> T, Wp;
  // Five free entries, two of them tied by label 1 (0.5 block), one labelled 2.
  set_matrix(T, 5, 5,
             {1, 0, 0, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1});
  set_matrix(Wp, 4, 2, {99, 99, 0, 0, 0, 0, 99, 99});
  EXPECT_EQ(vb::mg_parameter_count(T, 3, 2, Wp), 3 + 2 + 4);
  EXPECT_EQ(vb::mg_parameter_count(T, 0, 0, Wp), 3 + 4);
}

}  // namespace
