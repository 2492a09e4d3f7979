/*
 * Checks the held-out error that LintFoldFit returns for one split of a model's rows. A fold is
 * cut from a generated model, its test and training parts are z-scored separately, and starting
 * scores are computed from the training part. The fitter takes that fold with the shared model
 * description and a penalty strength, and rewrites the A passed to it. Results are compared with a
 * full fit run directly on the training rows, with an error recomputed from dense matrices, and
 * between penalties at their limits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "lint_fixture.h"
#include "lint_fold_fit.h"
#include "lint_terms.h"

namespace velmora::testing {
namespace {

using namespace interaction;

// Rows [first, last) of Z, z-scored on their own.
void part_of(const DynArrayF64* Z, const std::vector<int32_t>& rows_list, DynArrayF64* out) {
  // rows_list holds zero-based row numbers, and the rows keep the order of that list.
  Holder raw;
  zeros(raw, int64_t(rows_list.size()), Z->size[1]);
  for (int32_t j = 0; j < Z->size[1]; ++j)
    for (size_t i = 0; i < rows_list.size(); ++i) cell(raw, int64_t(i), j) = cell(Z, rows_list[i], j);
  runtime::zscore_columns(raw, out);
}

struct Fold {
  Holder test, train, W, V, scores;
  // The order here is that of LintFold, not of the fields above; all five are Holders, so a
  // swapped pair would still compile.
  LintFold view() const { return {W, V, test, train, scores}; }
};

Fold make_fold(const LintCase& m, int32_t first, int32_t last) {
  std::vector<int32_t> test_rows, train_rows;
  // The test block is half-open: with N = 150, first = 50 and last = 100 it takes rows 50 to 99,
  // and the other 100 rows train.
  for (int32_t i = 0; i < m.N; ++i) (i >= first && i < last ? test_rows : train_rows).push_back(i);
  Fold f;
  part_of(m.Z, test_rows, f.test);
  part_of(m.Z, train_rows, f.train);
  copy(m.W, f.W);
  copy(m.V, f.V);
  // Runs last because it reads the training part, W and V filled above; no test row enters the
  // starting scores.
  lint_start_scores(f.train, f.W, f.V, m.IA, f.scores);
  return f;
}

interaction::LintModel shared_of(const LintCase& m, double lnorm) {
  interaction::LintModel s;
  s.weight_pattern = m.wp;
  s.pattern = m.lpp;
  s.pairs = m.IA;
  s.incidence = m.incidence;
  s.equality = m.equality;
  s.J = m.J;
  s.P = m.P;
  // Any lnorm other than 1 or 2 means no penalty.
  s.penalty = lnorm == 1 ? PathPenalty::lasso : lnorm == 2 ? PathPenalty::ridge : PathPenalty::none;
  return s;
}

// Part of the held-out error written with the dense matrices of the test part.
double dense_held_out(const LintCase& m, const Fold& f, const DynArrayF64* W, const DynArrayF64* A) {
  const int32_t n = f.test->size[0], J = m.J, P = m.P;
  Holder Ft, Vt, ZV, T, G, Psi, fit;
  runtime::matmul(f.test, W, Ft);
  zeros(Vt, J, J + P);
  for (int32_t j = 0; j < J; ++j) cell(Vt, j, j) = 1;
  for (int32_t p = 0; p < P; ++p) {
    double ss = 0;
    for (int32_t i = 0; i < n; ++i) ss += cell(Ft, i, p) * cell(Ft, i, p);
    // Root mean square with divisor n. Dividing both the scores and the column of Vt by s keeps
    // test * Vt equal to the rescaled scores: scores 3 and -3 give s = 3 and become 1 and -1.
    const double s = std::sqrt(ss / n);
    for (int32_t i = 0; i < n; ++i) cell(Ft, i, p) /= s;
    for (int32_t j = 0; j < J; ++j) cell(Vt, j, J + p) = cell(W, j, p) / s;
  }
  // The product terms are built from the rescaled scores, so this must follow the loop above.
  lint_interaction_terms(m.IA, Ft, T);
  zeros(G, n, m.Q());
  runtime::matmul(f.test, Vt, ZV);
  zeros(Psi, n, m.M());
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t c = 0; c < m.Q(); ++c) cell(G, i, c) = c < P ? cell(Ft, i, c) : cell(T, i, c - P);
    for (int32_t c = 0; c < m.M(); ++c)
      cell(Psi, i, c) = c < J + P ? cell(ZV, i, c) : cell(T, i, c - J - P);
  }
  runtime::matmul(G, A, fit);
  double ss = 0;
  for (int64_t k = 0; k < int64_t(n) * m.M(); ++k) ss += (Psi->data[k] - fit->data[k]) * (Psi->data[k] - fit->data[k]);
  // The squared residuals of all M columns are summed but divided by the rows alone, so this is an
  // error per row, not per cell.
  return ss / n;
}

TEST(LintFoldFit, EqualsTheInteractionAlsOnTheTrainingRows) {
  LintOptions o;
  o.N = 150;
  o.J = 9;
  o.pairs = {{1, 2}};
  LintCase m;
  make_lint_model(o, m);
  const Fold fold = make_fold(m, 50, 100);
  struct Case { const char* name; double lnorm, lambda; };
  const Case cases[] = {{"ridge", 2, 3.0}, {"lasso", 1, 2.0}, {"ridge 0", 2, 0.0}};
  LintFoldFit fitter;  // one set of working records for every fit
  Holder A;
  // A is not reset between cases, so each later fit starts from the A its predecessor left.
  copy(m.A, A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double e = fitter.fit(shared_of(m, c.lnorm), fold.view(), c.lambda, A);

    LintCase direct;
    make_lint_model(o, direct);
    copy(fold.train, direct.Z);
    direct.N = fold.train->size[0];
    copy(fold.W, direct.W);
    copy(fold.V, direct.V);
    for (int32_t p = 0; p < m.P; ++p) direct.loc_scale->data[p] = 0;
    direct.lnorm = c.lnorm;
    direct.lnorm_size[0] = direct.lnorm_size[1] = 1;
    direct.lambda = c.lambda;
    const LintFit ref = fit_lint(direct, 1000, 1e-4);
    // Equal counts require both fits to stop at the same step, a stricter check than close weights
    // alone.
    EXPECT_EQ(fitter.iterations(), ref.iterations);
    EXPECT_LT(max_abs_diff(fitter.weights(), ref.W), 1e-12);
    EXPECT_NEAR(e, dense_held_out(m, fold, fitter.weights(), A), 1e-12);
    EXPECT_TRUE(std::isfinite(e));
  }
}

TEST(LintFoldFit, PenaltyLimits) {
  LintOptions o;
  o.N = 120;
  o.J = 9;
  LintCase m;
  make_lint_model(o, m);
  const Fold fold = make_fold(m, 0, 40);
  LintFoldFit fitter;
  Holder A_none, A_ridge0, A_lasso;
  copy(m.A, A_none);
  copy(m.A, A_ridge0);
  copy(m.A, A_lasso);
  const double e_none = fitter.fit(shared_of(m, 0), fold.view(), 0.0, A_none);
  const double e_ridge0 = fitter.fit(shared_of(m, 2), fold.view(), 0.0, A_ridge0);
  // Exact equality is intended: a ridge of strength 0 must reproduce the unpenalised fit bit for
  // bit, not just closely.
  EXPECT_EQ(e_none, e_ridge0);
  EXPECT_EQ(max_abs_diff(A_none, A_ridge0), 0.0);
  fitter.fit(shared_of(m, 1), fold.view(), 1e9, A_lasso);
  // Only columns from J on are checked, and there only entries the pattern marks with 1 or more;
  // the huge lasso strength must make them exactly 0.
  for (int32_t r = 0; r < m.Q(); ++r)
    for (int32_t c = m.J; c < m.M(); ++c)
      if (cell(m.lpp, r, c) >= 1) EXPECT_EQ(cell(A_lasso, r, c), 0.0);
  // A left over from another fit changes nothing: the free entries are solved afresh.
  Holder A_again;
  // This start has those entries at 0, unlike m.A, so an equal error shows that the starting
  // values do not leak into the result.
  copy(A_lasso, A_again);
  const double e_again = fitter.fit(shared_of(m, 0), fold.view(), 0.0, A_again);
  EXPECT_EQ(e_again, e_none);
}

}  // namespace
}  // namespace velmora::testing
