// The run set-up of vorn_mg_ho2 on small models: the option rules, the
// bootstrap count and flags, the label tables of the bootstrap tables and
// the positions of the observed estimates, and the refused runs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <velmora/runtime/run/engine_inputs.h>

#include "ho2_run_fixture.h"
#include "ho2_setup_run.h"

namespace velmora::higher_order {
namespace {

using testing::Ho2Model;
using testing::make_ho2_model;
using testing::fill_inputs;
using testing::Ho2SetUp;

std::vector<double> rows_of(const DynArrayF64* t, int32_t r) {
  return {runtime::elem(t, r, 1), runtime::elem(t, r, 2), runtime::elem(t, r, 3)};
}

TEST(Ho2SetupRun, ToleranceAndTheMissingDataOption) {
  // J = 10, NP = 4: a tolerance above 100 keeps its fraction times J + NP.
  Ho2Model m = make_ho2_model(30, 3, 1, 3, 1);
  m.J = 10;
  m.Z.resize(size_t(30) * 10, 0.5);
  m.W.resize(size_t(10) * 3, 0);
  m.w(9, 2) = 99;
  m.C.assign(size_t(3) * 10, 0);
  for (int j = 0; j < 10; ++j) m.c(std::min(j / 3, 2), j) = 99;
  m.Vartype.assign(10, 0);
  Ho2SetUp s;
  fill_inputs(m, s.in);
  s.in.ceps = 100.5;
  s.in.moption = 2;
  s.go();
  EXPECT_EQ(s.run.ceps, 7.0);
  EXPECT_EQ(s.in.ceps, 7.0);
  EXPECT_EQ(s.run.moption, 2);

  Ho2SetUp ordinal;
  fill_inputs(m, ordinal.in);
  ordinal.in.Vartype->data[4] = 2;
  ordinal.in.moption = 2;
  ordinal.go();
  EXPECT_EQ(ordinal.run.moption, 1);
}

TEST(Ho2SetupRun, BootstrapCountAndSharedSampleFlags) {
  const Ho2Model m = make_ho2_model(30, 3, 1, 3, 1);
  struct Case {
    int32_t pages;
    double nbt, moption;
    int R;
    bool store, reuse, share;
  };
  const Case cases[] = {{200, 500, 0, 200, false, true, true}, {200, 500, 1, 200, false, false, false},
                        {1, 20, 0, 20, true, false, true},     {1, 20, 3, 20, false, false, false},
                        {0, 12.5, 0, 13, false, false, false}};
  for (const Case& k : cases) {
    Ho2SetUp s;
    fill_inputs(m, s.in);
    s.in.nbt = k.nbt;
    s.in.moption = k.moption;
    runtime::resize_3d(s.in.boot_samples.get(), k.pages > 0 ? 1 : 0, k.pages > 0 ? 1 : 0, k.pages);
    s.go();
    EXPECT_EQ(s.run.R, k.R) << k.pages << " " << k.moption;
    EXPECT_EQ(s.run.store_samples, k.store) << k.pages << " " << k.moption;
    EXPECT_EQ(s.run.share_series, k.share) << k.pages << " " << k.moption;
    // Stored samples of another shape are drawn afresh.
    EXPECT_FALSE(s.run.reuse_samples);
    EXPECT_EQ(runtime::rows(s.rec.mg.etc->MatW), 9);
    EXPECT_EQ(runtime::cols(s.rec.mg.etc->MatW), k.R);
    EXPECT_EQ(runtime::element_count(s.rec.mg.etc->FIT_series), k.share ? k.R : 0);
  }
}

TEST(Ho2SetupRun, LabelsReadComponentIndicatorAndSourceTarget) {
  // J = 4, P1 = 3: x1, x2 on eta1, x4 on eta2 (position 8), x3 on eta3;
  // H over eta1 and eta2 (V2 positions 10 and 11); paths H -> eta3, eta1 -> eta3.
  Ho2Model m = make_ho2_model(20, 3, 1, 1, 1);
  m.J = 4;
  m.Z.assign(size_t(20) * 4, 0);
  for (size_t k = 0; k < m.Z.size(); ++k) m.Z[k] = std::sin(double(k) * 1.7);
  m.W.assign(12, 0);
  m.w(0, 0) = m.w(1, 0) = m.w(3, 1) = m.w(2, 2) = 99;
  m.C.assign(12, 0);
  m.c(0, 0) = m.c(0, 1) = m.c(1, 3) = m.c(2, 2) = 99;
  m.W2.assign(3, 0);
  m.w2(0, 0) = m.w2(1, 0) = 99;
  m.B.assign(16, 0);
  m.b(3, 2) = m.b(0, 2) = 99;
  m.Vartype.assign(4, 0);
  Ho2SetUp s;
  fill_inputs(m, s.in);
  s.in.G->size[0] = 0;
  s.go();
  ASSERT_EQ(runtime::rows(s.run.labels_W1.get()), 4);
  EXPECT_EQ(rows_of(s.run.labels_W1, 3), (std::vector<double>{1, 4, 2}));
  ASSERT_EQ(runtime::rows(s.run.labels_W2.get()), 2);
  EXPECT_EQ(rows_of(s.run.labels_W2, 1), (std::vector<double>{1, 1, 4}));
  EXPECT_EQ(rows_of(s.run.labels_W2, 2), (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(rows_of(s.run.labels_C, 3), (std::vector<double>{1, 2, 4}));
  ASSERT_EQ(runtime::rows(s.run.labels_B.get()), 2);
  EXPECT_EQ(rows_of(s.run.labels_B, 1), (std::vector<double>{1, 1, 3}));
  EXPECT_EQ(rows_of(s.run.labels_B, 2), (std::vector<double>{1, 4, 3}));
  ASSERT_EQ(runtime::rows(s.run.labels_CORF.get()), 6);
  const double pairs[6][2] = {{2, 1}, {3, 1}, {4, 1}, {3, 2}, {4, 2}, {4, 3}};
  for (int r = 0; r < 6; ++r)
    EXPECT_EQ(rows_of(s.run.labels_CORF, r + 1), (std::vector<double>{1, pairs[r][0], pairs[r][1]}));
  // The observed estimates are read at the same places, group block after group block.
  EXPECT_EQ(runtime::element_count(s.run.pos_W2.get()), 2);
  EXPECT_EQ(s.run.pos_W2->data[0], 10);
  EXPECT_EQ(s.run.pos_W2->data[1], 11);
  EXPECT_EQ(runtime::rows(s.rec.W2_table), 2);
  EXPECT_EQ(runtime::rows(s.rec.MatW2), 2);
}

TEST(Ho2SetupRun, TooManyGroupsAndNoRowsAreRefused) {
  Ho2Model many = make_ho2_model(120, 3, 1, 3, 1);
  many.G.resize(120);
  for (int n = 0; n < 120; ++n) many.G[n] = n;
  Ho2SetUp s;
  fill_inputs(many, s.in);
  s.go();
  EXPECT_TRUE(s.run.too_many_groups);
  EXPECT_FALSE(s.rec.mg.ini->converged);

  Ho2Model none = make_ho2_model(30, 3, 1, 3, 2);
  for (int n = 0; n < none.N; ++n) none.Z[size_t(n)] = -9999;
  Ho2SetUp d;
  fill_inputs(none, d.in);
  d.in.moption = 1;
  d.go();
  EXPECT_TRUE(d.run.no_rows);
  EXPECT_EQ(d.run.N, 0);
}

}  // namespace
}  // namespace velmora::higher_order
