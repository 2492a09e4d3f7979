// The interaction fit gives the same bits at every vector width this
// processor has: its row kernels (the weight step's target sums, omega and
// rho and normal sums, the scores, the start's scaling and the product terms,
// in the fused forms of the refresh and the start too, with rows weighted
// by draw counts too) against the SSE2 forms on row counts about the
// vector widths and the chunks, and whole
// runs with bootstrap samples (the model of the driver tests, and one with
// two terms on five indicators per component, odd N, under ridge and lasso,
// and with imputed cells; the samples without lasso fitted by their
// distinct drawn rows) whose every record and series must equal the SSE2
// run's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/linalg/simd_width.h>

#include "lint_als.h"
#include "lint_als_core.h"
#include "lint_driver_fixture.h"
#include "lint_random_columns.h"
#include "lint_terms.h"

namespace {

using namespace velmora::testing;
using velmora::runtime::SimdWidth;
namespace rt = velmora::runtime;
using velmora::interaction::Holder;

// The widths above SSE2 that this processor has.
std::vector<SimdWidth> wider_widths() {
  std::vector<SimdWidth> out;
  for (SimdWidth w : {SimdWidth::avx2, SimdWidth::avx512})
    if (static_cast<int>(w) <= static_cast<int>(rt::simd_width_available())) out.push_back(w);
  return out;
}

// Puts a width in force for a scope, and the widest back after it.
struct WidthInForce {
  explicit WidthInForce(SimdWidth w) { rt::set_simd_width(w); }
  ~WidthInForce() { rt::set_simd_width(rt::simd_width_available()); }
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The weighted squared deviations in eight lanes at every width, the SSE2
// form included, against the plain loop: row counts about the steps, signed
// zeros, values far apart, and a value not finite last or inside.
TEST(LintSimdWidths, WeightedSquareLanesAddAsThePlainLoop) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<SimdWidth> widths = wider_widths();
  widths.insert(widths.begin(), SimdWidth::sse2);
  for (int32_t N : {0, 1, 7, 8, 9, 15, 16, 17, 31, 33})
    for (double centre : {0.0, -0.0, 1.5, -1e200})
      for (double last : {2.0, -0.0, 1e300, inf, -inf, nan}) {
        std::vector<double> x(static_cast<size_t>(N)), w(static_cast<size_t>(N));
        for (int32_t i = 0; i < N; ++i) {
          const int32_t k = i % 5;
          x[size_t(i)] = k == 0 ? -0.0 : k == 1 ? 0.0 : k == 2 ? 1.3e150 * (i + 1) : k == 3 ? -1.7e-150 : 0.1 * i + 0.37;
          w[size_t(i)] = 3 + i % 4;
        }
        if (N > 0) x[size_t(N - 1)] = last;
        if (N > 9) x[4] = -inf;
        std::vector<double> expected(8);
        for (int32_t l = 0; l < 8; ++l) expected[size_t(l)] = 0.5 * l - 1.0;
        std::vector<double> start = expected;
        for (int32_t i = 0; i < N; ++i) {
          const double d = x[size_t(i)] - centre;
          expected[size_t(i & 7)] = expected[size_t(i & 7)] + (d * d) * w[size_t(i)];
        }
        for (SimdWidth width : widths) {
          WidthInForce force(width);
          std::vector<double> got = start;
          velmora::interaction::detail::weighted_square_lanes(x.data(), centre, w.data(), N, got.data());
          EXPECT_TRUE(same_bits(got, expected))
              << N << " rows, centre " << centre << ", last " << last << " at " << rt::simd_width_name(width);
        }
      }
}

TEST(LintSimdWidths, WeightNormalSumsGiveTheSse2Bits) {
  if (wider_widths().empty()) GTEST_SKIP() << "this processor has SSE2 only";
  std::mt19937_64 rng(29);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int32_t nr : {2, 3})
    for (int32_t nq : {1, 2, 3, 4, 5, 6, 7})
      for (int32_t N : {2, 7, 9, 16, 255, 256, 258, 611})
        for (int variant = 0; variant < 3; ++variant)
          for (int32_t absent : {-1, 0, nr - 1}) {
          // Rows dropped, and rows weighted by draw counts (1 to 5); every
          // target column present, or none for row 0 or the last partner.
          const bool drop = variant == 1, weighted = variant == 2;
          SCOPED_TRACE(::testing::Message() << "nr " << nr << ", nq " << nq << ", N " << N
                                            << (drop ? ", rows dropped" : "") << (weighted ? ", weighted" : "")
                                            << ", targets absent for " << absent);
          std::vector<double> counts(static_cast<size_t>(N));
          for (int32_t n = 0; n < N; ++n) counts[size_t(n)] = 1 + (n * 5 + nq) % 5;
          const auto draw = [&] { return u(rng); };
          const std::vector<double> D = partner_products(nr, drop, draw);
          const auto spread = [&] { return u(rng) * std::exp(u(rng)); };
          RandomColumns g = random_columns(nr, N, 1, spread);
          const RandomColumns x = random_columns(nq, N, 0, spread);
          const RandomColumns tc = random_columns(6, N, 0, draw);
          // One target column for k = 0, then one to six for each partner
          // (the SSE2 form takes them four at a time), but for `absent`.
          const Targets t = targets(
              nr, tc, [&](int32_t k, int32_t e) { return k != absent && e < (k == 0 ? 1 : 1 + (k + nq) % 6); },
              draw);
          const int32_t width = nq + 1;
          const velmora::interaction::detail::WeightRowInputs in{
              N, nr, nq, (width + 3) / 4 * 4, D.data(), g.at.data(), x.at.data(),
              t.cols.data(), t.tk.data(), t.tk2.data(), t.ts.data(), weighted ? counts.data() : nullptr};
          auto sums = [&](SimdWidth w) {
            WidthInForce force(w);
            std::vector<double> normal(size_t(width) * width),
                scratch(4 * size_t(nq) * (nq + 1) + 10 * size_t(nq));
            // A chunk of 256 rows at a time, as the weight step takes them.
            velmora::interaction::detail::weight_normal_begin(in, scratch.data());
            for (int32_t n0 = 0; n0 < N; n0 += 256)
              velmora::interaction::detail::weight_normal_rows(in, n0, std::min(N, n0 + 256), scratch.data());
            velmora::interaction::detail::weight_normal_end(in, scratch.data(), normal.data());
            return normal;
          };
          const std::vector<double> base = sums(SimdWidth::sse2);
          for (SimdWidth w : wider_widths()) EXPECT_TRUE(same_bits(sums(w), base)) << rt::simd_width_name(w);
        }
}

