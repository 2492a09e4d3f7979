#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <velmora/runtime/linalg/lu.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "lint_als_core.h"
#include "lint_fixture.h"
#include "lint_random_columns.h"
#include "lint_terms.h"
#include "mg_als_single_group.h"
#include "mg_product_nonzero.h"

namespace velmora::testing {
namespace {

using interaction::lint_interaction_terms;

struct TermCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> pairs;
};

const TermCase kTermCases[] = {
    {"one term", {{1, 2}}},
    {"two terms sharing a component", {{1, 2}, {1, 3}}},
    {"a square term", {{1, 1}}},
};

LintCase case_with(const std::vector<std::pair<int32_t, int32_t>>& pairs, int32_t P = 3) {
  LintOptions o;
  o.P = P;
  o.J = 3 * P;
  o.pairs = pairs;
  LintCase m;
  make_lint_model(o, m);
  return m;
}

TEST(LintAls, TermProductsAndScoresEqualTheRuntimeProducts) {
  // Shapes on both sides of the register blocks (pairs of columns up to
  // eight, four rows at a time), odd row counts for the tails, zero weights
  // that the scores skip; values of mixed sign and size, so that any other
  // order of the sums shows in the bits.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int32_t J : {1, 2, 3, 16, 17, 20, 23})
    for (int32_t N : {0, 1, 5, 131})
      for (int32_t K : {1, 2, 3, 4}) {
        SCOPED_TRACE(::testing::Message() << "J " << J << ", N " << N << ", K " << K);
        Holder Z, T, W, zt;
        runtime::resize_2d(Z.get(), N, J);
        runtime::resize_2d(T.get(), N, K);
        runtime::resize_2d(W.get(), J, K);
        for (int64_t e = 0; e < int64_t(N) * J; ++e) Z->data[e] = u(rng) * std::exp(u(rng));
        for (int64_t e = 0; e < int64_t(N) * K; ++e) T->data[e] = u(rng) * std::exp(u(rng));
        for (int64_t e = 0; e < int64_t(J) * K; ++e) W->data[e] = e % 3 == 1 ? 0.0 : u(rng);
        runtime::resize_2d(zt.get(), J, N);
        for (int32_t n = 0; n < N; ++n)
          for (int32_t j = 0; j < J; ++j) zt->data[j + int64_t(n) * J] = Z->data[n + int64_t(j) * N];
        Holder zt_fast;
        interaction::detail::transpose_data(Z, zt_fast);
        ASSERT_EQ(runtime::rows(zt_fast.get()), J);
        ASSERT_EQ(runtime::cols(zt_fast.get()), N);
        for (int64_t e = 0; e < int64_t(N) * J; ++e) ASSERT_EQ(zt_fast->data[e], zt->data[e]) << e;

        Holder ztt, ttt, ztt_ref, ttt_ref;
        interaction::detail::term_cross_products(zt->data, J, N, T->data, K, ztt, ttt);
        runtime::matmul(zt, T, ztt_ref);
        runtime::matmul_tn(T, T, ttt_ref);
        for (int64_t e = 0; e < int64_t(J) * K; ++e) ASSERT_EQ(ztt->data[e], ztt_ref->data[e]) << e;
        for (int64_t e = 0; e < int64_t(K) * K; ++e) ASSERT_EQ(ttt->data[e], ttt_ref->data[e]) << e;

        std::vector<const double*> columns, lists;
        for (int32_t j = 0; j < J; ++j) columns.push_back(Z->data + int64_t(j) * N);
        std::vector<double> weights;
        Holder F, F_ref;
        interaction::detail::component_scores(columns.data(), N, W, F, &lists, &weights);
        ASSERT_TRUE(basic::matmul_nonzero_terms_of_columns(columns, N, W, F_ref, true));
        ASSERT_EQ(runtime::rows(F.get()), N);
        ASSERT_EQ(runtime::cols(F.get()), K);
        for (int64_t e = 0; e < int64_t(N) * K; ++e) ASSERT_EQ(F->data[e], F_ref->data[e]) << e;

        // The terms appended to the scores, against the terms record.
        Holder pairs, terms;
        const int32_t nt = K + 1;
        runtime::resize_2d(pairs.get(), nt, 2);
        for (int32_t t = 0; t < nt; ++t) {
          pairs->data[t] = double(t % K + 1);
          pairs->data[t + nt] = double((t * 7 + 3) % K + 1);
        }
        lint_interaction_terms(pairs, F, terms);
        // The same terms into a record of their own.
        Holder own_terms;
        interaction::detail::term_scores(pairs, F, own_terms);
        ASSERT_EQ(runtime::rows(own_terms.get()), N);
        ASSERT_EQ(runtime::cols(own_terms.get()), nt);
        for (int64_t e = 0; e < int64_t(N) * nt; ++e) ASSERT_EQ(own_terms->data[e], terms->data[e]) << e;
        interaction::detail::append_term_scores(pairs, K, F);
        ASSERT_EQ(runtime::cols(F.get()), K + nt);
        for (int64_t e = 0; e < int64_t(N) * K; ++e) ASSERT_EQ(F->data[e], F_ref->data[e]) << e;
        for (int64_t e = 0; e < int64_t(N) * nt; ++e)
          ASSERT_EQ(F->data[int64_t(N) * K + e], terms->data[e]) << e;
      }
}

TEST(LintAls, WeightNormalSumsEqualTheRowByRowSums) {
  // The chunked sums against the plain row-by-row form, bit for bit: row
  // counts about the chunk of 256 rows and odd tails, every compiled width
  // and one past them, rows dropped (omega <= 0 from an indefinite D'D, a
  // NaN partner score) in some chunks and not in others; rows weighted by
  // draw counts too, whose sums run in eight lanes (counts past 8 rows and
  // tails of every length below 8).
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int32_t nr : {2, 3, 4})
    for (int32_t nq : {1, 2, 3, 4, 5, 6, 7})
      for (int32_t N : {0, 1, 2, 7, 13, 256, 257, 263, 600})
        for (int variant = 0; variant < 4; ++variant) {
          const bool drop = variant % 2 == 1, weighted = variant >= 2;
          SCOPED_TRACE(::testing::Message() << "nr " << nr << ", nq " << nq << ", N " << N
                                            << (drop ? ", rows dropped" : "") << (weighted ? ", weighted" : ""));
          std::vector<double> counts(static_cast<size_t>(N));
          for (int32_t n = 0; n < N; ++n) counts[size_t(n)] = 1 + (n * 7 + nq) % 4;
          const auto draw = [&] { return u(rng); };
          const std::vector<double> D = partner_products(nr, drop, draw);
          const auto spread = [&] { return u(rng) * std::exp(u(rng)); };
          RandomColumns g = random_columns(nr, N, 1, spread);
          if (drop && N > 300)
            for (int32_t k = 1; k < nr; ++k) g.values[size_t(k)][size_t(N - 5)] = std::numeric_limits<double>::quiet_NaN();
          const RandomColumns x = random_columns(nq, N, 0, spread);
          const RandomColumns tc = random_columns(3, N, 0, draw);
          // Columns of G d_k: none for k = 0, then the three spread over the rest.
          const Targets t =
              targets(nr, tc, [](int32_t k, int32_t e) { return k > 0 && ((e + k) % 2 == 0 || e == 0); }, draw);
          const int32_t width = nq + 1;
          const interaction::detail::WeightRowInputs in{
              N, nr, nq, (width + 3) / 4 * 4, D.data(), g.at.data(), x.at.data(),
              t.cols.data(), t.tk.data(), t.tk2.data(), t.ts.data(), weighted ? counts.data() : nullptr};
          std::vector<double> fast(size_t(width) * width), plain(fast.size()),
              scratch(weighted ? 4 * size_t(nq) * (nq + 1) + 10 * size_t(nq) : size_t(nq) * (nq + 1) + 4 * size_t(nq));
          interaction::detail::weight_normal_sums(in, fast.data(), scratch.data());
          interaction::detail::weight_normal_sums(in, plain.data(), scratch.data(), true);
          for (size_t e = 0; e < fast.size(); ++e) {
            if (std::isnan(plain[e])) EXPECT_TRUE(std::isnan(fast[e])) << e;
            else ASSERT_EQ(fast[e], plain[e]) << e;
          }
        }
}

