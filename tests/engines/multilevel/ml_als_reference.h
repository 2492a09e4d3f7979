// The multilevel ALS written out literally on the N data rows, with the
// dense group-centering projector: the yardstick of the estimator, which
// works on the groups' cross-products and centres in place.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <vector>

namespace velmora::multilevel::reference {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Fits the multilevel model by alternating least squares, each update written as plain matrix
// algebra. run takes its Model by value, so the caller's copy keeps the starting values. After
// normalising the component scores F, it repeats weights, averages over groups, group deviations
// and, if asked, imputation until the criterion settles. These steps are lambdas sharing m, F and
// Psi = Z * V, so F and Psi are rebuilt after the weights change and before the averages read
// them.
struct Model {
  int J = 0, P = 0, C = 0, K = 0;
  MatrixXd Z, Wp, Ap, Dp, W, A, D, V, projector, equality;  // equality 0 x 0: no labels
  std::vector<int> sizes;
  std::vector<int> loc_scale;  // 1-based marker indicator per component, 0 none
  double itmax = 0, ceps = 0;
  // Least-squares imputation: the cells of z_raw equal to missing_value are
  // re-estimated in every iteration.
  bool impute = false;
  MatrixXd z_raw;
  double missing_value = 0;
};

struct Result {
  MatrixXd W, A, D, F, Z, residual_ss, residual_cross;
  double criterion = 0, iterations = 0, improvement = 0;
};

// Pseudo-inverse from the singular values above a cutoff: the spacing of doubles at the largest
// one times the larger dimension. For a 2 x 2 matrix with s(0) = 1 that is about 4.4e-16. A zero
// matrix gives zero, an empty one is returned as it is.
inline MatrixXd pinv(const MatrixXd& G) {
  if (G.size() == 0) return G;
  Eigen::JacobiSVD<MatrixXd> svd(G, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const VectorXd s = svd.singularValues();
  const double cut = std::nextafter(s(0), 1e300) - s(0);
  MatrixXd out = MatrixXd::Zero(G.cols(), G.rows());
  for (int i = 0; i < s.size(); ++i)
    if (s(i) > cut * double(std::max(G.rows(), G.cols())))
      out += svd.matrixV().col(i) * (1.0 / s(i)) * svd.matrixU().col(i).transpose();
  return out;
}

// Row offsets, counted from r0, of the cells in column c that hold exactly 99.
inline std::vector<int> free_of(const MatrixXd& pat, int r0, int n, int c) {
  std::vector<int> idx;
  for (int r = 0; r < n; ++r)
    if (pat(r0 + r, c) == 99.0) idx.push_back(r);
  return idx;
}

inline Result run(Model m) {
  const int J = m.J, P = m.P, C = m.C, T = J + 3 * P, JP = J + P, N = int(m.Z.rows());
  std::vector<int> first(C);
  for (int g = 0, s = 0; g < C; ++g) { first[g] = s; s += m.sizes[g]; }
  // Returns a view, not a copy, so X must be a named matrix that outlives it; an expression would
  // leave the view dangling.
  auto rowsg = [&](const MatrixXd& X, int g) { return X.middleRows(first[g], m.sizes[g]); };
  auto Dg = [&](int g) { return MatrixXd(m.D.middleRows(g * T, T)); };
  MatrixXd F, Psi;
  auto labels = [&](std::vector<double*> cells) {
    if (m.equality.size() == 0 || int(cells.size()) != m.equality.rows()) return;
    // All values are read before any is written, so each merged value comes from the old ones.
    VectorXd v(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) v(i) = *cells[i];
    v = m.equality * v;
    for (size_t i = 0; i < cells.size(); ++i) *cells[i] = v(i);
  };
  auto average_pass = [&] {
    for (int t = 0; t < T; ++t) {
      const auto idx = free_of(m.Ap, 0, P, t);
      const int k = int(idx.size());
      if (k == 0) continue;
      MatrixXd M = MatrixXd::Zero(k, k);
      VectorXd r = VectorXd::Zero(k);
      // Columns already solved in this pass enter with their new values, so the order of t
      // matters.
      MatrixXd keep = m.A;  // column t with its fixed entries only
      for (int i : idx) keep(i, t) = 0;
      for (int g = 0; g < C; ++g) {
        MatrixXd Fg = rowsg(F, g), Fgi(Fg.rows(), k);
        for (int i = 0; i < k; ++i) Fgi.col(i) = Fg.col(idx[i]);
        M += Fgi.transpose() * Fgi;
        const MatrixXd D_g = Dg(g);
        VectorXd dt = D_g.row(t).transpose();
        // In the fixture's models a free column of A meets a row of D with a single 1, so s = 1
        // and R * dt picks one column of R.
        const double s = dt.squaredNorm();
        MatrixXd R = rowsg(Psi, g) - Fg * keep * D_g;
        r += Fgi.transpose() * R * dt / s;
      }
      VectorXd a = M.partialPivLu().solve(r);
      for (int i = 0; i < k; ++i) m.A(idx[i], t) = a(i);
    }
    std::vector<double*> cells;
    for (int t = 0; t < T; ++t)
      if (t < J || (t >= J + P && t < J + 2 * P))
        for (int p = 0; p < P; ++p)
          if (m.Ap(p, t) == 99.0) cells.push_back(&m.A(p, t));
    labels(cells);
  };
  auto group_step = [&] {
    VectorXd x = VectorXd::Zero(m.K * C);
    for (int g = 0; g < C; ++g) {
      const MatrixXd FA = rowsg(F, g) * m.A;
      int pos = 0;
      for (int t = 0; t < JP; ++t) {
        const auto idx = free_of(m.Dp, g * T, T, t);
        const int k = int(idx.size());
        if (k == 0) continue;
        MatrixXd Q(FA.rows(), k);
        for (int i = 0; i < k; ++i) Q.col(i) = FA.col(idx[i]);
        // Skips the identity columns of A: with J = 6 and P = 2, t = 7 (component 2) maps to
        // column 9.
        const int tc = t < J ? t : J + P + (t - J);
        // Only the fixed part is subtracted, so the regression yields the group's whole
        // coefficients; the projector below then turns them into deviations.
        VectorXd fixed = m.A.col(tc);
        for (int p = 0; p < P; ++p)
          if (m.Ap(p, tc) == 99.0) fixed(p) = 0;
        const VectorXd y = Q.transpose() * (rowsg(Psi, g).col(t) - rowsg(F, g) * fixed);
        // The pseudo-inverse still gives a solution where a small group leaves Q'Q singular.
        const VectorXd d = pinv(Q.transpose() * Q) * y;
        for (int i = 0; i < k; ++i) x(g * m.K + pos++) = d(i);
      }
    }
    x = m.projector * x;
    for (int g = 0; g < C; ++g) {
      // The cells must be visited in the order in which the regressions filled x, column by column
      // and downwards, or deviations would land in the wrong parameter.
      std::vector<double*> cells;
      for (int t = 0; t < JP; ++t)
        for (int r = 0; r < T; ++r)
          if (m.Dp(g * T + r, t) == 99.0) cells.push_back(&x(g * m.K + int(cells.size())));
      labels(cells);
      int pos = 0;
      for (int t = 0; t < JP; ++t)
        for (int r = 0; r < T; ++r)
          if (m.Dp(g * T + r, t) == 99.0) m.D(g * T + r, t) = x(g * m.K + pos++);
    }
  };
  auto weight_pass = [&] {
    for (int p = 0; p < P; ++p) {
      const auto idx = free_of(m.Wp, 0, J, p);
      const int k = int(idx.size());
      if (k == 0) continue;
      MatrixXd M = MatrixXd::Zero(k, k);
      VectorXd r = VectorXd::Zero(k);
      MatrixXd WE = m.W, VE = m.V;
      WE.col(p).setZero();
      VE.col(J + p).setZero();
      for (int g = 0; g < C; ++g) {
        const MatrixXd AD = m.A * Dg(g);
        // The weights w of component p enter the residual as Z * w * u', where u is the unit
        // vector of column J + p minus row p of A * D_g. Without a path from p to itself u(J + p)
        // is 1, so the division below cannot be by zero.
        VectorXd u = -AD.row(p).transpose();
        u(J + p) += 1.0;
        MatrixXd Zg = rowsg(m.Z, g), Zgi(Zg.rows(), k);
        for (int i = 0; i < k; ++i) Zgi.col(i) = Zg.col(idx[i]);
        M += Zgi.transpose() * Zgi;
        r += Zgi.transpose() * (Zg * (WE * AD - VE)) * u / u.squaredNorm();
      }
      VectorXd w = M.partialPivLu().solve(r);
      MatrixXd Zi(N, k);
      for (int i = 0; i < k; ++i) Zi.col(i) = m.Z.col(idx[i]);
      // Gives the scores of component p a unit sum of squares over the whole sample.
      w /= (Zi * w).norm();
      for (int i = 0; i < k; ++i) { m.W(idx[i], p) = w(i); m.V(idx[i], J + p) = w(i); }
    }
  };

  auto impute = [&] {
    for (int g = 0; g < C; ++g) {
      const MatrixXd R = m.V - m.W * (m.A * Dg(g));
      for (int j = 0; j < J; ++j) {
        const double q = R.row(j).squaredNorm();
        for (int r = first[g]; r < first[g] + m.sizes[g]; ++r) {
          if (!(m.z_raw(r, j) == m.missing_value)) continue;
          // With z(j) set to zero, the residual is z * R + x * R.row(j), and the x that minimises
          // its length is the quotient below. Values filled for earlier columns are used at once:
          // in row 5 the estimate for indicator 5 sees the new one for indicator 2.
          Eigen::RowVectorXd z = m.Z.row(r);
          z(j) = 0;
          m.Z(r, j) = -(z * R * R.row(j).transpose())(0, 0) / q;
        }
      }
    }
    // New cells change the column lengths, so Z is rescaled, and then F, W and V are brought into
    // line with it.
    for (int j = 0; j < J; ++j) m.Z.col(j) /= m.Z.col(j).norm();
    F = m.Z * m.W;
    const Eigen::RowVectorXd mu = F.colwise().sum() / double(N);
    F.rowwise() -= mu;
    for (int p = 0; p < P; ++p) {
      const double d = F.col(p).norm();
      F.col(p) /= d;
      m.W.col(p) /= d;
    }
    m.V.rightCols(P) = m.W;
  };

  Result out;
  F = m.Z * m.W;
  const Eigen::RowVectorXd mean = F.colwise().sum() / double(N);
  F.rowwise() -= mean;
  for (int p = 0; p < P; ++p) {
    const double d = std::sqrt((F.transpose() * F)(p, p));
    F.col(p) /= d;
    m.W.col(p) /= d;
  }
  m.V.rightCols(P) = m.W;
  Psi = m.Z * m.V;
  average_pass();
  group_step();
  double previous = 1e10;
  out.improvement = 100000.0;
  // The count is tested before it is raised, so itmax = 300 allows up to 301 iterations. A
  // criterion that rises by more than ceps also keeps the loop going.
  while (out.iterations <= m.itmax && (out.improvement > m.ceps || out.improvement < -m.ceps)) {
    out.iterations += 1;
    weight_pass();
    F = m.Z * m.W;
    Psi = m.Z * m.V;
    average_pass();
    group_step();
    if (m.impute) impute();
    double f = 0;
    for (int g = 0; g < C; ++g) f += (rowsg(Psi, g) - rowsg(F, g) * m.A * Dg(g)).squaredNorm();
    out.criterion = f;
    out.improvement = previous - f;
    previous = f;
  }
  out.residual_ss = MatrixXd::Zero(1, JP);
  MatrixXd E(N, J);
  for (int g = 0; g < C; ++g) {
    const MatrixXd AD = m.A * Dg(g);
    const MatrixXd Cg = AD.leftCols(J), Bg = AD.rightCols(P);
    E.middleRows(first[g], m.sizes[g]) = rowsg(m.Z, g) - rowsg(F, g) * Cg;
    const MatrixXd H = rowsg(F, g) - rowsg(F, g) * Bg;
    out.residual_ss.leftCols(J) += E.middleRows(first[g], m.sizes[g]).colwise().squaredNorm();
    out.residual_ss.rightCols(P) += H.colwise().squaredNorm();
  }
  // Its diagonal equals the first J entries of residual_ss.
  out.residual_cross = E.transpose() * E;
  for (int p = 0; p < P; ++p) {
    if (m.loc_scale[p] <= 0) continue;
    // A component turns only if its scores run against its marker; a product of exactly zero
    // leaves it alone.
    if (F.col(p).dot(m.Z.col(m.loc_scale[p] - 1)) >= 0) continue;
    F.col(p) *= -1;
    m.W.col(p) *= -1;
    for (int g = 0; g < C; ++g) {
      // Negates the deviations of the loadings of p, then of the paths leaving p and of those
      // entering it.
      m.D.row(g * T + J + p).leftCols(J) *= -1;
      m.D.row(g * T + J + 2 * P + p).rightCols(P) *= -1;
      m.D.col(J + p).segment(g * T + J + 2 * P, P) *= -1;
    }
  }
  out.W = m.W;
  out.A = m.A;
  out.D = m.D;
  out.F = F;
  out.Z = m.Z;
  return out;
}

}  // namespace velmora::multilevel::reference