TEST(LintSimdWidths, ScoresAndTermsGiveTheSse2Bits) {
  if (wider_widths().empty()) GTEST_SKIP() << "this processor has SSE2 only";
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const int32_t J = 13, P = 4;
  for (int32_t N : {1, 6, 9, 128, 129, 611})
    for (int32_t K : {0, 1, 3, 5}) {
      SCOPED_TRACE(::testing::Message() << "N " << N << ", K " << K);
      std::vector<std::vector<double>> z(J);
      std::vector<const double*> zc;
      for (auto& c : z) {
        for (int32_t n = 0; n < N; ++n) c.push_back(u(rng));
        zc.push_back(c.data());
      }
      // Components of 1 to 10 nonzero weights, one with none.
      Holder W, pairs;
      rt::resize_2d(W.get(), J, P);
      for (int32_t p = 0; p < P; ++p)
        for (int32_t j = 0; j < J; ++j) W->data[j + int64_t(p) * J] = (j * 3 + p) % (p + 2) == 0 && p != 2 ? u(rng) : 0.0;
      rt::resize_2d(pairs.get(), K, K > 0 ? 2 : 0);
      for (int32_t k = 0; k < K; ++k) {
        pairs->data[k] = 1 + k % P;
        pairs->data[k + K] = 1 + (k * 2 + 1) % P;
      }
      // Draw counts 1 to 4 by row, the sample's size their sum.
      std::vector<double> counts(static_cast<size_t>(N));
      double draws = 0;
      for (int32_t n = 0; n < N; ++n) draws += counts[size_t(n)] = 1 + (n * 3) % 4;
      auto scores = [&](SimdWidth w, bool fused, bool weighted = false) {
        WidthInForce force(w);
        Holder G;
        std::vector<const double*> columns;
        std::vector<double> weights;
        if (fused) {
          velmora::interaction::detail::scores_with_terms(zc.data(), N, W.get(), pairs.get(), G.get(), &columns, &weights,
                                                          nullptr, weighted ? counts.data() : nullptr, draws);
        } else if (weighted) {
          velmora::interaction::detail::component_scores(zc.data(), N, W.get(), G.get(), &columns, &weights);
          velmora::interaction::detail::append_term_scores(pairs.get(), P, G.get(), counts.data(), draws);
        } else {
          velmora::interaction::detail::component_scores(zc.data(), N, W.get(), G.get(), &columns, &weights);
          velmora::interaction::detail::append_term_scores(pairs.get(), P, G.get());
        }
        EXPECT_EQ(rt::cols(G.get()), P + K);
        return std::vector<double>(G->data, G->data + rt::element_count(G.get()));
      };
      const std::vector<double> base = scores(SimdWidth::sse2, false);
      // The terms as lint_interaction_terms forms them from the scores.
      Holder F, T;
      rt::resize_2d(F.get(), N, P);
      std::copy(base.begin(), base.begin() + int64_t(N) * P, F->data);
      velmora::interaction::lint_interaction_terms(pairs.get(), F.get(), T.get());
      EXPECT_TRUE(same_bits(std::vector<double>(base.begin() + int64_t(N) * P, base.end()),
                            std::vector<double>(T->data, T->data + rt::element_count(T.get()))));
      EXPECT_TRUE(same_bits(scores(SimdWidth::sse2, true), base)) << "fused at sse2";
      const std::vector<double> weighted_base = scores(SimdWidth::sse2, false, true);
      EXPECT_TRUE(same_bits(scores(SimdWidth::sse2, true, true), weighted_base)) << "weighted, fused at sse2";
      for (SimdWidth w : wider_widths()) {
        EXPECT_TRUE(same_bits(scores(w, false), base)) << rt::simd_width_name(w);
        EXPECT_TRUE(same_bits(scores(w, true), base)) << rt::simd_width_name(w) << ", fused";
        EXPECT_TRUE(same_bits(scores(w, false, true), weighted_base)) << rt::simd_width_name(w) << ", weighted";
        EXPECT_TRUE(same_bits(scores(w, true, true), weighted_base)) << rt::simd_width_name(w) << ", weighted, fused";
      }
      // The start: the scores and weights scaled to mean square 1, then the
      // terms, as lint_scale_start_scores forms them.
      auto start = [&](SimdWidth w, bool fused, bool weighted = false) {
        WidthInForce force(w);
        Holder G, Ws, V;
        rt::resize_2d(Ws.get(), J, P);
        std::copy(W->data, W->data + int64_t(J) * P, Ws->data);
        rt::resize_2d(V.get(), J, J + P);
        for (int64_t e = 0; e < int64_t(J) * (J + P); ++e) V->data[e] = 0.5;
        std::vector<const double*> columns;
        std::vector<double> weights;
        if (fused || weighted) {
          velmora::interaction::detail::start_scores_with_terms(zc.data(), N, Ws.get(), V.get(), pairs.get(),
                                                                G.get(), &columns, &weights, nullptr,
                                                                weighted ? counts.data() : nullptr, draws);
        } else {
          velmora::interaction::detail::component_scores(zc.data(), N, Ws.get(), G.get(), &columns, &weights);
          velmora::interaction::lint_scale_start_scores(N, Ws.get(), V.get(), pairs.get(), G.get());
        }
        std::vector<double> out(G->data, G->data + rt::element_count(G.get()));
        out.insert(out.end(), Ws->data, Ws->data + int64_t(J) * P);
        out.insert(out.end(), V->data, V->data + int64_t(J) * (J + P));
        return out;
      };
      const std::vector<double> start_base = start(SimdWidth::sse2, false);
      EXPECT_TRUE(same_bits(start(SimdWidth::sse2, true), start_base)) << "start, fused at sse2";
      const std::vector<double> weighted_start = start(SimdWidth::sse2, true, true);
      for (SimdWidth w : wider_widths()) {
        EXPECT_TRUE(same_bits(start(w, false), start_base)) << "start, " << rt::simd_width_name(w);
        EXPECT_TRUE(same_bits(start(w, true), start_base)) << "start, fused, " << rt::simd_width_name(w);
        EXPECT_TRUE(same_bits(start(w, true, true), weighted_start)) << "start, weighted, " << rt::simd_width_name(w);
      }
    }
}