TEST(LintAls, TermSumsFromTheScoresEqualThePlainSums) {
  // F'T, T'T and X'v of the weight targets a chunk of 256 rows at a time,
  // in two lanes (F'T and T'T of weighted rows in eight): against plain
  // sums, to rounding, about the chunk edges.
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int32_t N : {0, 1, 7, 256, 257, 600})
    for (int32_t P : {1, 3, 8})
      for (int32_t K : {1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << "N " << N << ", P " << P << ", K " << K);
        Holder G, ft, tt, lanes;
        runtime::resize_2d(G.get(), N, P + K);
        for (int64_t e = 0; e < int64_t(N) * (P + K); ++e) G->data[e] = u(rng);
        interaction::detail::score_term_products(G->data, N, P, K, ft, tt, lanes);
        auto plain = [&](int32_t a, int32_t b, double* scale) {
          double s = 0.0, m = 0.0;
          for (int32_t n = 0; n < N; ++n) {
            s += cell(G, n, a) * cell(G, n, b);
            m += std::fabs(cell(G, n, a) * cell(G, n, b));
          }
          *scale = m;
          return s;
        };
        double scale = 0.0;
        for (int32_t k = 0; k < K; ++k) {
          for (int32_t p = 0; p < P; ++p) {
            const double want = plain(p, P + k, &scale);
            EXPECT_NEAR(cell(ft, p, k), want, 1e-12 * (scale + 1.0));
          }
          for (int32_t l = 0; l < K; ++l) {
            const double want = plain(P + k, P + l, &scale);
            EXPECT_NEAR(cell(tt, k, l), want, 1e-12 * (scale + 1.0));
          }
        }
        // Rows weighted by draw counts (1 to 4), their sums in eight lanes.
        std::vector<double> counts(static_cast<size_t>(N));
        for (int32_t n = 0; n < N; ++n) counts[size_t(n)] = 1 + (n * 5 + K) % 4;
        Holder wft, wtt;
        interaction::detail::score_term_products(G->data, N, P, K, wft, wtt, lanes, nullptr, counts.data());
        auto weighted = [&](int32_t a, int32_t b, double* scale) {
          double s = 0.0, m = 0.0;
          for (int32_t n = 0; n < N; ++n) {
            s += cell(G, n, a) * cell(G, n, b) * counts[size_t(n)];
            m += std::fabs(cell(G, n, a) * cell(G, n, b)) * counts[size_t(n)];
          }
          *scale = m;
          return s;
        };
        for (int32_t k = 0; k < K; ++k) {
          for (int32_t p = 0; p < P; ++p)
            EXPECT_NEAR(cell(wft, p, k), weighted(p, P + k, &scale), 1e-12 * (scale + 1.0));
          for (int32_t l = 0; l < K; ++l)
            EXPECT_NEAR(cell(wtt, k, l), weighted(P + k, P + l, &scale), 1e-12 * (scale + 1.0));
        }
        // X'v, v = 0.5 T_0 - 2 T_last, added to what out held.
        std::vector<const double*> x, tc;
        for (int32_t p = 0; p < P; ++p) x.push_back(G->data + int64_t(p) * N);
        tc.push_back(G->data + int64_t(P) * N);
        tc.push_back(G->data + int64_t(P + K - 1) * N);
        const double tk[2] = {0.5, -2.0};
        std::vector<double> out(size_t(P), 1.0);
        interaction::detail::add_target_products(x.data(), P, tc.data(), tk, 0, 2, N, out.data());
        for (int32_t p = 0; p < P; ++p) {
          double s = 0.0, m = 0.0;
          for (int32_t n = 0; n < N; ++n) {
            const double v = cell(G, n, P) * 0.5 + cell(G, n, P + K - 1) * -2.0;
            s += cell(G, n, p) * v;
            m += std::fabs(cell(G, n, p) * v);
          }
          EXPECT_NEAR(out[size_t(p)], 1.0 + s, 1e-12 * (m + 1.0));
        }
      }
}

