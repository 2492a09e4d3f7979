// The penalized ALS: against engine_basic's ALS at lambda 0, against the
// dense formulation, its invariants, and what growing penalties do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <string>

#include <velmora/runtime/bootstrap/counts_sample.h>

#include "reg_als_dense_reference.h"
#include "reg_als_fixture.h"

namespace velmora::testing {
namespace {

Model model_with(std::vector<int32_t> rows, uint32_t seed = 3, int32_t P = 3) {
  ModelOptions o;
  o.group_rows = std::move(rows);
  o.J = 6;
  o.P = P;
  o.tie_first_path = o.group_rows.size() > 1;
  o.tie_loadings = true;
  o.fixed_loading = true;
  o.fixed_weight = true;
  o.seed = seed;
  Model m;
  make_model(o, m);
  return m;
}

const Penalties kRidge0{2, 0, 0, 0}, kLasso0{1, 0, 0, 0};

// lambda 0 on z-scores is engine_basic's fit on unit-length columns; with
// groups of n rows its criterion, and so every decrease, is n times larger.
TEST(RegAlsPenalized, LambdaZeroIsEngineBasicsFit) {
  struct Case {
    std::vector<int32_t> rows;
    Routine routine;
  };
  const Case cases[] = {{{80}, Routine::single_group}, {{60, 60, 60}, Routine::multigroup}};
  for (const Case& c : cases) {
    const Model m = model_with(c.rows);
    const double n = c.rows[0];
    for (const Penalties& pen : {kRidge0, kLasso0}) {
      SCOPED_TRACE(std::string(name_of(c.routine)) + " lnorm " + std::to_string(pen.lnorm));
      for (double itmax : {3.0, 300.0}) {
        const double ceps = itmax == 3 ? 0.0 : 1e-10;
        Start sb(m), sr = reg_start(m);
        Fit fb, fr;
        call(c.routine, m, sb, itmax, ceps, fb);
        call_penalized(m, sr.Z, sr, itmax, n * ceps, pen, fr);
        EXPECT_LT(max_abs_diff(sr.W, sb.W), 1e-10);
        EXPECT_LT(max_abs_diff(sr.A, sb.A), 1e-10);
        EXPECT_LT(max_abs_diff(fr.residual_ss, fb.residual_ss), 1e-10);
        EXPECT_EQ(fr.iterations, fb.iterations);
        if (itmax == 3) EXPECT_NEAR(fr.improvement / n, fb.improvement, 1e-6 * std::fabs(fb.improvement));
      }
    }
  }
}

TEST(RegAlsPenalized, DenseFormulationGivesTheSameFit) {
  const std::vector<std::vector<int32_t>> layouts = {{70}, {40, 30, 5}};  // 5 rows < J: no factor
  const Penalties penalties[] = {{2, 0.3, 0.2, 0.1}, {2, 0, 0, 0}, {1, 0.05, 0.2, 0.1}, {1, 0, 0, 0}};
  for (const auto& rows : layouts) {
    const Model m = model_with(rows, 5);
    for (const Penalties& pen : penalties) {
      SCOPED_TRACE(::testing::Message() << rows.size() << " groups, lnorm " << pen.lnorm << " lambda_W "
                                      << pen.lambda_W);
      Start se = reg_start(m), sd = reg_start(m);
      Fit fe, fd;
      call_penalized(m, se.Z, se, 25, 1e-9, pen, fe);
      dense::penalized_als(m, sd.Z, sd, 25, 1e-9, pen, fd);
      if (pen.lnorm == 2) {
        EXPECT_TRUE(same_bits(se.W, sd.W));
        EXPECT_TRUE(same_bits(se.A, sd.A));
        EXPECT_TRUE(same_bits(se.V, sd.V));
        EXPECT_TRUE(same_bits(fe.scores, fd.scores));
        EXPECT_TRUE(same_bits(fe.residual_ss, fd.residual_ss));
        EXPECT_TRUE(same_bits(fe.criterion, fd.criterion));
        EXPECT_TRUE(same_bits(fe.improvement, fd.improvement));
      } else {
        EXPECT_LT(max_abs_diff(se.W, sd.W), 1e-10);
        EXPECT_LT(max_abs_diff(se.A, sd.A), 1e-10);
        EXPECT_LT(max_abs_diff(fe.scores, fd.scores), 1e-10);
        EXPECT_LT(max_abs_diff(fe.residual_ss, fd.residual_ss), 1e-10);
      }
      EXPECT_EQ(fe.iterations, fd.iterations);
    }
  }
}

void expect_invariants(const Model& m, const Start& start, const Start& s, const Fit& fit, double itmax) {
  const int32_t J = m.J, P = m.P, C = m.C, JP = J + P;
  EXPECT_LE(fit.iterations, std::max(itmax, -1.0) + 1);
  ASSERT_EQ(runtime::rows(fit.residual_ss.get()), C);
  ASSERT_EQ(runtime::cols(fit.residual_ss.get()), JP);
  double total = 0;
  for (int32_t g = 0; g < C; ++g) {
    double row = 0;
    for (int32_t k = 0; k < JP; ++k) row += cell(fit.residual_ss, g, k);
    total += row;
  }
  EXPECT_TRUE(same_bits(total, fit.criterion));
  EXPECT_TRUE(std::isfinite(fit.criterion));
  std::map<double, double> label_value;
  for (int64_t k = 0; k < runtime::element_count(m.lpp.get()); ++k) {
    const double code = m.lpp->data[k], now = std::fabs(s.A->data[k]);
    if (!(code >= 1)) {
      EXPECT_TRUE(same_bits(now, std::fabs(start.A->data[k]))) << "fixed entry " << k;
    } else if (code != 99) {
      auto [it, fresh] = label_value.emplace(code, now);
      if (!fresh) EXPECT_TRUE(same_bits(it->second, now)) << "label " << code;
    }
  }
  for (int64_t k = 0; k < runtime::element_count(m.wp.get()); ++k)
    if (m.wp->data[k] != 99 && start.W->data[k] == 0) EXPECT_EQ(s.W->data[k], 0.0);
  for (int32_t g = 0; g < C; ++g)
    for (int32_t q = 0; q < P; ++q) {
      const int32_t k = int32_t(m.loc_scale->data[q]);
      double d = 0;
      for (int32_t i = m.first_row(g); i < m.first_row(g) + m.rows_of(g); ++i) {
        double score = 0;
        for (int32_t j = 0; j < J; ++j) score += cell(s.Z, i, g * J + j) * cell(s.W, g * J + j, g * P + q);
        d += cell(s.Z, i, g * J + k - 1) * score;
      }
      EXPECT_GE(d, -1e-9) << "group " << g << " component " << q;
    }
}

// FNV-1a over the bits of the values, in order.
uint64_t bits_digest(std::initializer_list<const runtime::DynArrayF64*> arrays, std::initializer_list<double> values) {
  uint64_t h = 1469598103934665603ull;
  const auto add = [&](double v) {
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    for (int i = 0; i < 8; ++i) h = (h ^ ((b >> (8 * i)) & 0xff)) * 1099511628211ull;
  };
  for (const runtime::DynArrayF64* a : arrays)
    for (int64_t k = 0; k < runtime::element_count(a); ++k) add(a->data[k]);
  for (double v : values) add(v);
  return h;
}

// One group under the lasso, with a fixed loading and tied loadings so that
// the loadings step takes both its target forms: the bits of the fit as the
// step gave them while it copied every target, whatever the kernel width.
// The lasso's fits are compared with the dense form only to rounding above,
// so a change of any sum on this path would pass there and shows here.
TEST(RegAlsPenalized, OneGroupLassoFitKeepsItsBits) {
  const Model m = model_with({70}, 5);
  const struct {
    Penalties pen;
    uint64_t digest;
  } cases[] = {{{1, 0.05, 0.2, 0.1}, 0x3d34e2147f9d4921ull},
               {{1, 0, 0, 0}, 0x5cab027202fb523full},
               {{1, 0.3, 0.6, 0.4}, 0x6e8cc28b2819c9a1ull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lambda_W " << c.pen.lambda_W);
    Start s = reg_start(m);
    Fit f;
    call_penalized(m, s.Z, s, 25, 1e-9, c.pen, f);
    const uint64_t digest = bits_digest({s.W.get(), s.A.get(), s.V.get(), f.scores.get(), f.residual_ss.get()},
                                        {f.criterion, f.improvement, f.iterations});
    EXPECT_EQ(digest, c.digest) << std::hex << "0x" << digest;
  }
}

TEST(RegAlsPenalized, InvariantsHoldAfterEveryCall) {
  const std::vector<std::vector<int32_t>> layouts = {{90}, {5}, {50, 40, 5}};
  const Penalties penalties[] = {{2, 0.5, 0.3, 0.2}, {1, 0.02, 0.1, 0.1}, {0, 0.5, 0.3, 0.2}};
  struct Limits { double itmax, ceps, iterations; };
  const Limits limits[] = {{60, 1e-8, -1}, {0, 1e-8, 1}, {40, 100000, 0}, {-1, 0, 0}};
  for (const auto& rows : layouts) {
    const Model m = model_with(rows);
    for (const Penalties& pen : penalties)
      for (const Limits& l : limits) {
        SCOPED_TRACE(::testing::Message() << rows.size() << " groups, lnorm " << pen.lnorm << " itmax "
                                        << l.itmax << " ceps " << l.ceps);
        const Start start = reg_start(m);
        Start s = reg_start(m);
        Fit fit;
        call_penalized(m, s.Z, s, l.itmax, l.ceps, pen, fit);
        expect_invariants(m, start, s, fit, l.itmax);
        if (l.iterations >= 0) EXPECT_EQ(fit.iterations, l.iterations);
        if (l.iterations == 0) EXPECT_EQ(fit.improvement, 100000);
      }
  }
}

// The largest |path| of every group, and the residual total.
struct PathFit {
  double largest = 0, residual = 0;
};
PathFit fit_paths(const Model& m, double lnorm, double lambda_B) {
  Start s = reg_start(m);
  Fit fit;
  call_penalized(m, s.Z, s, 200, 1e-9, {lnorm, 0, 0, lambda_B}, fit);
  PathFit out;
  out.residual = fit.criterion;
  for (int32_t r = 0; r < m.P * m.C; ++r)
    for (int32_t p = 0; p < m.P; ++p)
      if (cell(m.lpp, r, m.J + p) >= 1) out.largest = std::max(out.largest, std::fabs(cell(s.A, r, m.J + p)));
  return out;
}

TEST(RegAlsPenalized, GrowingPathPenaltyShrinksPathsAndFit) {
  const Model m = model_with({70, 50}, 7, 2);
  for (double lnorm : {2.0, 1.0}) {
    SCOPED_TRACE(lnorm);
    PathFit before = fit_paths(m, lnorm, 0);
    EXPECT_GT(before.largest, 0.2);
    for (double lambda : {0.1, 0.3, 0.6, 5.0, 1e4}) {
      const PathFit now = fit_paths(m, lnorm, lambda);
      if (before.largest > 0) EXPECT_LT(now.largest, before.largest) << lambda;
      else EXPECT_EQ(now.largest, 0.0) << lambda;
      EXPECT_GE(now.residual, before.residual - 1e-12) << lambda;  // FIT falls
      before = now;
    }
    // The lasso sets a path to 0 once lambda passes every |z|.
    if (lnorm == 1) EXPECT_EQ(fit_paths(m, lnorm, 5.0).largest, 0.0);
  }
}

// A weight penalty that zeroes every free weight of a component leaves it
// its previous weights, so the fit stays finite.
TEST(RegAlsPenalized, ZeroedWeightsKeepTheirPreviousValues) {
  const Model m = model_with({60, 40});
  Start none = reg_start(m), zeroed = reg_start(m);
  Fit f0, f1;
  call_penalized(m, none.Z, none, -1, 0, {1, 1e6, 0, 0}, f0);  // start weights, normalised
  call_penalized(m, zeroed.Z, zeroed, 20, 1e-9, {1, 1e6, 0, 0}, f1);
  EXPECT_GT(f1.iterations, 0);
  EXPECT_LT(max_abs_diff(zeroed.W, none.W), 1e-12);
  EXPECT_TRUE(std::isfinite(f1.criterion));
  for (int64_t k = 0; k < runtime::element_count(zeroed.A.get()); ++k) EXPECT_TRUE(std::isfinite(zeroed.A->data[k]));
}

// A drawn sample of every group: the data rows at 1-based positions within
// the group (with repeats), as rows of z-scores and as the z-score products
// its draw counts give, handed in to the fit as a bootstrap pass hands them.
struct DrawnSampleForms {
  Holder rows;
  basic::MgGroupCrossProducts given;
};

DrawnSampleForms drawn_forms(const Model& m, const std::vector<int32_t>& positions) {
  DrawnSampleForms out;
  const int64_t N = m.N, J = m.J;
  Holder drawn;
  copy(m.raw, drawn);
  std::vector<double> by_rows(size_t(N * J));
  for (int64_t r = 0; r < N; ++r)
    for (int64_t j = 0; j < J; ++j) by_rows[size_t(r * J + j)] = cell(m.raw, r, j);
  std::vector<int64_t> first(size_t(m.C)), size(size_t(m.C));
  for (int32_t g = 0; g < m.C; ++g) {
    first[size_t(g)] = m.first_row(g);
    size[size_t(g)] = m.rows_of(g);
    for (int32_t i = 0; i < m.rows_of(g); ++i)
      for (int64_t j = 0; j < J; ++j)
        cell(drawn, m.first_row(g) + i, j) = cell(m.raw, m.first_row(g) + positions[size_t(m.first_row(g) + i)] - 1, j);
  }
  z_score_blocks(m, drawn, out.rows);
  std::vector<double> centre(size_t(m.C * J));
  runtime::group_column_means(m.raw->data, N, J, m.C, first.data(), size.data(), centre.data());
  runtime::SampleSource src;
  src.by_rows = by_rows.data();
  src.J = J;
  src.groups = m.C;
  src.first = first.data();
  src.size = size.data();
  src.positions = positions.data();
  src.position_first = first.data();
  src.centre = centre.data();
  runtime::DrawnSample d;
  d.products_wanted = true;
  d.products_kind = runtime::SampleProducts::z;
  EXPECT_TRUE(runtime::form_counts_sample(src, d));
  EXPECT_TRUE(d.products_formed);
  copy(d.products, out.given.blocks);
  out.given.first.assign(first.begin(), first.end());
  out.given.count.assign(size.begin(), size.end());
  out.given.handed_in = true;
  return out;
}

struct PenalizedFit {
  Start s;
  Fit fit;
};

void fit_drawn(const Model& m, const DynArrayF64* Z, const Penalties& pen, basic::MgGroupCrossProducts* given,
               PenalizedFit& out) {
  const std::vector<double> sizes = size_table(m);
  regularized::reg_als_penalized(Z, m.wp, m.lpp, out.s.W, out.s.A, out.s.V, m.L, m.T, m.J, m.P, m.C, sizes.data(),
                                 300, 1e-9, pen.lnorm, pen.lambda_W, pen.lambda_C, pen.lambda_B, m.loc_scale,
                                 m.table.data(), m.table_size, out.fit.scores, &out.fit.criterion,
                                 out.fit.residual_ss, &out.fit.iterations, &out.fit.improvement, nullptr, given);
}

double largest_magnitude(const DynArrayF64* a) {
  double v = 0;
  for (int64_t k = 0; k < runtime::element_count(a); ++k) v = std::max(v, std::fabs(a->data[k]));
  return v;
}

// A penalized fit of a bootstrap sample from its groups' z-score products
// is the fit of its rows: the same estimates to rounding, the same
// iterations, and under the lasso the same weights and loadings set
// exactly to 0. Every
// drawn row repeats, so a product weighted wrongly shows, and products of
// unit-length columns (a divisor N_g off) would move every penalised value.
// The rows handed beside the products are NaN: none may be read.
TEST(RegAlsPenalized, FitFromDrawnProductsIsTheFitOfTheDrawnRows) {
  struct Case {
    std::vector<int32_t> rows;
    Penalties pen;
  };
  const Case cases[] = {{{80}, {1, 0.3, 0.6, 0.05}},
                        {{60, 50, 45}, {1, 0.3, 0.6, 0.05}},
                        {{80}, {2, 0.3, 0.6, 0.05}},
                        {{60, 50, 45}, {2, 0.3, 0.6, 0.05}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows.size() << " groups, lnorm " << c.pen.lnorm);
    const Model m = model_with(c.rows, 9);
    std::mt19937 rng(5);
    std::vector<int32_t> positions(size_t(m.N));
    for (int32_t g = 0; g < m.C; ++g) {
      // Half the group's rows, each drawn about twice.
      std::uniform_int_distribution<int32_t> pick(1, m.rows_of(g) / 2);
      for (int32_t i = 0; i < m.rows_of(g); ++i) positions[size_t(m.first_row(g) + i)] = pick(rng);
    }
    DrawnSampleForms forms = drawn_forms(m, positions);
    Holder nan_rows;
    copy(forms.rows, nan_rows);
    for (int64_t k = 0; k < runtime::element_count(nan_rows.get()); ++k) nan_rows->data[k] = std::nan("");
    PenalizedFit by_rows{reg_start(m), Fit()}, by_products{reg_start(m), Fit()};
    fit_drawn(m, forms.rows, c.pen, nullptr, by_rows);
    fit_drawn(m, nan_rows, c.pen, &forms.given, by_products);
    EXPECT_EQ(by_products.fit.iterations, by_rows.fit.iterations);
    EXPECT_LT(by_rows.fit.iterations, 300);
    EXPECT_LE(max_abs_diff(by_products.s.W, by_rows.s.W), 1e-11 * largest_magnitude(by_rows.s.W));
    EXPECT_LE(max_abs_diff(by_products.s.A, by_rows.s.A), 1e-11 * largest_magnitude(by_rows.s.A));
    EXPECT_NEAR(by_products.fit.criterion, by_rows.fit.criterion, 1e-11 * by_rows.fit.criterion);
    int zero_weights = 0, zero_loadings = 0;
    for (int64_t k = 0; k < runtime::element_count(m.wp.get()); ++k) {
      if (m.wp->data[k] != 99) continue;
      EXPECT_EQ(by_products.s.W->data[k] == 0.0, by_rows.s.W->data[k] == 0.0) << "weight " << k;
      zero_weights += by_rows.s.W->data[k] == 0.0;
    }
    for (int64_t k = 0; k < runtime::element_count(m.lpp.get()); ++k) {
      if (!(m.lpp->data[k] >= 1)) continue;
      EXPECT_EQ(by_products.s.A->data[k] == 0.0, by_rows.s.A->data[k] == 0.0) << "loading " << k;
      zero_loadings += by_rows.s.A->data[k] == 0.0;
    }
    if (c.pen.lnorm == 1) {
      EXPECT_GT(zero_weights, 0);
      EXPECT_GT(zero_loadings, 0);
    }
  }
}

}  // namespace
// Nine indicators on three components in a chain, one group of 301 rows:
// the shape of the classic mental-ability data the lasso runs were checked on.
Model ability_model() {
  ModelOptions o;
  o.group_rows = {301};
  o.J = 9;
  o.P = 3;
  o.seed = 3;
  Model m;
  make_model(o, m);
  return m;
}

struct Settled {
  Fit fit;
  Holder W, A;
  double worst_rise = 0.0;  // the most negative decrease on the way
  double older_stop = 0.0;  // the first iteration whose decrease was at most ceps, a rise included
};

// One fit, and the decrease after every iteration on its way: a call with
// itmax k - 1 stops after iteration k with that iteration's decrease.
Settled fit_and_trace(const Model& m, double ceps, const Penalties& pen, bool trace) {
  Settled out;
  Start s = reg_start(m);
  call_penalized(m, s.Z, s, 500, ceps, pen, out.fit);
  copy(s.W, out.W);
  copy(s.A, out.A);
  for (int k = 1; trace && k < out.fit.iterations; ++k) {
    Start t = reg_start(m);
    Fit f;
    call_penalized(m, t.Z, t, k - 1, ceps, pen, f);
    out.worst_rise = std::min(out.worst_rise, f.improvement);
    if (out.older_stop == 0 && f.improvement <= ceps) out.older_stop = k;
  }
  return out;
}

// The lasso step minimises a differently scaled criterion than the one the
// loop measures, so the criterion rises on the way. Such a rise is no
// convergence: the loop goes on to where the criterion has settled, and the
// estimates are those of a fit run on to a far tighter tolerance.
TEST(RegAlsPenalized, LassoLoopGoesOnThroughARise) {
  const Model m = ability_model();
  const double ceps = 1e-6;
  struct Case {
    Penalties pen;
    double iterations, older_stop;
  };
  const Case cases[] = {{{1, 0.1, 0.02, 0.05}, 10, 3}, {{1, 0, 0.3, 0}, 12, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lambda " << c.pen.lambda_W << " " << c.pen.lambda_C << " "
                                      << c.pen.lambda_B);
    const Settled run = fit_and_trace(m, ceps, c.pen, true);
    const Settled tight = fit_and_trace(m, 1e-13, c.pen, false);
    EXPECT_LT(run.worst_rise, -ceps);
    EXPECT_EQ(run.older_stop, c.older_stop);  // where a rise used to end the loop
    EXPECT_EQ(run.fit.iterations, c.iterations);
    EXPECT_LE(std::fabs(run.fit.improvement), ceps);
    EXPECT_LE(max_abs_diff(run.W, tight.W), 1e-6);
    EXPECT_LE(max_abs_diff(run.A, tight.A), 1e-6);
  }
}

}  // namespace velmora::testing