TEST(LintSimdWidths, TermCrossProductsGiveTheSse2Bits) {
  if (wider_widths().empty()) GTEST_SKIP() << "this processor has SSE2 only";
  std::mt19937_64 rng(37);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int32_t N : {1, 6, 9, 255, 256, 257, 611})
    for (int32_t P : {1, 4, 7})
      for (int32_t K : {1, 2, 5})
        for (bool weighted : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "N " << N << ", P " << P << ", K " << K << (weighted ? ", weighted" : ""));
          std::vector<double> G0(size_t(N) * (P + K)), counts(static_cast<size_t>(N)), means(static_cast<size_t>(K));
          for (double& g : G0) g = u(rng);
          for (double& w : counts) w = 1 + int(4 * std::fabs(u(rng)));
          for (double& m : means) m = u(rng);
          auto sums = [&](SimdWidth w) {
            WidthInForce force(w);
            std::vector<double> G = G0;
            Holder ft, tt, lanes;
            velmora::interaction::detail::score_term_products(G.data(), N, P, K, ft.get(), tt.get(), lanes.get(),
                                                               means.data(), weighted ? counts.data() : nullptr);
            std::vector<double> out(ft->data, ft->data + rt::element_count(ft.get()));
            out.insert(out.end(), tt->data, tt->data + rt::element_count(tt.get()));
            return out;
          };
          const std::vector<double> base = sums(SimdWidth::sse2);
          for (SimdWidth w : wider_widths()) EXPECT_TRUE(same_bits(sums(w), base)) << rt::simd_width_name(w);
        }
}