TEST(LintAls, ReducedWeightStepEqualsTheKroneckerSystem) {
  for (const TermCase& c : kTermCases) {
    SCOPED_TRACE(c.name);
    const LintCase m = case_with(c.pairs, 4);
    // One iteration from the same start: the only difference is the weight
    // system (and the order of the sums behind the cross-products).
    const LintFit reduced = fit_lint(m, 0, 1e-10, false);
    const LintFit literal = fit_lint(m, 0, 1e-10, true);
    EXPECT_EQ(reduced.iterations, 1);
    EXPECT_LT(max_abs_diff(reduced.W, literal.W), 1e-12);
    EXPECT_LT(max_abs_diff(reduced.A, literal.A), 1e-12);
  }
}

TEST(LintAls, DependentIndicatorsOfATermMemberFollowTheKroneckerSystem) {
  // Component 1 (in the term) has its second indicator equal to its first:
  // the weighted columns of its weight step are dependent, where the normal
  // equations are singular and the basic solution puts all the weight on
  // one of the two.
  for (const TermCase& c : kTermCases) {
    SCOPED_TRACE(c.name);
    LintCase m = case_with(c.pairs, 4);
    for (int32_t i = 0; i < m.N; ++i) cell(m.Z, i, 1) = cell(m.Z, i, 0);
    for (double itmax : {0.0, 30.0}) {
      const LintFit reduced = fit_lint(m, itmax, 1e-10, false);
      const LintFit literal = fit_lint(m, itmax, 1e-10, true);
      EXPECT_EQ(reduced.iterations, literal.iterations);
      EXPECT_EQ(cell(reduced.W, 0, 0) * cell(reduced.W, 1, 0), 0.0);
      EXPECT_LT(max_abs_diff(reduced.W, literal.W), 1e-12);
      EXPECT_LT(max_abs_diff(reduced.A, literal.A), 1e-12);
      EXPECT_LT(max_abs_diff(reduced.scores, literal.scores), 1e-11);
    }
  }
}

