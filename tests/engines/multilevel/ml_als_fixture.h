// Models of the multilevel ALS tests: J = 6, P = 2 over a table of layouts,
// with the calls of the estimators on Eigen matrices.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ml_als_impute.h"
#include "ml_als_multilevel.h"
#include "ml_als_reference.h"
#include "ml_arrays.h"
#include "ml_group_centering.h"
#include "ml_missing.h"

namespace velmora::multilevel::testing {

using Eigen::MatrixXd;
using runtime::ArrayHolder;

// Builds seeded two-component test models and runs the estimators on them. build turns a Layout
// into a reference::Model with data, patterns, starting values and the centering projector;
// with_missing_cells may then damage that model before an imputing fit. The fit functions copy the
// const model into fresh arrays, call an estimator on them and copy the results back, so one model
// can feed several fits. expect_close then compares results by size and within a tolerance.
struct Layout {
  std::string name;
  std::vector<int> sizes;
  bool cross_loading = false, fixed_loading = false, label_pair = false, canonical = false;
  bool sign_fix = false;
  double itmax = 300, ceps = 1e-10;
};

// Copies in Eigen's column-major storage order; from_array reads in the same order, so a round
// trip keeps each cell in its place.
inline void to_array(const MatrixXd& m, DynArrayF64* a) {
  runtime::resize_2d(a, m.rows(), m.cols());
  for (int64_t e = 0; e < m.size(); ++e) a->data[e] = m.data()[e];
}
inline MatrixXd from_array(const DynArrayF64* a) {
  MatrixXd m(runtime::rows(a), runtime::cols(a));
  for (int64_t e = 0; e < m.size(); ++e) m.data()[e] = a->data[e];
  return m;
}

// J = 6 indicators, P = 2 components (indicators 1-3 and 4-6), path 1 -> 2;
// group-specific loadings in data standardised over the whole sample.
inline reference::Model build(const Layout& L) {
  reference::Model m;
  const int J = 6, P = 2, T = J + 3 * P, C = int(L.sizes.size());
  m.J = J; m.P = P; m.C = C; m.sizes = L.sizes;
  m.itmax = L.itmax; m.ceps = L.ceps;
  int N = 0;
  for (int n : L.sizes) N += n;
  // The seed depends only on the number of groups, so layouts with equally many groups draw from
  // the same random sequence.
  std::mt19937 gen(7 + C);
  std::normal_distribution<double> normal;
  m.Z.resize(N, J);
  for (int g = 0, r = 0; g < C; ++g)
    for (int i = 0; i < L.sizes[g]; ++i, ++r) {
      // f2 keeps unit variance and correlates 0.6 with f1, since 0.36 + 0.64 = 1.
      const double f1 = normal(gen), f2 = 0.6 * f1 + 0.8 * normal(gen);
      for (int j = 0; j < J; ++j)
        m.Z(r, j) = (0.5 + 0.1 * g + 0.05 * j) * (j < 3 ? f1 : f2) + 0.6 * normal(gen);
    }
  // Centred over all groups together and then scaled to a unit sum of squares, not unit variance.
  m.Z.rowwise() -= m.Z.colwise().mean();
  for (int j = 0; j < J; ++j) m.Z.col(j) /= m.Z.col(j).norm();

  m.Wp = MatrixXd::Zero(J, P);
  MatrixXd Cp = MatrixXd::Zero(P, J), Cv = MatrixXd::Zero(P, J), Bp = MatrixXd::Zero(P, P);
  // 99 marks a free parameter. Cp is components by indicators, so Cp(1, 2) below is component 2 on
  // indicator 3.
  for (int j = 0; j < J; ++j) { m.Wp(j, j < 3 ? 0 : 1) = 99; Cp(j < 3 ? 0 : 1, j) = 99; }
  if (L.cross_loading) Cp(1, 2) = 99;
  if (L.fixed_loading) Cv(0, 5) = 0.5;  // fixed, no deviation
  if (L.canonical) Cp.row(1).setZero();
  Bp(0, 1) = 99;
  int nonzero = 0;
  for (int e = 0; e < Cp.size(); ++e) nonzero += (Cp.data()[e] != 0 || Cv.data()[e] != 0);
  nonzero += 1;
  // Slots per group in the deviation vector. A fixed loading counts too: the plain layout has 6 +
  // 1 = 7, the fixed-loading one 8, of which the reference group_step fills only the first 7.
  m.K = nonzero;

  // Columns of A are J loadings, an identity, P path columns and another identity: 6 + 2 + 2 + 2 =
  // 12 = T. The identities pass the deviations in D straight through, so A * D_g is [C + dC_g, B +
  // dB_g].
  m.Ap = MatrixXd::Zero(P, T);
  m.A = MatrixXd::Zero(P, T);
  m.Ap.leftCols(J) = Cp;
  m.A.leftCols(J) = Cv;
  m.Ap.block(0, J + P, P, P) = Bp;
  for (int p = 0; p < P; ++p) {
    m.Ap(p, J + p) = m.A(p, J + p) = 1;
    m.Ap(p, J + 2 * P + p) = m.A(p, J + 2 * P + p) = 1;
  }
  MatrixXd Dt = MatrixXd::Zero(T, J + P), Dv = MatrixXd::Zero(T, J + P);
  // Rows of a group's block mirror the columns of A: the ones carry the averages into the product,
  // and the 99 cells are deviations, which start at zero in Dv.
  for (int j = 0; j < J; ++j) Dt(j, j) = Dv(j, j) = 1;
  Dt.block(J, 0, P, J) = Cp;
  for (int p = 0; p < P; ++p) Dt(J + P + p, J + p) = Dv(J + P + p, J + p) = 1;
  Dt.block(J + 2 * P, J, P, P) = Bp;
  m.Dp.resize(C * T, J + P);
  m.D.resize(C * T, J + P);
  for (int g = 0; g < C; ++g) { m.Dp.middleRows(g * T, T) = Dt; m.D.middleRows(g * T, T) = Dv; }
  m.W = (m.Wp.array() == 99).cast<double>().matrix();
  // V = [I, W] makes Z * V equal to [Z, F]; its last P columns have to follow each change of W.
  m.V.resize(J, J + P);
  m.V << MatrixXd::Identity(J, J), m.W;
  // Label pair: loadings of indicators 1 and 2 share a label.
  int q = 0;
  for (int t = 0; t < J; ++t)
    for (int p = 0; p < P; ++p) q += Cp(p, t) == 99;
  q += 1;
  if (L.label_pair) {
    // The size must equal the number of free loadings and paths, or the reference skips the merge.
    // The 0.5 block averages the first two cells: 0.6 and 0.8 both become 0.7.
    m.equality = MatrixXd::Identity(q, q);
    m.equality.topLeftCorner(2, 2).setConstant(0.5);
  }
  ArrayHolder<double> lp, pp, proj;
  MatrixXd nz = ((Cp.array() != 0) || (Cv.array() != 0)).cast<double>().matrix();
  to_array(nz, lp);
  to_array(Bp, pp);
  ml_group_centering_projector(lp, pp, double(C), proj);
  m.projector = from_array(proj);
  // Markers are 1-based: component 1 takes indicator 1, component 2 indicator 4.
  m.loc_scale = L.sign_fix ? std::vector<int>{1, 4} : std::vector<int>{0, 0};
  return m;
}

// Fields that a call does not fill stay 0 x 0: Z after fit, Z and residual_cross after
// fit_products.
struct Fit {
  MatrixXd W, A, D, F, Z, C_avg, B_avg, dC, dB, residual_ss, residual_cross;
  double criterion = 0, iterations = 0, improvement = 0;
};

// work: the working state kept from an earlier call, or none.
inline Fit fit(const reference::Model& m, double itmax, double ceps, MlAlsWork* work = nullptr) {
  ArrayHolder<double> Z, Wp, Ap, Dp, W, A, D, V, eq, ls, Ca, Ba, dC, dB, F, rs, rc;
  to_array(m.Z, Z); to_array(m.Wp, Wp); to_array(m.Ap, Ap); to_array(m.Dp, Dp);
  to_array(m.W, W); to_array(m.A, A); to_array(m.D, D); to_array(m.V, V);
  to_array(m.equality, eq);
  MatrixXd l(1, m.P);
  for (int p = 0; p < m.P; ++p) l(0, p) = m.loc_scale[p];
  to_array(l, ls);
  std::vector<double> sizes(m.sizes.begin(), m.sizes.end());
  Fit out;
  ml_als_multilevel(Z, Wp, Ap, Dp, W, A, D, V, m.K, eq, m.J, m.P, m.C, sizes.data(), itmax, ceps,
                    ls, Ca, Ba, dC, dB, F, &out.criterion, rs, rc, &out.iterations,
                    &out.improvement, work);
  out.W = from_array(W); out.A = from_array(A); out.D = from_array(D); out.F = from_array(F);
  out.C_avg = from_array(Ca); out.B_avg = from_array(Ba); out.dC = from_array(dC);
  out.dB = from_array(dB); out.residual_ss = from_array(rs); out.residual_cross = from_array(rc);
  return out;
}

// The same fit from the model's group products (Eigen's Z_g'Z_g and column
// sums); F comes back 0 x P and FF holds F'F from Z'Z.
struct ProductsFit : Fit {
  MatrixXd FF;
};
inline ProductsFit fit_products(const reference::Model& m, double itmax, double ceps, MlAlsWork* work = nullptr) {
  ArrayHolder<double> Wp, Ap, Dp, W, A, D, V, eq, ls, Ca, Ba, dC, dB, F, rs, cross, FF, SW;
  to_array(m.Wp, Wp); to_array(m.Ap, Ap); to_array(m.Dp, Dp);
  to_array(m.W, W); to_array(m.A, A); to_array(m.D, D); to_array(m.V, V);
  to_array(m.equality, eq);
  MatrixXd l(1, m.P);
  for (int p = 0; p < m.P; ++p) l(0, p) = m.loc_scale[p];
  to_array(l, ls);
  MlSampleProducts given;
  // r is advanced before g, so it grows by the size of the group just handled: sizes 40, 60, 80
  // start at rows 0, 40 and 100.
  for (int g = 0, r = 0; g < m.C; r += m.sizes[size_t(g)], ++g) {
    const MatrixXd Zg = m.Z.middleRows(r, m.sizes[size_t(g)]);
    const MatrixXd S = Zg.transpose() * Zg;
    const Eigen::RowVectorXd sums = Zg.colwise().sum();
    given.size.push_back(m.sizes[size_t(g)]);
    given.cross.insert(given.cross.end(), S.data(), S.data() + S.size());
    given.sums.insert(given.sums.end(), sums.data(), sums.data() + sums.size());
  }
  ProductsFit out;
  ml_als_multilevel(given, Wp, Ap, Dp, W, A, D, V, m.K, eq, m.J, m.P, m.C, itmax, ceps, ls, Ca, Ba, dC, dB, F,
                    &out.criterion, rs, &out.iterations, &out.improvement, work);
  out.W = from_array(W); out.A = from_array(A); out.D = from_array(D); out.F = from_array(F);
  out.C_avg = from_array(Ca); out.B_avg = from_array(Ba); out.dC = from_array(dC);
  out.dB = from_array(dB); out.residual_ss = from_array(rs);
  to_array(m.Z.transpose() * m.Z, cross);
  ml_component_products(W, cross, FF, SW);
  out.FF = from_array(FF);
  return out;
}

// ml_als_impute on the model's Z, z_raw and missing code; Z comes back.
inline Fit fit_impute(const reference::Model& m, double itmax, double ceps) {
  ArrayHolder<double> Z, raw, Wp, Ap, Dp, W, A, D, V, eq, ls, Ca, Ba, dC, dB, F, rs, rc;
  to_array(m.Z, Z); to_array(m.z_raw, raw); to_array(m.Wp, Wp); to_array(m.Ap, Ap);
  to_array(m.Dp, Dp); to_array(m.W, W); to_array(m.A, A); to_array(m.D, D); to_array(m.V, V);
  to_array(m.equality, eq);
  MatrixXd l(1, m.P);
  for (int p = 0; p < m.P; ++p) l(0, p) = m.loc_scale[p];
  to_array(l, ls);
  std::vector<double> sizes(m.sizes.begin(), m.sizes.end());
  Fit out;
  ml_als_impute(Z, raw, Wp, Ap, Dp, W, A, D, V, m.K, eq, m.J, m.P, m.C, sizes.data(), itmax, ceps,
                m.missing_value, ls, Ca, Ba, dC, dB, F, &out.criterion, rs, rc, &out.iterations,
                &out.improvement);
  out.W = from_array(W); out.A = from_array(A); out.D = from_array(D); out.F = from_array(F);
  out.Z = from_array(Z);
  out.C_avg = from_array(Ca); out.B_avg = from_array(Ba); out.dC = from_array(dC);
  out.dB = from_array(dB); out.residual_ss = from_array(rs); out.residual_cross = from_array(rc);
  return out;
}

// Knocks out about one cell in 12 (and two cells of row 5) under `code`,
// then prepares the estimator's data from the damaged raw data.
inline void with_missing_cells(reference::Model& m, double code) {
  MatrixXd raw = m.Z;
  // As 7 * 7 = 49 leaves 1 modulo 12, the condition holds exactly when r % 12 == j: one row in
  // twelve per column.
  for (int r = 0; r < raw.rows(); ++r)
    for (int j = 0; j < raw.cols(); ++j)
      if ((r * 7 + j * 5) % 12 == 0) raw(r, j) = code;
  // The pattern already took (5, 5), so row 5 loses indicators 2, 5 and 6, and their estimates
  // depend on one another.
  raw(5, 1) = raw(5, 4) = code;
  // First the 1-based first row of each group, then the inclusive last rows: sizes 40, 60, 80 give
  // 1, 41, 101, 40, 100, 180.
  std::vector<double> table(2 * m.C);
  for (int g = 0, s = 0; g < m.C; ++g) {
    table[g] = s + 1;
    s += m.sizes[g];
    table[m.C + g] = s;
  }
  const int32_t size[2] = {m.C, 2};
  ArrayHolder<double> Z, std_, sub, keep;
  to_array(raw, Z);
  ml_prepare_missing(Z, table.data(), size, m.C, 3, code, std_, sub, keep);
  // The filled, standardised data become the starting Z, while z_raw keeps the code that tells
  // which cells to re-estimate.
  m.Z = from_array(std_);
  m.z_raw = from_array(keep);
  m.missing_value = code;
  m.impute = true;
}

inline void expect_close(const MatrixXd& a, const MatrixXd& b, double tol, const char* what) {
  // A failed ASSERT leaves only this function, before unequal sizes reach the subtraction; the
  // calling test goes on.
  ASSERT_EQ(a.rows(), b.rows()) << what;
  ASSERT_EQ(a.cols(), b.cols()) << what;
  // Relative to the largest entry of b above 1, absolute below: with tol 1e-10, a largest entry of
  // 50 allows 5e-9 and one of 0.02 allows 1e-10.
  const double scale = std::max(1.0, b.cwiseAbs().maxCoeff());
  EXPECT_LE((a - b).cwiseAbs().maxCoeff(), tol * scale) << what;
}

}  // namespace velmora::multilevel::testing
