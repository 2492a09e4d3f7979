// The block-wise engine against the dense formulation (bit for bit), the
// Cholesky-reduced rows against the full rows, and the routines against each
// other where their models coincide.
#include <gtest/gtest.h>

#include "mg_als_calls.h"
#include "mg_als_dense_reference.h"

namespace velmora::testing {
namespace {

ModelOptions rich(std::vector<int32_t> rows) {
  ModelOptions o;
  o.group_rows = std::move(rows);
  o.J = 6;
  o.P = 3;
  o.tie_first_path = true;
  o.tie_loadings = true;
  o.fixed_loading = true;
  o.seed = 11;
  return o;
}

void expect_same_bits(const Fit& a, const Start& sa, const Fit& b, const Start& sb) {
  EXPECT_TRUE(same_bits(sa.W, sb.W));
  EXPECT_TRUE(same_bits(sa.A, sb.A));
  EXPECT_TRUE(same_bits(sa.V, sb.V));
  EXPECT_TRUE(same_bits(sa.Z, sb.Z));
  EXPECT_TRUE(same_bits(a.scores, b.scores));
  EXPECT_TRUE(same_bits(a.residual_ss, b.residual_ss));
  EXPECT_TRUE(same_bits(a.criterion, b.criterion));
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_TRUE(same_bits(a.improvement, b.improvement));
}

struct DenseCase {
  const char* name;
  Routine routine;
  dense::Variant variant;
  std::vector<int32_t> rows;  // a group of fewer rows than indicators keeps its rows
  std::vector<int32_t> vartype;
  double missing_share;
};

TEST(AlsEquivalence, BlockwiseEqualsDenseBitForBit) {
  const DenseCase cases[] = {
      {"multigroup", Routine::multigroup, dense::Variant::multigroup, {50, 4, 35}, {}, 0},
      {"impute", Routine::impute, dense::Variant::impute, {40, 30, 25}, {}, 0.08},
      {"nonmetric", Routine::nonmetric, dense::Variant::nonmetric, {40, 35}, {1, 0, 2, 0, 2, 1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = rich(c.rows);
    o.vartype = c.vartype;
    Model m;
    make_model(o, m);
    if (c.missing_share > 0) knock_out(m, c.missing_share, -999, 5);
    for (double itmax : {0.0, 7.0}) {
      Start engine(m), reference(m);
      Fit a, b;
      call(c.routine, m, engine, itmax, 0.0, a);
      dense::als(c.variant, m, reference, itmax, 0.0, -999, b);
      expect_same_bits(a, engine, b, reference);
    }
  }
}

// The multigroup weight step sums u = S_ff \ (S_f. (M t')) from a reduced
// group's cross-products (H (Y (M t')) on a group that keeps its rows) where
// the literal form sums H (Y M) t': the two agree to rounding, through every
// pass. With ceps 0 a run ends where its improvement first rounds to zero
// or below, a pass that rounding alone picks, so the long run ends on a
// settled criterion instead.
TEST(AlsEquivalence, TargetFirstWeightsAgreeWithTheLeftToRightFormToRounding) {
  ModelOptions o = rich({50, 4, 35});
  Model m;
  make_model(o, m);
  const std::pair<double, double> runs[] = {{0.0, 0.0}, {7.0, 0.0}, {40.0, 1e-10}};
  for (const auto& [itmax, ceps] : runs) {
    SCOPED_TRACE(itmax);
    Start engine(m), reference(m);
    Fit a, b;
    call(Routine::multigroup, m, engine, itmax, ceps, a);
    dense::als(dense::Variant::multigroup, m, reference, itmax, ceps, -999, b, /*left_to_right=*/true);
    EXPECT_LT(max_abs_diff(engine.W, reference.W), 1e-12);
    EXPECT_LT(max_abs_diff(engine.A, reference.A), 1e-12);
    EXPECT_LT(max_abs_diff(a.scores, b.scores), 1e-12);
    EXPECT_LT(max_abs_diff(a.residual_ss, b.residual_ss), 1e-12);
    EXPECT_NEAR(a.criterion, b.criterion, 1e-12);
    EXPECT_EQ(a.iterations, b.iterations);
  }
}

// One scratch handed from call to call through routines and models of other
// shapes, larger and smaller, as the bootstrap workers hand theirs from
// sample to sample: every call equals a call on records of its own.
TEST(AlsEquivalence, RecordsKeptAcrossCallsChangeNothing) {
  struct Step {
    Routine routine;
    std::vector<int32_t> rows;
    std::vector<int32_t> vartype;
    double missing_share;
    double itmax;
  };
  const Step steps[] = {
      {Routine::multigroup, {50, 4, 35}, {}, 0, 7},
      {Routine::single_group, {60}, {}, 0, 7},
      {Routine::impute, {40, 30, 25}, {}, 0.08, 7},
      {Routine::nonmetric, {40, 35}, {1, 0, 2, 0, 2, 1}, 0, 7},
      {Routine::multigroup, {20, 30}, {}, 0, 0},
      {Routine::single_group, {45}, {}, 0, 7},
      {Routine::multigroup, {50, 4, 35}, {}, 0, 7},
  };
  basic::als::StackedScratch scratch;
  for (const Step& step : steps) {
    SCOPED_TRACE(name_of(step.routine));
    ModelOptions o = rich(step.rows);
    o.vartype = step.vartype;
    Model m;
    make_model(o, m);
    if (step.missing_share > 0) knock_out(m, step.missing_share, -999, 5);
    Start kept(m), own(m);
    Fit a, b;
    call(step.routine, m, kept, step.itmax, 0.0, a, -999, &scratch);
    call(step.routine, m, own, step.itmax, 0.0, b);
    expect_same_bits(a, kept, b, own);
  }
}

// A worker's scratch under the promise of a fixed set-up lists the patterns,
// the equality matrix and the layout in its first call only. Calls on other
// records of the same shape (one weight fixed, two parameters made equal)
// must still be listed anew: every call equals a call on records of its own.
TEST(AlsEquivalence, FixedSetupIsListedAgainForOtherRecords) {
  Model a, b;
  make_model(rich({50, 4, 35}), a);
  make_model(rich({50, 4, 35}), b);
  for (int64_t k = 0; k < runtime::element_count(b.wp.get()); ++k)
    if (b.wp->data[k] == 99.0) {
      b.wp->data[k] = 0.0;
      break;
    }
  const int64_t q = runtime::rows(b.T.get());
  ASSERT_GE(q, 2);
  for (int64_t c = 0; c < 2; ++c)
    for (int64_t r = 0; r < 2; ++r) b.T->data[c * q + r] = 0.5;
  basic::als::StackedScratch scratch;
  scratch.setup_fixed = true;
  const Model* order[] = {&a, &a, &b, &b, &a, &b};
  int step = 0;
  for (const Model* m : order) {
    SCOPED_TRACE(step++);
    Start kept(*m), own(*m);
    Fit x, y;
    call(Routine::multigroup, *m, kept, 7, 0.0, x, -999, &scratch);
    call(Routine::multigroup, *m, own, 7, 0.0, y);
    expect_same_bits(x, kept, y, own);
  }
  // The two models do not fit alike, or the test would not tell them apart.
  Start sa(a), sb(b);
  Fit fa, fb;
  call(Routine::multigroup, a, sa, 7, 0.0, fa);
  call(Routine::multigroup, b, sb, 7, 0.0, fb);
  EXPECT_FALSE(same_bits(sa.W, sb.W));
}

TEST(AlsEquivalence, CholeskyReducedRowsMatchFullRows) {
  {
    Model m;
    make_model(rich({80}), m);
    Start reduced(m), full(m);
    Fit a, b;
    basic::mg_als_single_group(reduced.Z, m.wp, m.lpp, reduced.W, reduced.A, reduced.V, m.L, m.T,
                               m.J, m.P, 200, 1e-12, m.loc_scale, a.scores, &a.criterion,
                               a.residual_ss, &a.iterations, &a.improvement);
    basic::detail::mg_als_single_group_rows(full.Z, m.wp, m.lpp, full.W, full.A, full.V, m.L, m.T,
                                            m.J, m.P, 200, 1e-12, m.loc_scale, b.scores,
                                            &b.criterion, b.residual_ss, &b.iterations,
                                            &b.improvement, false);
    EXPECT_LT(max_abs_diff(reduced.W, full.W), 1e-10);
    EXPECT_LT(max_abs_diff(reduced.A, full.A), 1e-10);
    EXPECT_LT(max_abs_diff(a.scores, b.scores), 1e-10);
    EXPECT_LT(max_abs_diff(a.residual_ss, b.residual_ss), 1e-10);
    EXPECT_NEAR(a.criterion, b.criterion, 1e-10);
  }
  {
    Model m;
    make_model(rich({60, 45, 5}), m);  // the third group cannot be reduced
    Start reduced(m), full(m);
    Fit a, b;
    call(Routine::multigroup, m, reduced, 200, 1e-12, a);
    basic::detail::mg_als_multigroup_rows(full.Z, m.wp, m.lpp, full.W, full.A, full.V, m.L, m.T,
                                          m.J, m.P, m.C, 200, 1e-12, m.loc_scale, m.table.data(),
                                          m.table_size, b.scores, &b.criterion, b.residual_ss,
                                          &b.iterations, &b.improvement, false);
    EXPECT_EQ(runtime::rows(a.scores.get()), 6 + 6 + 5);
    EXPECT_EQ(runtime::rows(b.scores.get()), m.N);
    // The reduced scores carry the cross-products of the full scores.
    Holder fa, fb;
    runtime::matmul_tn(a.scores, a.scores, fa);
    runtime::matmul_tn(b.scores, b.scores, fb);
    EXPECT_LT(max_abs_diff(fa, fb), 1e-10);
    EXPECT_LT(max_abs_diff(reduced.W, full.W), 1e-10);
    EXPECT_LT(max_abs_diff(reduced.A, full.A), 1e-10);
    EXPECT_LT(max_abs_diff(a.residual_ss, b.residual_ss), 1e-10);
    EXPECT_NEAR(a.criterion, b.criterion, 1e-10);
  }
}

// Without missing cells the imputation changes no cell, and with only
// continuous indicators the quantification changes none: both then estimate
// the multigroup model.
TEST(AlsEquivalence, ImputeAndNonmetricReduceToMultigroup) {
  Model m;
  make_model(rich({70, 55}), m);
  Start base(m);
  Fit reference;
  call(Routine::multigroup, m, base, 300, 1e-12, reference);
  for (Routine r : {Routine::impute, Routine::nonmetric}) {
    SCOPED_TRACE(name_of(r));
    Start s(m);
    Fit fit;
    call(r, m, s, 300, 1e-12, fit);
    EXPECT_LT(max_abs_diff(s.W, base.W), 1e-10);
    EXPECT_LT(max_abs_diff(s.A, base.A), 1e-10);
    EXPECT_LT(max_abs_diff(fit.residual_ss, reference.residual_ss), 1e-10);
    EXPECT_NEAR(fit.criterion, reference.criterion, 1e-10);
    EXPECT_EQ(fit.iterations, reference.iterations);
    EXPECT_LT(max_abs_diff(s.Z, m.Z), 1e-14);  // the data come back as they went in
  }
}

}  // namespace
}  // namespace velmora::testing
