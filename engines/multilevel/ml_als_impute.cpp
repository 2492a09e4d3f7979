// The imputation changes Z in every iteration, so the group cross-products
// are formed again after it; the steps that read the rows run once per run.
#include "ml_als_impute.h"

#include <cmath>

#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/run/stop_rule.h>

#include "ml_als_core.h"

namespace velmora::multilevel {

using namespace velmora::runtime;
using detail::at;
using detail::MultilevelAls;
using detail::Vec;

namespace {

// F := ZW centred by its blocked column means, each column and the matching
// columns of W and V divided by its length (blocked sum of squares).
void centred_unit_scores(const DynArrayF64* Z, DynArrayF64* W, DynArrayF64* V, DynArrayF64* F,
                         Vec& mean) {
  const int64_t N = rows(Z), J = rows(W), P = cols(W);
  matmul(Z, W, F);
  ArrayHolder<double> sums, squares;
  column_sums(F, sums, SumOrder::Blocked);
  mean.assign(size_t(P), 0.0);
  for (int64_t p = 0; p < P; ++p) {
    // The mean is kept as well as subtracted, because the caller hands the first one to
    // start_pass. Scores 1 and 3 give mean 2 and centred values -1 and 1, so the length taken
    // below is sqrt(2).
    mean[size_t(p)] = sums->data[p] / double(N);
    for (int64_t i = 0; i < N; ++i) at(F, i, p) = at(F, i, p) - mean[size_t(p)];
  }
  resize_2d(squares.get(), N, P);
  for (int64_t e = 0; e < N * P; ++e) squares->data[e] = F->data[e] * F->data[e];
  column_sums(squares, sums, SumOrder::Blocked);
  for (int64_t p = 0; p < P; ++p) {
    // The squares come from the centred F and are not divided by N, so each score column ends with
    // sum of squares 1, not variance 1.
    const double d = std::sqrt(sums->data[p]);
    for (int64_t i = 0; i < N; ++i) at(F, i, p) = at(F, i, p) / d;
    for (int64_t j = 0; j < J; ++j) {
      at(W, j, p) = at(W, j, p) / d;
      // The last P columns of V repeat W, so they must be rewritten whenever W is rescaled; ZV
      // would otherwise carry scores in the old scale.
      at(V, j, J + p) = at(W, j, p);
    }
    // The mean follows W into the new scale and so remains the column mean of Z times the rescaled
    // W.
    mean[size_t(p)] = mean[size_t(p)] / d;
  }
}

// Re-estimates the missing cells of every group, indicator by indicator:
// with R = V - W (A D_g), cell (r, j) := -(z_r E_j R R(j, :)') / sum R(j, :)^2.
void impute_cells(MultilevelAls& m, DynArrayF64* Z, const DynArrayF64* z_raw,
                  double missing_value) {
  const int64_t J = m.J, P = m.P, JP = J + P, N = m.N;
  m.layout_products();
  detail::Mat R;
  R.shape(J, JP);
  Vec v(static_cast<size_t>(JP));
  for (int64_t g = 0; g < m.C; ++g) {
    const detail::Mat& ad = m.AD[size_t(g)];
    for (int64_t c = 0; c < JP; ++c)
      for (int64_t j = 0; j < J; ++j) {
        double acc = 0.0;
        for (int64_t p = 0; p < P; ++p) acc += at(m.W, j, p) * ad(p, c);
        // A row z_r of this group has the residual z_r R over all J + P columns. R depends on the
        // group's coefficients but on no row, so it is formed once per group.
        R(j, c) = at(m.V, j, c) - acc;
      }
    const int64_t r0 = m.first[size_t(g)], r1 = r0 + m.count[size_t(g)];
    for (int64_t j = 0; j < J; ++j) {
      // The denominator depends on R alone, so all missing cells of indicator j in this group
      // share it.
      double q = 0.0;
      for (int64_t c = 0; c < JP; ++c) q += R(j, c) * R(j, c);
      for (int64_t r = r0; r < r1; ++r) {
        // The test reads z_raw, not Z: Z holds an estimate in this cell after the first iteration
        // and would no longer show it as missing.
        if (!is_missing(z_raw->data[j * N + r], missing_value)) continue;
        for (int64_t c = 0; c < JP; ++c) {
          double acc = 0.0;
          // The cell's own old value is left out, while the row's other cells are read from Z as
          // they now stand. If a row misses indicators 0 and 2, the estimate for 2 already uses
          // the new value for 0, so the order of j affects the result.
          for (int64_t k = 0; k < J; ++k) acc += (k == j ? 0.0 : at(Z, r, k)) * R(k, c);
          v[size_t(c)] = acc;
        }
        double num = 0.0;
        for (int64_t c = 0; c < JP; ++c) num += v[size_t(c)] * R(j, c);
        // This is the least-squares minimum of the sum over c of (v_c + z R(j, c))^2. With v = (1,
        // 2) and R(j, :) = (1, -1), num is -1 and q is 2, so z = 0.5 and the row's sum of squares
        // falls from 5 to 4.5.
        at(Z, r, j) = -num / q;
      }
    }
  }
}

// Every column of Z to unit length, by its plain sum of squares.
void unit_columns(DynArrayF64* Z) {
  const int64_t N = rows(Z), J = cols(Z);
  for (int64_t j = 0; j < J; ++j) {
    // Columns lie one after the other in memory, so column j starts at element j * N.
    double* col = Z->data + j * N;
    double ss = 0.0;
    for (int64_t i = 0; i < N; ++i) ss = i == 0 ? col[0] * col[0] : ss + col[i] * col[i];
    const double length = std::sqrt(ss);
    for (int64_t i = 0; i < N; ++i) col[i] = col[i] / length;
  }
}

// Sum over groups of the blocked sums of squares of Psi_g - F_g A D_g.
double criterion_on_rows(MultilevelAls& m, const DynArrayF64* Psi, const DynArrayF64* F) {
  const int64_t J = m.J, P = m.P, JP = J + P;
  ArrayHolder<double> E, sums;
  double f = 0.0;
  for (int64_t g = 0; g < m.C; ++g) {
    const detail::Mat& ad = m.AD[size_t(g)];
    const int64_t r0 = m.first[size_t(g)], n = m.count[size_t(g)];
    resize_2d(E.get(), n, JP);
    for (int64_t c = 0; c < JP; ++c)
      for (int64_t i = 0; i < n; ++i) {
        double acc = 0.0;
        for (int64_t p = 0; p < P; ++p) acc += at(F, r0 + i, p) * ad(p, c);
        const double e = at(Psi, r0 + i, c) - acc;
        at(E.get(), i, c) = e * e;
      }
    // E holds just this group's rows, so the blocked summation starts afresh in each group;
    // summing all N rows at once could round differently.
    column_sums(E, sums, SumOrder::Blocked);
    f = f + sum_row(sums);
  }
  return f;
}

}  // namespace

void ml_als_impute(DynArrayF64* Z, const DynArrayF64* z_raw, const DynArrayF64* W_pattern,
                   const DynArrayF64* A_pattern, const DynArrayF64* D_pattern, DynArrayF64* W,
                   DynArrayF64* A, DynArrayF64* D, DynArrayF64* V, double K,
                   const DynArrayF64* equality, double J, double P, double group_total,
                   const double* group_sizes, double itmax, double ceps, double missing_value,
                   const DynArrayF64* loc_scale, DynArrayF64* C_avg, DynArrayF64* B_avg,
                   DynArrayF64* dC, DynArrayF64* dB, DynArrayF64* F, double* criterion,
                   DynArrayF64* residual_ss, DynArrayF64* residual_cross, double* iterations,
                   double* improvement) {
  MultilevelAls m;
  m.Z = Z; m.Wp = W_pattern; m.Ap = A_pattern; m.Dp = D_pattern; m.equality = equality;
  m.W = W; m.A = A; m.D = D; m.V = V;
  m.bind(J, P, group_total, K, group_sizes);
  const int64_t N = m.N, Jn = m.J, Pn = m.P, C = m.C;
  *iterations = 0;
  *criterion = 0;

  m.cross_products();
  Vec mean;
  centred_unit_scores(Z, W, V, F, mean);
  m.start_pass(mean);
  *improvement = detail::kStartImprovement;
  // If the loop never runs, criterion stays 0 and improvement keeps its start value; this one
  // serves only as the base of the first difference.
  double previous = detail::kStartPrevious;

  ArrayHolder<double> Psi;
  while (runtime::keep_iterating_unless_stopped(*iterations, itmax, *improvement, ceps)) {
    *iterations = *iterations + 1;
    m.pass();
    // Psi also needs V as the pass left it. The steps below overwrite both Z and V, so forming it
    // later would change the criterion.
    matmul(Z, V, Psi);  // the fit is judged against the data before imputation
    impute_cells(m, Z, z_raw, missing_value);
    unit_columns(Z);
    // New cells and new column lengths change ZW, so the scores are centred and scaled again
    // before the criterion reads F. The mean it returns is not used here.
    centred_unit_scores(Z, W, V, F, mean);
    const double f = criterion_on_rows(m, Psi, F);
    m.cross_products();
    *criterion = f;
    *improvement = previous - f;
    // The difference is signed: going from 10 to 9.5 gives 0.5, and a rise in the criterion gives
    // a negative improvement.
    previous = f;
  }

  // Final values on the rows, from the re-estimated data and the last scores.
  m.copy_out(C_avg, B_avg, dC, dB);
  filled_2d(residual_ss, 1, Jn + Pn, 0.0);
  ArrayHolder<double> E, H, sums;
  resize_2d(E.get(), N, Jn);
  for (int64_t g = 0; g < C; ++g) {
    const int64_t r0 = m.first[size_t(g)], n = m.count[size_t(g)];
    resize_2d(H.get(), n, Jn + Pn);
    for (int64_t c = 0; c < Jn + Pn; ++c)
      for (int64_t i = 0; i < n; ++i) {
        const bool loading = c < Jn;
        // Columns below J are indicators and the rest are components, each counted from 0 in its
        // own block. With J = 3, c = 4 is component 1.
        const int64_t q = loading ? c : c - Jn;
        double acc = 0.0;
        // A group's coefficient is the average plus its deviation. Deviations are stacked P rows
        // per group, so with P = 2, row 0 of group 1 is row 2 of dC and dB.
        for (int64_t p = 0; p < Pn; ++p)
          acc += at(F, r0 + i, p) * (loading ? at(C_avg, p, q) + at(dC, g * Pn + p, q)
                                             : at(B_avg, p, q) + at(dB, g * Pn + p, q));
        const double e = (loading ? at(Z, r0 + i, q) : at(F, r0 + i, q)) - acc;
        // E spans all N rows and keeps indicator residuals only, while H is refilled for each
        // group with the squares of both kinds.
        if (loading) at(E.get(), r0 + i, q) = e;
        at(H.get(), i, c) = e * e;
      }
    column_sums(H, sums, SumOrder::Blocked);
    for (int64_t c = 0; c < Jn + Pn; ++c) residual_ss->data[c] = residual_ss->data[c] + sums->data[c];
  }
  // E'E gives the J x J residual cross-products over all groups together.
  matmul_tn(E, E, residual_cross);

  m.fix_signs(
      loc_scale,
      [&](int64_t p, int64_t s) {
        double dot = 0.0;
        for (int64_t i = 0; i < N; ++i) dot += at(F, i, p) * at(Z, i, s);
        return dot;
      },
      F, C_avg, B_avg, dC, dB);
}

}  // namespace velmora::multilevel