TEST(LintAls, WholeFitEqualsTheLiteralFit) {
  for (const TermCase& c : kTermCases) {
    SCOPED_TRACE(c.name);
    const LintCase m = case_with(c.pairs);
    const LintFit reduced = fit_lint(m, 300, 1e-8, false);
    const LintFit literal = fit_lint(m, 300, 1e-8, true);
    EXPECT_EQ(reduced.iterations, literal.iterations);
    EXPECT_LT(max_abs_diff(reduced.W, literal.W), 1e-10);
    EXPECT_LT(max_abs_diff(reduced.A, literal.A), 1e-10);
    EXPECT_LT(max_abs_diff(reduced.scores, literal.scores), 1e-10);
    EXPECT_NEAR(reduced.f, literal.f, 1e-10);
  }
}

// Entries of A fixed at a value other than 0 stay in every sum the
// reduced steps take over A's structure: a cross-loading and a path held
// where they start, with and without terms, fit as the literal steps do.
TEST(LintAls, EntriesFixedAwayFromZeroFitAsTheLiteralFit) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    bool loading, path;
  };
  const Case cases[] = {
      {"a fixed cross-loading, no term", {}, true, false},
      {"a fixed path, one term", {{1, 2}}, false, true},
      {"both, two terms sharing a component", {{1, 2}, {1, 3}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LintOptions o;
    o.P = 4;
    o.J = 12;
    o.pairs = c.pairs;
    o.fixed_loading = c.loading;
    LintCase m;
    make_lint_model(o, m);
    const int32_t path_col = m.J + m.P - 1;
    if (c.path) {
      cell(m.lpp, 1, path_col) = 0.5;
      cell(m.A, 1, path_col) = 0.3;
      equality_of(m.lpp, m.equality);
    }
    const LintFit reduced = fit_lint(m, 300, 1e-10, false);
    const LintFit literal = fit_lint(m, 300, 1e-10, true);
    EXPECT_EQ(reduced.iterations, literal.iterations);
    EXPECT_LT(max_abs_diff(reduced.W, literal.W), 1e-10);
    EXPECT_LT(max_abs_diff(reduced.A, literal.A), 1e-10);
    EXPECT_LT(max_abs_diff(reduced.scores, literal.scores), 1e-10);
    EXPECT_NEAR(reduced.f, literal.f, 1e-10);
    if (c.loading) EXPECT_EQ(std::fabs(cell(reduced.A, 1, 0)), 0.25);
    if (c.path) EXPECT_EQ(std::fabs(cell(reduced.A, 1, path_col)), 0.3);
  }
}

TEST(LintAls, WithoutTermsReachesTheFixedPointOfTheBasicAls) {
  LintOptions o;
  o.N = 500;
  o.J = 9;
  o.pairs = {};
  LintCase m;
  make_lint_model(o, m);
  const LintFit ours = fit_lint(m, 5000, 1e-10);
  ASSERT_LE(ours.iterations, 5000);

  Holder Zs, W, A, V, scores, res;
  copy(m.Z, Zs);
  for (int64_t k = 0; k < runtime::element_count(Zs.get()); ++k) Zs->data[k] /= std::sqrt(double(m.N));
  copy(m.W, W);
  copy(m.A, A);
  copy(m.V, V);
  double f = 0, it = 0, imp = 0;
  basic::mg_als_single_group(Zs, m.wp, m.lpp, W, A, V, m.L, m.equality, m.J, m.P, 5000, 1e-10,
                             m.loc_scale, scores, &f, res, &it, &imp);
  ASSERT_LE(it, 5000);
  EXPECT_LT(max_abs_diff(ours.W, W), 1e-6);
  EXPECT_LT(max_abs_diff(ours.A, A), 1e-6);
}

// Least squares of every free block of A on the returned scores.
void expect_least_squares(const LintCase& m, const LintFit& fit, double tol) {
  const int32_t N = m.N, J = m.J, Q = m.Q(), M = m.M();
  for (int32_t t = 0; t < M; ++t) {
    std::vector<int32_t> S;
    for (int32_t r = 0; r < Q; ++r)
      if (cell(m.lpp, r, t) >= 1) S.push_back(r);
    if (S.empty()) continue;
    Holder X, y, xtx, xty(1);
    zeros(X, N, int64_t(S.size()));
    zeros(y, N, 1);
    for (int32_t i = 0; i < N; ++i) {
      double fixed = 0.0;
      for (int32_t r = 0; r < Q; ++r)
        if (cell(m.lpp, r, t) < 1) fixed += cell(fit.scores, i, r) * cell(fit.A, r, t);
      y->data[i] = (t < J ? cell(fit.Z, i, t) : cell(fit.scores, i, t - J)) - fixed;
      for (size_t a = 0; a < S.size(); ++a) cell(X, i, int64_t(a)) = cell(fit.scores, i, S[a]);
    }
    runtime::matmul_tn(X, X, xtx);
    runtime::matmul_tn(X, y, xty);
    runtime::resize_1d(xty.get(), int64_t(S.size()));
    runtime::solve_left(xtx, xty);
    for (size_t a = 0; a < S.size(); ++a) EXPECT_NEAR(cell(fit.A, S[a], t), xty->data[a], tol);
  }
}

TEST(LintAls, UnpenalisedEstimatesAreLeastSquaresOnTheReturnedScores) {
  for (const TermCase& c : kTermCases) {
    SCOPED_TRACE(c.name);
    LintCase m = case_with(c.pairs);
    const LintFit none = fit_lint(m, 300, 1e-9);
    expect_least_squares(m, none, 1e-10);
    m.lnorm = 2;
    m.lnorm_size[0] = m.lnorm_size[1] = 1;
    m.lambda = 0.0;
    const LintFit ridge0 = fit_lint(m, 300, 1e-9);
    EXPECT_EQ(max_abs_diff(none.A, ridge0.A), 0.0);
    EXPECT_EQ(max_abs_diff(none.W, ridge0.W), 0.0);
    EXPECT_EQ(none.iterations, ridge0.iterations);
  }
}

TEST(LintAls, PenaltiesShrinkOnlyThePaths) {
  LintCase m = case_with({{1, 2}});
  const LintFit none = fit_lint(m, 300, 1e-9);
  m.lnorm_size[0] = m.lnorm_size[1] = 1;
  m.lambda = 1e9;  // above every |z|: the lasso zeroes every path
  m.lnorm = 1;
  const LintFit lasso = fit_lint(m, 300, 1e-9);
  for (int32_t r = 0; r < m.Q(); ++r)
    for (int32_t c = 0; c < m.Q(); ++c)
      if (cell(m.lpp, r, m.J + c) >= 1) EXPECT_EQ(cell(lasso.A, r, m.J + c), 0.0);
  m.lnorm = 2;
  m.lambda = 50;
  const LintFit ridge = fit_lint(m, 300, 1e-9);
  double sum_none = 0, sum_ridge = 0;
  for (int32_t r = 0; r < m.Q(); ++r) {
    sum_none += std::fabs(cell(none.A, r, m.J + m.P - 1));
    sum_ridge += std::fabs(cell(ridge.A, r, m.J + m.P - 1));
  }
  EXPECT_LT(sum_ridge, sum_none);
  m.lnorm = 3;  // no such type: unpenalised
  const LintFit other = fit_lint(m, 300, 1e-9);
  EXPECT_EQ(max_abs_diff(none.A, other.A), 0.0);
}

// SS(Psi - Gamma A) per column from the returned estimates, as residual shares.
std::vector<double> shares_of(const LintCase& m, const LintFit& fit) {
  std::vector<double> out;
  Holder T, var;
  runtime::resize_2d(T.get(), m.N, m.K);
  for (int64_t k = 0; k < int64_t(m.N) * m.K; ++k) T->data[k] = fit.scores->data[int64_t(m.N) * m.P + k];
  runtime::column_var_pop(T, var);
  for (int32_t t = 0; t < m.M(); ++t) {
    double ss = 0.0;
    for (int32_t i = 0; i < m.N; ++i) {
      double e = t < m.J ? cell(fit.Z, i, t) : cell(fit.scores, i, t - m.J);
      for (int32_t r = 0; r < m.Q(); ++r) e -= cell(fit.scores, i, r) * cell(fit.A, r, t);
      ss += e * e;
    }
    double share = ss / m.N;
    if (t >= m.J + m.P) share /= var->data[t - m.J - m.P];
    out.push_back(share);
  }
  return out;
}

// Whether the term columns of the fit's scores are, bit for bit, the terms
// of its component columns: kept from the last refresh, or formed again
// after a sign change.
bool terms_of_final_components(const LintCase& m, const LintFit& fit) {
  Holder F, T;
  runtime::resize_2d(F.get(), m.N, m.P);
  for (int64_t k = 0; k < int64_t(m.N) * m.P; ++k) F->data[k] = fit.scores->data[k];
  lint_interaction_terms(m.IA, F, T);
  for (int64_t k = 0; k < int64_t(m.N) * m.K; ++k)
    if (std::memcmp(&T->data[k], &fit.scores->data[int64_t(m.N) * m.P + k], sizeof(double)) != 0) return false;
  return true;
}

TEST(LintAls, SignFixingKeepsTheResidualAndTurnsTheTermPath) {
  LintOptions o;
  o.J = 9;
  o.negative_first = {1, 2};  // the first indicators of both members load negatively
  LintCase unsigned_case;
  o.sign_fixing = false;
  make_lint_model(o, unsigned_case);
  const LintFit plain = fit_lint(unsigned_case, 500, 1e-10);

  EXPECT_TRUE(terms_of_final_components(unsigned_case, plain));
  const int32_t term_path_row = 3, target = unsigned_case.J + 2;
  const double plain_path = cell(plain.A, term_path_row, target);
  ASSERT_GT(std::fabs(plain_path), 0.05);
  // Unsigned, both members point away from their first indicators.
  for (int32_t p = 0; p < 2; ++p) {
    double v = 0.0;
    for (int32_t i = 0; i < plain.Z->size[0]; ++i) v += cell(plain.scores, i, p) * cell(plain.Z, i, 3 * p);
    ASSERT_LT(v, 0.0);
  }

  struct Flip { const char* name; std::vector<int32_t> fixed; double sign; };
  const Flip flips[] = {{"moderator alone", {2}, -1.0}, {"both members", {1, 2}, 1.0}};
  for (const Flip& f : flips) {
    SCOPED_TRACE(f.name);
    LintCase m;
    o.sign_fixing = false;
    make_lint_model(o, m);
    for (int32_t p : f.fixed) m.loc_scale->data[p - 1] = (p - 1) * (m.J / m.P) + 1;
    const LintFit fit = fit_lint(m, 500, 1e-10);
    const std::vector<double> shares = shares_of(m, fit);
    for (int32_t t = 0; t < m.M(); ++t) EXPECT_NEAR(shares[size_t(t)], fit.share->data[t], 1e-10);
    EXPECT_NEAR(cell(fit.A, term_path_row, target), f.sign * plain_path, 1e-10);
    EXPECT_TRUE(terms_of_final_components(m, fit));
    for (int32_t p : f.fixed) {
      double v = 0.0;
      const int32_t l = int32_t(m.loc_scale->data[p - 1]) - 1;
      for (int32_t i = 0; i < m.N; ++i) v += cell(fit.scores, i, p - 1) * cell(fit.Z, i, l);
      EXPECT_GE(v, 0.0);
    }
  }
}

TEST(LintAls, LoopInvariants) {
  LintOptions o;
  o.fixed_loading = true;
  o.tie_loadings = true;
  LintCase m;
  make_lint_model(o, m);
  const int32_t fixed_pos = 1 + 0 * m.Q();
  struct Case { const char* name; double itmax, ceps, iterations; };
  const Case cases[] = {
      {"itmax 0", 0, 1e-10, 1},
      {"ceps 1e5", 100, 100000, 0},
      {"two iterations", 1, 1e-12, 2},
      {"five iterations", 4, 1e-12, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LintFit fit = fit_lint(m, c.itmax, c.ceps);
    EXPECT_EQ(fit.iterations, c.iterations);
    if (c.iterations == 0) EXPECT_EQ(fit.improvement, 100000);
    EXPECT_EQ(fit.A->data[fixed_pos], m.A->data[fixed_pos]);
    EXPECT_EQ(cell(fit.A, 0, 0), cell(fit.A, 0, 1));
    EXPECT_EQ(runtime::element_count(fit.share.get()), m.M());
    double sum = 0.0;
    for (int32_t t = 0; t < m.M(); ++t) {
      EXPECT_TRUE(std::isfinite(fit.share->data[t]));
      sum += fit.share->data[t];
    }
    EXPECT_DOUBLE_EQ(fit.f, sum);
    for (int64_t k = 0; k < runtime::element_count(fit.scores.get()); ++k)
      ASSERT_TRUE(std::isfinite(fit.scores->data[k]));
  }
  // With ceps 0 only a criterion that does not fall ends the loop early.
  const LintFit stalled = fit_lint(m, 100000, 0.0);
  EXPECT_LT(stalled.iterations, 100000);
  EXPECT_LE(stalled.improvement, 0.0);
}

TEST(LintAls, ComponentSignWithAnIndicatorOutsideTheDataIsLeft) {
  LintCase m = case_with({{1, 2}});
  m.loc_scale->data[0] = m.J + 5;
  m.loc_scale->data[1] = -3;
  m.loc_scale->data[2] = std::numeric_limits<double>::quiet_NaN();
  const LintFit odd = fit_lint(m, 50, 1e-8);
  LintCase none = case_with({{1, 2}});
  for (int32_t p = 0; p < none.P; ++p) none.loc_scale->data[p] = 0;
  const LintFit unsigned_fit = fit_lint(none, 50, 1e-8);
  EXPECT_EQ(max_abs_diff(odd.A, unsigned_fit.A), 0.0);
}

// A sample as its distinct rows, each weighted by how often it was drawn,
// fits as the same rows repeated in draw order: the same iterations, and
// estimates, criterion, shares, Z'Z and score correlations equal to a
// tight relative tolerance (a wrong weight or divisor moves them by far
// more). Fixed iteration counts, so both fits take the same steps.
// Without terms and with the sample's Z'Z given, the fit may be told that
// the rows are absent: its distinct rows then hold NaN, which any read of
// a row would carry into every estimate.
TEST(LintAls, DistinctRowsWeightedByTheirCountsFitAsTheDrawnRows) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    int32_t N;
    bool ridge, term_on_indicator, dependent;
    std::vector<int32_t> negative_first;
    bool rows_absent = false;
  };
  const Case cases[] = {
      {"no term", {}, 41, false, false, false, {}},
      {"no term, rows absent, ridge, signs turned", {}, 61, true, false, false, {1, 3}, true},
      {"one term, odd rows", {{1, 2}}, 41, false, false, false, {}},
      {"two terms sharing a component, ridge, rows past a chunk", {{1, 2}, {2, 3}}, 301, true, false, false, {}},
      {"a square term, signs turned", {{1, 1}}, 60, false, false, false, {1, 2}},
      {"a term loading on an indicator", {{1, 2}}, 57, false, true, false, {}},
      {"dependent indicators of a term member", {{1, 2}, {1, 3}}, 80, false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LintOptions o;
    o.N = c.N;
    o.P = 4;
    o.J = 12;
    o.pairs = c.pairs;
    o.negative_first = c.negative_first;
    LintCase distinct;
    make_lint_model(o, distinct);
    if (c.term_on_indicator && distinct.K > 0) cell(distinct.lpp, distinct.P, 0) = 99;
    if (c.dependent)
      for (int32_t i = 0; i < distinct.N; ++i) cell(distinct.Z, i, 1) = cell(distinct.Z, i, 0);
    if (c.ridge) {
      distinct.lnorm = 2;
      distinct.lnorm_size[0] = distinct.lnorm_size[1] = 1;
      distinct.lambda = 0.1;
    }
    // Counts 1 to 4 by row, the draws shuffled.
    std::vector<double> counts(size_t(distinct.N));
    std::vector<int32_t> draws;
    for (int32_t i = 0; i < distinct.N; ++i) {
      counts[size_t(i)] = 1 + (i * 7 + 3) % 4;
      for (int32_t k = 0; k < int32_t(counts[size_t(i)]); ++k) draws.push_back(i);
    }
    std::shuffle(draws.begin(), draws.end(), std::mt19937_64(11));
    const int32_t n = int32_t(draws.size());
    LintCase drawn;
    make_lint_model(o, drawn);
    if (c.term_on_indicator && drawn.K > 0) cell(drawn.lpp, drawn.P, 0) = 99;
    zeros(drawn.Z, n, distinct.J);
    for (int32_t k = 0; k < n; ++k)
      for (int32_t j = 0; j < distinct.J; ++j) cell(drawn.Z, k, j) = cell(distinct.Z, draws[size_t(k)], j);
    drawn.N = n;
    drawn.lnorm = distinct.lnorm;
    drawn.lnorm_size[0] = distinct.lnorm_size[0];
    drawn.lnorm_size[1] = distinct.lnorm_size[1];
    drawn.lambda = distinct.lambda;

    struct Out {
      LintFit fit;
      Holder ztz, correlations;
      bool has_correlations = false;
    };
    // The drawn rows' Z'Z, for the fit without rows.
    Holder drawn_ztz;
    runtime::matmul_tn(drawn.Z, drawn.Z, drawn_ztz);
    auto run = [&](const LintCase& m, const double* weights) {
      Out out;
      const bool absent = weights != nullptr && c.rows_absent;
      const interaction::LintRowWeights rows{weights, double(n), absent ? drawn_ztz.get() : nullptr, absent};
      start_of(m, out.fit);
      if (absent)
        for (int64_t k = 0; k < runtime::element_count(out.fit.Z.get()); ++k)
          out.fit.Z->data[k] = std::numeric_limits<double>::quiet_NaN();
      interaction::InteractionAls als;
      interaction::detail::lint_als_interaction_steps(
          out.fit.Z, m.wp, m.lpp, out.fit.W, out.fit.A, out.fit.V, m.IA, m.incidence, m.equality, m.J, m.P, 25,
          -1.0, &m.lnorm, m.lnorm_size, m.lambda, m.loc_scale, out.fit.scores, &out.fit.f, out.fit.share,
          &out.fit.iterations, &out.fit.improvement, false, &als,
          weights != nullptr ? &rows : nullptr);
      copy(als.data_cross_products(), out.ztz);
      out.has_correlations = als.score_correlations(out.correlations, true);
      return out;
    };
    const Out reference = run(drawn, nullptr);
    const Out weighted = run(distinct, counts.data());
    EXPECT_EQ(weighted.fit.iterations, reference.fit.iterations);
    auto near = [](const DynArrayF64* a, const DynArrayF64* b, const char* what) {
      ASSERT_EQ(runtime::element_count(a), runtime::element_count(b)) << what;
      for (int64_t k = 0; k < runtime::element_count(a); ++k)
        EXPECT_NEAR(a->data[k], b->data[k], 1e-10 * std::max(1.0, std::fabs(b->data[k]))) << what << " " << k;
    };
    near(weighted.fit.W, reference.fit.W, "W");
    near(weighted.fit.A, reference.fit.A, "A");
    near(weighted.fit.share, reference.fit.share, "shares");
    near(weighted.ztz, reference.ztz, "Z'Z");
    EXPECT_NEAR(weighted.fit.f, reference.fit.f, 1e-10 * std::fabs(reference.fit.f));
    ASSERT_EQ(weighted.has_correlations, reference.has_correlations);
    if (reference.has_correlations) near(weighted.correlations, reference.correlations, "score correlations");
    // A fit without rows forms no scores.
    if (c.rows_absent) continue;
    // Every drawn row's scores are its distinct row's.
    const int32_t Q = distinct.Q();
    ASSERT_EQ(runtime::rows(weighted.fit.scores.get()), distinct.N);
    ASSERT_EQ(runtime::cols(weighted.fit.scores.get()), Q);
    double worst = 0.0;
    for (int32_t k = 0; k < n; ++k)
      for (int32_t q = 0; q < Q; ++q)
        worst = std::max(worst, std::fabs(cell(weighted.fit.scores, draws[size_t(k)], q) -
                                          cell(reference.fit.scores, k, q)));
    EXPECT_LT(worst, 1e-10);
  }
}

}  // namespace
}  // namespace velmora::testing