// Every record and series of a whole run with bootstrap samples.
std::vector<std::vector<double>> whole_run(const LintModel& m, double lnorm, bool impute, SimdWidth w) {
  WidthInForce force(w);
  if (!engine_state().initialized) initialize_engine();
  const RandomState start = engine_state().random;
  LintRun r(m, 6);
  r.in.lnorm = lnorm;
  if (lnorm != 0) put(r.in.lambda_B_grid, {1, 1}, {0.05});
  if (impute) {
    r.in.moption = 2;
    elem(r.in.Z.get(), 4, 2) = -9999;
    elem(r.in.Z.get(), 9, 5) = -9999;
  }
  r.in.ini_flag = 1;
  r.go();
  engine_state().random = start;
  std::vector<std::vector<double>> out;
  for (const DynArrayF64* a : {r.rec.ini.W, r.rec.ini.C, r.rec.ini.B, r.rec.ini.AVE, r.rec.ini.HTMT,
                               r.rec.ini.fsquared, r.rec.ini.VIFs, r.rec.ini.Z_imp})
    out.push_back(values(a));
  for (const DynArrayF64* s : {r.run.FIT_series.get(), r.run.SRMR_series.get(), r.run.OPE_series.get(),
                               r.run.OPEs_series.get(), r.run.W_replicates.get(), r.run.C_replicates.get(),
                               r.run.B_replicates.get(), r.run.CORF_replicates.get(), r.run.HTMT_replicates.get()})
    out.push_back(values(s));
  out.push_back({r.rec.ini.FIT, r.rec.ini.iterations});
  return out;
}

TEST(LintSimdWidths, WholeRunsGiveTheSse2Bits) {
  if (wider_widths().empty()) GTEST_SKIP() << "this processor has SSE2 only";
  LintModel two_terms;
  two_terms.N = 301;
  two_terms.P = 4;
  two_terms.per = 5;
  two_terms.pairs = {{1, 2}, {2, 3}};
  two_terms.paths = {{1, 4}, {2, 4}, {3, 4}, {5, 4}, {6, 4}};
  struct Case {
    const char* name;
    LintModel model;
    double lnorm;
    bool impute;
  };
  const Case cases[] = {{"driver model", LintModel{}, 0, false},
                        {"two terms, ridge", two_terms, 2, false},
                        {"two terms, lasso", two_terms, 1, false},
                        {"two terms, imputed", two_terms, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto base = whole_run(c.model, c.lnorm, c.impute, SimdWidth::sse2);
    ASSERT_GT(base[4].size(), 0u);  // samples were drawn
    for (SimdWidth w : wider_widths()) {
      const auto wide = whole_run(c.model, c.lnorm, c.impute, w);
      ASSERT_EQ(wide.size(), base.size());
      for (size_t k = 0; k < base.size(); ++k)
        EXPECT_TRUE(same_bits(wide[k], base[k])) << rt::simd_width_name(w) << ", record " << k;
    }
  }
}

}  // namespace
