// Generated interaction models for the tests and benchmarks: P components
// with J / P indicators each, the last component explained by the others and
// by the product terms, data z-scored with the population deviation.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

#include "lint_als.h"
#include "lint_statistics.h"
#include "mg_als_fixture.h"

namespace velmora::testing {

// Generates a model from a few options, fits it, and measures how far two results lie apart.
// make_lint_model fills a LintCase with data, patterns, start values and the arrays derived from
// them. The fit functions take that case as const and work on copies in a LintFit, so one case can
// be fitted repeatedly under different settings and the results compared. A test may edit the case
// between building and fitting.
struct LintOptions {
  int32_t N = 200, J = 8, P = 3;
  std::vector<std::pair<int32_t, int32_t>> pairs{{1, 2}};  // 1-based members
  uint32_t seed = 7;
  std::vector<int32_t> negative_first;  // components whose first indicator loads negatively
  bool sign_fixing = true;
  bool fixed_loading = false;  // a cross-loading held at 0.25 (pattern 0.5)
  bool tie_loadings = false;   // the first two loadings of component 1 share label 2
};

struct LintCase {
  int32_t N = 0, J = 0, P = 0, K = 0;
  Holder Z, wp, lpp, W, A, V, L, IA, incidence, equality, loc_scale;
  double lnorm = 0.0;
  int32_t lnorm_size[2] = {0, 0};
  double lambda = 0.0;
  // Q counts the rows of A (components, then terms) and M its columns (indicators, then
  // components, then terms). With J = 8, P = 3 and K = 1, Q is 4 and M is 12.
  int32_t Q() const { return P + K; }
  int32_t M() const { return J + P + K; }
};

inline void make_lint_model(const LintOptions& o, LintCase& m) {
  m.N = o.N;
  m.J = o.J;
  m.P = o.P;
  m.K = int32_t(o.pairs.size());
  const int32_t N = m.N, J = m.J, P = m.P, K = m.K, Q = P + K, M = J + Q;
  const int32_t per = J / P;
  // Indicators left over by the division go to the last component: J = 8 and P = 3 give per = 2,
  // and indicators 6 and 7 join 4 and 5 in component 2 (0-based). J must be at least P, or per is
  // 0 and the division fails.
  auto comp = [&](int32_t j) { return std::min(j / per, P - 1); };
  std::mt19937_64 rng(o.seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Holder raw;
  zeros(raw, N, J);
  for (int32_t i = 0; i < N; ++i) {
    std::vector<double> f(static_cast<size_t>(P));
    for (int32_t p = 0; p + 1 < P; ++p) f[size_t(p)] = normal(rng);
    double last = 0.0;
    for (int32_t p = 0; p + 1 < P; ++p) last += 0.4 * f[size_t(p)];
    for (const auto& [a, b] : o.pairs) last += 0.3 * f[size_t(a - 1)] * f[size_t(b - 1)];
    f[size_t(P - 1)] = last + 0.6 * normal(rng);
    for (int32_t j = 0; j < J; ++j) {
      const int32_t p = comp(j);
      double load = 0.6 + 0.05 * (j % per);
      for (int32_t q : o.negative_first)
        if (q - 1 == p && j == p * per) load = -load;
      cell(raw, i, j) = load * f[size_t(p)] + 0.7 * normal(rng);
    }
  }
  zeros(m.Z, N, J);
  for (int32_t j = 0; j < J; ++j) {
    double mean = 0.0, ss = 0.0;
    for (int32_t i = 0; i < N; ++i) mean += cell(raw, i, j);
    mean /= N;
    for (int32_t i = 0; i < N; ++i) ss += (cell(raw, i, j) - mean) * (cell(raw, i, j) - mean);
    // The sum of squares is divided by N, not N - 1, so each column of Z has mean square 1 up to
    // rounding.
    const double sd = std::sqrt(ss / N);
    for (int32_t i = 0; i < N; ++i) cell(m.Z, i, j) = (cell(raw, i, j) - mean) / sd;
  }
  zeros(m.wp, J, P);
  zeros(m.W, J, P);
  for (int32_t j = 0; j < J; ++j) {
    cell(m.wp, j, comp(j)) = 99;
    cell(m.W, j, comp(j)) = 1;
  }
  zeros(m.lpp, Q, M);
  zeros(m.A, Q, M);
  for (int32_t j = 0; j < J; ++j) cell(m.lpp, comp(j), j) = 99;
  // The rows include the terms: with J = 8, P = 3 and K = 1, column 10 is marked in rows 0, 1 and
  // 3.
  for (int32_t r = 0; r < Q; ++r)
    if (r != P - 1) cell(m.lpp, r, J + P - 1) = 99;  // everything explains the last component
  if (o.fixed_loading) {
    cell(m.lpp, 1, 0) = 0.5;
    cell(m.A, 1, 0) = 0.25;
  }
  // Equal labels tie entries together, so this has to come before equality_of reads lpp below. A
  // test that edits lpp afterwards must call equality_of again.
  if (o.tie_loadings) cell(m.lpp, 0, 0) = cell(m.lpp, 0, 1) = 2;
  // An identity block for the indicators is followed by the start weights of the components. The
  // terms get no column, since a product of components is not a linear combination of indicators.
  zeros(m.V, J, J + P);
  for (int32_t j = 0; j < J; ++j) {
    cell(m.V, j, j) = 1;
    cell(m.V, j, J + comp(j)) = 1;
  }
  zeros(m.L, J + P, J + P);
  for (int32_t k = 0; k < J + P; ++k) cell(m.L, k, k) = 1;
  zeros(m.IA, K, 2);
  for (int32_t k = 0; k < K; ++k) {
    cell(m.IA, k, 0) = o.pairs[size_t(k)].first;
    cell(m.IA, k, 1) = o.pairs[size_t(k)].second;
  }
  if (K == 0) zeros(m.IA, 0, 0);
  interaction::lint_interaction_incidence(m.IA, P, m.incidence);
  equality_of(m.lpp, m.equality);
  zeros(m.loc_scale, 1, P);
  if (o.sign_fixing)
    for (int32_t p = 0; p < P; ++p) m.loc_scale->data[p] = p * per + 1;
}

// Outputs of one fit; the model's start values are copied, not consumed.
struct LintFit {
  Holder W, A, V, scores, share, Z;
  double f = 0, iterations = 0, improvement = 0;
};

inline void start_of(const LintCase& m, LintFit& out) {
  copy(m.W, out.W);
  copy(m.A, out.A);
  copy(m.V, out.V);
  copy(m.Z, out.Z);
}

// The tests expect itmax 0 to give one iteration and itmax 4 to give five when ceps does not stop
// the loop sooner. With literal set, the weight step solves the full Kronecker system, the
// reference for the reduced one.
inline LintFit fit_lint(const LintCase& m, double itmax, double ceps, bool literal = false) {
  LintFit out;
  start_of(m, out);
  interaction::detail::lint_als_interaction_steps(
      out.Z, m.wp, m.lpp, out.W, out.A, out.V, m.IA, m.incidence, m.equality, m.J, m.P, itmax,
      ceps, &m.lnorm, m.lnorm_size, m.lambda, m.loc_scale, out.scores, &out.f, out.share,
      &out.iterations, &out.improvement, literal);
  return out;
}

inline LintFit fit_lint_impute(const LintCase& m, const DynArrayF64* z_raw, double code,
                               double itmax, double ceps) {
  LintFit out;
  start_of(m, out);
  interaction::lint_als_interaction_impute(
      out.Z, z_raw, m.wp, m.lpp, out.W, out.A, out.V, m.L, m.IA, m.incidence, m.equality, m.J,
      m.P, code, itmax, ceps, &m.lnorm, m.lnorm_size, m.lambda, m.loc_scale, out.scores, &out.f,
      out.share, &out.iterations, &out.improvement);
  return out;
}

// The count comes from a alone, so b must hold at least as many elements; shapes are not compared,
// and an empty a gives 0.
inline double max_abs_diff(const DynArrayF64* a, const DynArrayF64* b) {
  double d = 0.0;
  for (int64_t k = 0; k < runtime::element_count(a); ++k)
    d = std::max(d, std::fabs(a->data[k] - b->data[k]));
  return d;
}

}  // namespace velmora::testing
