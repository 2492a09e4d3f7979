// The penalized ALS written out with dense matrices, step for step: Z_work,
// the model matrix T with D_c and E_v, S_stack and the lasso targets over
// all working rows are formed literally; the ridge weight step takes
// T beta' from A beta' and S beta', as the engine does. The engine works
// block by block and solves a weight lasso on its group's rows only. Tests only.
#pragma once

#include <cmath>
#include <vector>

#include <velmora/runtime.h>

#include "mg_als_dense_reference.h"
#include "reg_als_fixture.h"

namespace velmora::testing::dense {

// Anything but lnorm 1 sums squares, matching the lasso test in penalized_als, so lnorm 0 runs as
// ridge. For b = (3, -4) the sum is 7 or 25. Lambda is applied by the caller.
inline double penalty_sum(double lnorm, const DynArrayF64* b, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s = s + (lnorm == 1 ? std::fabs(b->data[i]) : b->data[i] * b->data[i]);
  return s;
}

// reg_als_penalized on Z (per-group z-scores), with lnorm 1 or 2.
inline void penalized_als(const Model& m, const DynArrayF64* Z, Start& s, double itmax, double ceps,
                          const Penalties& pen, Fit& out) {
  using namespace detail;
  using runtime::matmul;
  using runtime::matmul_nt;
  using runtime::matmul_tn;
  const int32_t J = m.J, P = m.P, C = m.C, JC = J * C, PC = P * C, JP = J + P, JPC = JP * C;
  // These point into the caller's start values, so the fit overwrites them in place.
  DynArrayF64 *W = s.W, *A = s.A, *V = s.V;
  const DynArrayF64* S = m.L;
  const bool lasso = pen.lnorm == 1;

  // Positions in lpp's storage, used unchanged on A, which therefore must have the same shape.
  // Codes below 1 mark fixed entries.
  std::vector<int64_t> free_list;
  for (int64_t k = 0; k < runtime::element_count(m.lpp.get()); ++k)
    if (m.lpp->data[k] >= 1) free_list.push_back(k);

  // Working data and start normalisation.
  std::vector<Holder> blocks(static_cast<size_t>(C)), scores(static_cast<size_t>(C));
  std::vector<int32_t> first(static_cast<size_t>(C)), count(static_cast<size_t>(C));
  int32_t next = 0;
  for (int32_t g = 0; g < C; ++g) {
    Holder Wg;
    dense::detail::reduced_group_rows(m, Z, g, J, blocks[size_t(g)]);
    // The row count is read back from the block and drives the loops, while every scaling divides
    // by m.sizes.
    count[size_t(g)] = runtime::rows(blocks[size_t(g)].get());
    first[size_t(g)] = next;
    next += count[size_t(g)];
    zeros(Wg, J, P);
    for (int32_t p = 0; p < P; ++p)
      for (int32_t j = 0; j < J; ++j) cell(Wg, j, p) = cell(W, g * J + j, g * P + p);
    matmul(blocks[size_t(g)], Wg, scores[size_t(g)]);
    for (int32_t p = 0; p < P; ++p) {
      double ss = 0.0;
      for (int32_t i = 0; i < count[size_t(g)]; ++i) ss += cell(scores[size_t(g)], i, p) * cell(scores[size_t(g)], i, p);
      // Brings each score column to a sum of squares equal to the group size: a sum of 200 in a
      // group of 50 gives sq = 2, and 50 afterwards. The weights take the same divisor, so scores
      // remain block times weights.
      const double sq = std::sqrt(ss / m.sizes[size_t(g)]);
      for (int32_t i = 0; i < count[size_t(g)]; ++i) cell(scores[size_t(g)], i, p) = cell(scores[size_t(g)], i, p) / sq;
      for (int32_t j = 0; j < J; ++j) cell(Wg, j, p) = cell(Wg, j, p) / sq;
    }
    for (int32_t p = 0; p < P; ++p)
      for (int32_t j = 0; j < J; ++j) {
        cell(W, g * J + j, g * P + p) = cell(Wg, j, p);
        // V has J + P columns per group, the weights in the last P. With J = 6 and P = 3,
        // component 2 of group 1 is column 17 of V but column 5 of W.
        cell(V, g * J + j, g * JP + J + p) = cell(Wg, j, p);
      }
  }
  Holder Zw, Gamma, Psi, work;
  // Block diagonal: each group fills only its own rows and columns, and the zeros elsewhere keep
  // groups out of each other's products.
  zeros(Zw, next, JC);
  zeros(Gamma, next, PC);
  for (int32_t g = 0; g < C; ++g) {
    for (int32_t j = 0; j < J; ++j)
      for (int32_t i = 0; i < count[size_t(g)]; ++i) cell(Zw, first[size_t(g)] + i, g * J + j) = cell(blocks[size_t(g)], i, j);
    for (int32_t p = 0; p < P; ++p)
      for (int32_t i = 0; i < count[size_t(g)]; ++i) cell(Gamma, first[size_t(g)] + i, g * P + p) = cell(scores[size_t(g)], i, p);
  }
  const int32_t NN = next;
  // Psi = Zw V S is the target that Gamma A has to fit. It goes stale whenever V changes.
  auto psi = [&] {
    matmul(Zw, V, work);
    matmul(work, S, Psi);
  };
  psi();

  double pen_W = 0, pen_C = 0, pen_B = 0;
  // Regresses each column of Psi on the scores whose entries in that column of A are free. Gamma
  // and Psi must be current.
  auto a_step = [&] {
    for (int32_t t = 0; t < JP; ++t) {
      std::vector<int32_t> K;
      for (int32_t r = 0; r < PC; ++r)
        if (cell(m.lpp, r, t) >= 1) K.push_back(r);
      if (K.empty()) continue;
      Holder afix(1), Ga, y, X, b(1);
      runtime::resize_1d(afix.get(), PC);
      // Fixed entries keep their values and free ones become 0, so Gamma times afix is the part of
      // the column to take off the target before fitting.
      for (int32_t r = 0; r < PC; ++r) afix->data[r] = cell(A, r, t);
      for (int32_t r : K) afix->data[r] = 0.0;
      runtime::matvec(Gamma, afix, Ga);
      zeros(y, NN, 1);
      for (int32_t i = 0; i < NN; ++i) y->data[i] = cell(Psi, i, t) - Ga->data[i];
      columns(Gamma, K, X);
      // The first J columns use lambda_C and the last P lambda_B: with J = 6, column 5 takes
      // lambda_C and column 6 lambda_B.
      const double lambda = t < J ? pen.lambda_C : pen.lambda_B;
      if (lasso) {
        runtime::solve_lasso(y, X, lambda, b);
      } else {
        Holder XX;
        matmul_tn(X, X, XX);
        for (size_t a = 0; a < K.size(); ++a) cell(XX, a, a) = cell(XX, a, a) + lambda;
        Holder Xt;
        detail::transposed(X, Xt);
        // b holds X'y here, and solve_left replaces it with the solution.
        runtime::matvec(Xt, y, b);
        runtime::solve_left(XX, b);
      }
      (t < J ? pen_C : pen_B) += penalty_sum(pen.lnorm, b, int64_t(K.size()));
      for (size_t i = 0; i < K.size(); ++i) cell(A, K[i], t) = b->data[i];
    }
    // Runs after all columns are solved, because T combines free entries across the whole of A.
    // The penalty sums above were taken before this merge.
    Holder av(1), merged(1);
    runtime::resize_1d(av.get(), int64_t(free_list.size()));
    for (size_t i = 0; i < free_list.size(); ++i) av->data[i] = A->data[free_list[i]];
    if (!free_list.empty()) {
      runtime::matvec(m.T, av, merged);
      for (size_t i = 0; i < free_list.size(); ++i) A->data[free_list[i]] = merged->data[i];
    }
  };

  // Updates one component at a time, each seeing the W and V its predecessors left. Gamma and Psi
  // are not refreshed in between, as the step works from Zw, W, V, S and A directly.
  auto w_step = [&] {
    for (int32_t g = 0; g < C; ++g) {
      for (int32_t q = 0; q < P; ++q) {
        const int32_t c = g * P + q, v = g * JP + J + q;
        std::vector<int32_t> mrows;
        for (int32_t r = 0; r < JC; ++r)
          if (cell(m.wp, r, c) == 99) mrows.push_back(r);
        if (mrows.empty()) continue;
        Holder beta, betat, wfix, Dc, Ev, X1, X2, X3, T, ZT, X, w(1), Xw;
        zeros(beta, 1, JP);
        // The effect of this component's weights w on Psi - Gamma A is Zw w beta, because w stands
        // both in column v of V and in column c of W.
        for (int32_t e = 0; e < JP; ++e) beta->data[e] = cell(S, v, e) - cell(A, c, e);
        detail::transposed(beta, betat);
        const double bb = sumsq(beta);
        zeros(wfix, JC, 1);
        for (int32_t r = 0; r < JC; ++r) wfix->data[r] = cell(W, r, c);
        for (int32_t r : mrows) wfix->data[r] = 0.0;
        // Dc and Ev take this component's column out of W and V, so T holds what the other
        // components and the fixed weights leave for the free weights to fit.
        identity_hole(PC, c, Dc);
        identity_hole(JPC, v, Ev);
        columns(Zw, mrows, X);
        const int64_t k = int64_t(mrows.size());
        if (lasso) {
          matmul(W, Dc, work);
          matmul(work, A, X1);
          matmul(V, Ev, work);
          matmul(work, S, X2);
          matmul(wfix, beta, X3);
          sub(X1, X2, work);
          sub(work, X3, T);
          matmul(Zw, T, ZT);
          Holder y;
          matmul(ZT, betat, y);
          // Dividing by beta beta' turns the matrix problem into an ordinary regression of y on X,
          // so lambda_W acts on that scale and not on the loop's criterion.
          for (int32_t i = 0; i < NN; ++i) y->data[i] = y->data[i] / bb;
          runtime::solve_lasso(y, X, pen.lambda_W, w);
        } else {
          // w = H (Z (T beta')), T beta' = (W Dc)(A beta') - (V Ev)(S beta') - wfix (beta beta').
          Holder XX, Pi, H, At, St, ZTb;
          matmul_tn(X, X, XX);
          for (int64_t a = 0; a < k; ++a) cell(XX, a, a) = cell(XX, a, a) + pen.lambda_W;
          runtime::pseudo_inverse(XX, Pi);
          matmul_nt(Pi, X, H);
          // The ridge fit is compared with the engine bit for bit, so the order of products and
          // subtractions here matters, not just their algebraic value.
          matmul(A, betat, At);
          matmul(W, Dc, work);
          matmul(work, At, X1);
          matmul(S, betat, St);
          matmul(V, Ev, work);
          matmul(work, St, X2);
          zeros(X3, JC, 1);
          for (int32_t r = 0; r < JC; ++r) X3->data[r] = wfix->data[r] * bb;
          sub(X1, X2, work);
          sub(work, X3, T);
          matmul(Zw, T, ZTb);
          matmul(H, ZTb, w);
          const double h = runtime::pseudo_inverse_scalar(bb);
          for (int64_t i = 0; i < k; ++i) w->data[i] = w->data[i] * h;
        }
        bool zero = true;
        for (int64_t i = 0; i < k; ++i) zero = zero && w->data[i] == 0.0;
        // With every free weight at 0 the scale below would be 0 and the division would give NaN.
        // The previous weights stay, and they are what the penalty counts.
        if (lasso && zero) {
          Holder prev(1);
          runtime::resize_1d(prev.get(), k);
          for (int64_t i = 0; i < k; ++i) prev->data[i] = cell(W, mrows[size_t(i)], c);
          pen_W += penalty_sum(pen.lnorm, prev, k);
          continue;
        }
        matmul(X, w, Xw);
        // Rescales so that X w has sum of squares N_g: 160 in a group of 40 gives sc = 2. The
        // penalty is taken on the rescaled weights.
        const double sc = std::sqrt(sumsq(Xw) / m.sizes[size_t(g)]);
        for (int64_t i = 0; i < k; ++i) w->data[i] = w->data[i] / sc;
        pen_W += penalty_sum(pen.lnorm, w, k);
        for (int64_t i = 0; i < k; ++i) {
          cell(W, mrows[size_t(i)], c) = w->data[i];
          // V carries a copy of the weights, so both must change together before the next
          // component is solved.
          cell(V, mrows[size_t(i)], v) = w->data[i];
        }
      }
    }
  };

  Holder E, GA;
  auto residual = [&] {
    matmul(Gamma, A, GA);
    sub(Psi, GA, E);
  };

  // These starting values are also what is reported if no pass runs: 0 iterations and an
  // improvement of 100000.
  double iterations = 0, decrease = 100000, previous = 1e10;
  // The test precedes the increment, so up to itmax + 1 passes run: itmax 0 gives one, -1 none. A
  // rise larger than ceps also keeps the loop going.
  while (iterations <= itmax && (decrease > ceps || decrease < -ceps)) {
    iterations += 1;
    pen_W = pen_C = pen_B = 0;
    a_step();
    w_step();
    // Scores first, then Psi from the new V, then the residual that needs both.
    matmul(Zw, W, Gamma);
    psi();
    residual();
    Holder sums;
    square_column_sums(E, sums);
    double rss = 0.0;
    for (int32_t k = 0; k < JP; ++k) rss += sums->data[k];
    // The order of additions is kept for the bitwise comparison under ridge.
    const double f = ((pen.lambda_W * pen_W + rss) + pen.lambda_C * pen_C) + pen.lambda_B * pen_B;
    decrease = previous - f;
    previous = f;
  }
  // Refits the loadings to the last weights, so they and the residuals belong together. This also
  // runs when the loop made no pass.
  a_step();
  residual();
  zeros(out.residual_ss, C, JP);
  for (int32_t g = 0; g < C; ++g) {
    const int32_t f0 = first[size_t(g)], f1 = f0 + count[size_t(g)];
    for (int32_t q = 0; q < P; ++q) {
      // A 1-based indicator number; values outside 1 to J leave the component's sign alone.
      const int32_t k = int32_t(m.loc_scale->data[q]);
      if (k < 1 || k > J) continue;
      const int32_t c = g * P + q;
      double d = 0.0;
      for (int32_t i = f0; i < f1; ++i) d += cell(Zw, i, g * J + k - 1) * cell(Gamma, i, c);
      // Flips only on a negative product of indicator and score, so 0 and NaN change nothing.
      if (!(d < 0)) continue;
      for (int32_t i = f0; i < f1; ++i) cell(Gamma, i, c) = -cell(Gamma, i, c);
      for (int32_t e = 0; e < JP; ++e) cell(A, c, e) = -cell(A, c, e);
      // The entry in row c and column J + q is negated by both loops and so keeps its sign.
      for (int32_t r = 0; r < P; ++r) cell(A, g * P + r, J + q) = -cell(A, g * P + r, J + q);
      for (int32_t j = 0; j < J; ++j) cell(W, g * J + j, c) = -cell(W, g * J + j, c);
    }
    for (int32_t e = 0; e < JP; ++e) {
      double col = 0.0;
      // E was formed before the sign flips and is not recomputed.
      for (int32_t i = f0; i < f1; ++i) col += cell(E, i, e) * cell(E, i, e);
      cell(out.residual_ss, g, e) = col / m.sizes[size_t(g)];
    }
  }
  // Sums each group's row before adding it to the total, as the tests do when they compare the
  // criterion's bits.
  double total = 0.0;
  for (int32_t g = 0; g < C; ++g) {
    double row = 0.0;
    for (int32_t e = 0; e < JP; ++e) row += cell(out.residual_ss, g, e);
    total += row;
  }
  out.criterion = total;
  out.iterations = iterations;
  out.improvement = decrease;
  copy(Gamma, out.scores);
}

}  // namespace velmora::testing::dense
