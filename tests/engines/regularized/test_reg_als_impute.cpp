// The penalized ALS with least-squares imputation: without missing cells it
// is the penalized ALS; missing cells change only their own columns; a NaN
// code imputes the NaN cells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reg_als_fixture.h"
#include "reg_stages.h"

namespace velmora::testing {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

Model model_with(std::vector<int32_t> rows) {
  ModelOptions o;
  o.group_rows = std::move(rows);
  o.J = 6;
  o.P = 3;
  o.tie_first_path = o.group_rows.size() > 1;
  o.tie_loadings = true;
  o.seed = 11;
  Model m;
  make_model(o, m);
  return m;
}

// The prepared data of option 3 from m.raw (missing cells holding `code`):
// s.Z the standardised block data, m.Xb the raw block data.
void prepare(Model& m, Start& s, double code) {
  const std::vector<double> sizes = size_table(m);
  Holder filled;
  regularized::reg_prepare_missing(m.raw, m.table.data(), m.table_size, m.J, sizes.data(), m.C, m.N, 3,
                                   code, s.Z, filled, m.Xb);
}

const Penalties kPenalties[] = {{2, 0.4, 0.3, 0.2}, {1, 0.02, 0.1, 0.1}};

TEST(RegAlsImpute, WithoutMissingCellsIsThePenalizedFit) {
  Model m = model_with({60, 45});
  for (const Penalties& pen : kPenalties) {
    SCOPED_TRACE(pen.lnorm);
    Start si = reg_start(m), sp = reg_start(m);
    prepare(m, si, -999);
    EXPECT_LT(max_abs_diff(si.Z, sp.Z), 1e-13);
    Fit fi, fp;
    call_penalized_impute(m, si, -999, 100, 1e-10, pen, fi);
    call_penalized(m, sp.Z, sp, 100, 1e-10, pen, fp);
    EXPECT_LT(max_abs_diff(si.W, sp.W), 1e-10);
    EXPECT_LT(max_abs_diff(si.A, sp.A), 1e-10);
    EXPECT_LT(max_abs_diff(fi.residual_ss, fp.residual_ss), 1e-10);
    EXPECT_EQ(runtime::rows(fi.scores.get()), m.N);
  }
}

TEST(RegAlsImpute, MissingCellsChangeOnlyTheirColumn) {
  Model m = model_with({50, 40});
  const int32_t column = 2;  // indicator 3 of group 1
  for (int32_t i = 3; i < 50; i += 7) cell(m.raw, i, column) = -999;
  for (const Penalties& pen : kPenalties) {
    SCOPED_TRACE(pen.lnorm);
    Start s = reg_start(m);
    prepare(m, s, -999);
    Holder before;
    copy(s.Z, before);
    Fit fit;
    call_penalized_impute(m, s, -999, 50, 1e-10, pen, fit);
    EXPECT_TRUE(std::isfinite(fit.criterion));
    for (int32_t j = 0; j < m.J * m.C; ++j) {
      bool same = true;
      for (int32_t i = 0; i < m.N; ++i) same = same && cell(s.Z, i, j) == cell(before, i, j);
      EXPECT_EQ(same, j != column) << "column " << j;
    }
    // The completed column keeps the scale: sum of squares N_g over group 1.
    double ss = 0;
    for (int32_t i = 0; i < 50; ++i) ss += cell(s.Z, i, column) * cell(s.Z, i, column);
    EXPECT_NEAR(ss, 50, 1e-9);
  }
}

TEST(RegAlsImpute, NanCodeImputesTheNanCells) {
  Model coded = model_with({40, 40}), nan = model_with({40, 40});
  for (int32_t i = 2; i < 80; i += 9) {
    cell(coded.raw, i, i % 6) = -999;
    cell(nan.raw, i, i % 6) = kNan;
  }
  Start sc = reg_start(coded), sn = reg_start(nan);
  prepare(coded, sc, -999);
  prepare(nan, sn, kNan);
  Fit fc, fn;
  call_penalized_impute(coded, sc, -999, 40, 1e-10, kPenalties[0], fc);
  call_penalized_impute(nan, sn, kNan, 40, 1e-10, kPenalties[0], fn);
  EXPECT_TRUE(same_bits(sn.Z, sc.Z));
  EXPECT_TRUE(same_bits(sn.W, sc.W));
  EXPECT_TRUE(same_bits(fn.residual_ss, fc.residual_ss));
  // The imputed cells moved away from the substituted mean of about 0.
  EXPECT_GT(std::fabs(cell(sn.Z, 2, 2)), 1e-6);
}

TEST(RegAlsImpute, IterationLimits) {
  Model m = model_with({45, 40});
  for (int32_t i = 1; i < 85; i += 6) cell(m.raw, i, (i / 6) % 6) = -999;
  struct Limits { double itmax, ceps, iterations; };
  for (const Limits& l : {Limits{0, 1e-10, 1}, Limits{40, 100000, 0}, Limits{-1, 0, 0}}) {
    Start s = reg_start(m);
    prepare(m, s, -999);
    Holder before;
    copy(s.Z, before);
    Fit fit;
    call_penalized_impute(m, s, -999, l.itmax, l.ceps, kPenalties[1], fit);
    EXPECT_EQ(fit.iterations, l.iterations);
    if (l.iterations == 0) {
      EXPECT_EQ(fit.improvement, 100000);
      EXPECT_TRUE(same_bits(s.Z, before));
    }
    double total = 0;
    for (int32_t g = 0; g < m.C; ++g) {
      double row = 0;
      for (int32_t k = 0; k < m.J + m.P; ++k) row += cell(fit.residual_ss, g, k);
      total += row;
    }
    EXPECT_TRUE(same_bits(total, fit.criterion));
  }
}

}  // namespace
}  // namespace velmora::testing
