// The two-level ALS written out with dense block-diagonal matrices, step for
// step as the higher-order estimation states it: W1 V2, V, S, Q = V2 A, the
// zeroed columns and the stacked identities are multiplied literally. The
// engine works block by block instead; on finite data the continuous variant
// must agree bit for bit, the imputing variant to rounding. Slow by design.
#pragma once

#include <cmath>
#include <vector>

#include <velmora/runtime.h>

#include "ho2_als_fixture.h"
#include "mg_als_dense_reference.h"

namespace velmora::testing::dense {

namespace detail {
// Carries out the two-level ALS on whole matrices, with ho2_als as the driver and these helpers
// cutting out and scaling blocks. Its lambdas share W1, V2, A and V with the caller's start
// record, and Y, Gamma, PsiS and the scratch matrices with each other. A pass updates the
// loadings, the first-order weights, the second-order weights and, when imputing, the data, then
// forms new scores and residuals. V carries a copy of W1 V2, so write_V has to follow a change of
// either before V is read. A closing step solves the loadings once more, fixes signs and sums the
// residuals by group.
inline void scaled_columns(DynArrayF64* scores, int64_t n, int64_t columns, DynArrayF64* weights,
                           int64_t weight_rows, int64_t r0, int64_t c0) {
  Holder sums;
  square_column_sums(scores, sums);
  for (int64_t q = 0; q < columns; ++q) {
    const double len = std::sqrt(sums->data[q]);
    for (int64_t i = 0; i < n; ++i) cell(scores, i, q) = cell(scores, i, q) / len;
    // The weights take the same divisor as the scores, so the scores remain the product of data
    // and weights. A score column (3, 4) has length 5, and its weight 2 becomes 0.4.
    for (int64_t i = 0; i < weight_rows; ++i) cell(weights, r0 + i, c0 + q) = cell(weights, r0 + i, c0 + q) / len;
  }
}
// Copies the m by n block of a whose top left cell is (r0, c0). Since out is set up as zeros
// before the copy, it must not be a itself.
inline void block(const DynArrayF64* a, int64_t r0, int64_t c0, int64_t m, int64_t n, DynArrayF64* out) {
  zeros(out, m, n);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) cell(out, i, j) = cell(a, r0 + i, c0 + j);
}
}  // namespace detail

// One call of the two-level ALS (multigroup: reduced rows; impute: all rows
// with least-squares imputation). W1, V2, A, V and, when imputing, Z change
// in place. The multigroup weight steps take u = H (Y (M t')) / (t t') as
// the engine does, M t' summed as
// W1m (V2m (A t' - (S t') on the component rows)) - (V's identity blocks) S t'
// - w_fix (t t'); `left_to_right` gives them H (Y M) t' / (t t') instead, the
// form of the imputing variant.
inline void ho2_als(Variant variant, const Ho2Model& m, Ho2Start& s, double itmax, double ceps,
                    double missing_value, Ho2Fit& out, bool left_to_right = false) {
  using namespace detail;
  using runtime::matmul;
  using runtime::matmul_tn;
  // Within a group, indicators come before components, and groups follow one another. With J = 8,
  // P1 = 3 and NP = 4, JP is 12, and group 1 has its V2 block at row 3, column 4 and its V block
  // at row 8, column 12.
  const int32_t J = m.J, P1 = m.P1, NP = m.NP, C = m.C, JC = J * C, P1C = P1 * C, NPC = NP * C,
                JP = J + NP;
  const Model& b = m.base;
  DynArrayF64 *W1 = s.W1, *V2 = s.V2, *A = s.A, *V = s.V;
  const DynArrayF64* S = m.S;

  std::vector<int64_t> free_list;
  for (int64_t k = 0; k < runtime::element_count(m.Ap.get()); ++k)
    if (m.Ap->data[k] >= 1) free_list.push_back(k);

  // S1: reduced data (or, imputing, the data themselves).
  Holder Y;
  std::vector<int32_t> first(static_cast<size_t>(C)), count(static_cast<size_t>(C));
  if (variant == Variant::multigroup) {
    std::vector<Holder> blocks(static_cast<size_t>(C));
    int32_t next = 0;
    for (int32_t g = 0; g < C; ++g) {
      dense::detail::reduced_group_rows(b, s.Z, g, J, blocks[size_t(g)]);
      first[size_t(g)] = next;
      // The height is read from the block that came back, not taken to be J, so first and count
      // describe the actual rows of Y.
      count[size_t(g)] = runtime::rows(blocks[size_t(g)].get());
      next += count[size_t(g)];
    }
    // Each group fills only its own J columns and its own rows; elsewhere Y stays zero, which
    // keeps the groups apart in products over all R rows.
    zeros(Y, next, JC);
    for (int32_t g = 0; g < C; ++g)
      for (int32_t j = 0; j < J; ++j)
        for (int32_t i = 0; i < count[size_t(g)]; ++i) cell(Y, first[size_t(g)] + i, g * J + j) = cell(blocks[size_t(g)], i, j);
  } else {
    copy(s.Z, Y);
    for (int32_t g = 0; g < C; ++g) {
      first[size_t(g)] = b.first_row(g);
      count[size_t(g)] = b.rows_of(g);
    }
  }
  const int32_t R = runtime::rows(Y.get());

  // work and work2 are scratch space shared by the lambdas. rescore overwrites work, for one, so
  // no value in it may be relied on across such a call.
  Holder Wf, Gamma, PsiS, work, work2;
  auto rows_of = [&](int32_t g, const DynArrayF64* a, DynArrayF64* out) {
    block(a, first[size_t(g)], 0, count[size_t(g)], runtime::cols(a), out);
  };
  auto write_V = [&] {
    matmul(W1, V2, Wf);
    // Only the component columns of V are rewritten; its identity columns stay. With J = 8 and NP
    // = 4, group 1 copies columns 4 to 7 of W1 V2 into columns 20 to 23 of V.
    for (int32_t g = 0; g < C; ++g)
      for (int32_t q = 0; q < NP; ++q)
        for (int32_t j = 0; j < J; ++j) cell(V, g * J + j, g * JP + J + q) = cell(Wf, g * J + j, g * NP + q);
  };
  auto rescore = [&] {
    // Gamma holds the component scores, group by group in separate columns. PsiS brings all groups
    // into the same JP columns, indicators first and then components, because S stacks one
    // identity per group.
    matmul(W1, V2, Wf);
    matmul(Y, Wf, Gamma);
    matmul(Y, V, work);
    matmul(work, S, PsiS);
  };
  // S2 of the continuous variant: unit-length first-order scores U_g, then
  // W2_g scaled by the lengths of U_g W2_g.
  auto start_scaling = [&] {
    for (int32_t g = 0; g < C; ++g) {
      Holder Yg, W1g, U, W2g, T;
      rows_of(g, Y, work);
      block(work, 0, int64_t(g) * J, count[size_t(g)], J, Yg);
      block(W1, int64_t(g) * J, int64_t(g) * P1, J, P1, W1g);
      matmul(Yg, W1g, U);
      // U is scaled in place along with W1, so the second-order lengths below are measured on
      // unit-length first-order scores. V2's identity columns are passed over by starting at
      // column P1 of the group.
      scaled_columns(U, count[size_t(g)], P1, W1, J, int64_t(g) * J, int64_t(g) * P1);
      block(V2, int64_t(g) * P1, int64_t(g) * NP + P1, P1, NP - P1, W2g);
      matmul(U, W2g, T);
      scaled_columns(T, count[size_t(g)], NP - P1, V2, P1, int64_t(g) * P1, int64_t(g) * NP + P1);
    }
  };
  // The rescaling after the imputation: F = Z W1 before and after scaling W1,
  // each group's W2 by the lengths of F[:, r] V2[r, c].
  auto rescaling = [&] {
    Holder F, FF, d;
    matmul(Y, W1, F);
    matmul_tn(F, F, FF);
    runtime::diagonal_of(FF, d);
    for (int32_t k = 0; k < P1C; ++k) {
      const double len = std::sqrt(d->data[k]);
      for (int32_t i = 0; i < JC; ++i) cell(W1, i, k) = cell(W1, i, k) / len;
    }
    // F is formed again because W1 has just been scaled; the old F would give V2 the wrong
    // lengths.
    matmul(Y, W1, F);
    for (int32_t g = 0; g < C; ++g) {
      Holder Fr, V2rc, T, sums;
      block(F, 0, int64_t(g) * P1, R, P1, Fr);
      block(V2, int64_t(g) * P1, int64_t(g) * NP + P1, P1, NP - P1, V2rc);
      matmul(Fr, V2rc, T);
      square_column_sums(T, sums);
      for (int32_t q = 0; q < NP - P1; ++q) {
        const double len = std::sqrt(sums->data[q]);
        for (int32_t i = 0; i < P1; ++i) cell(V2, g * P1 + i, g * NP + P1 + q) = cell(V2, g * P1 + i, g * NP + P1 + q) / len;
      }
    }
    write_V();
  };

  if (variant == Variant::impute) {
    rescaling();
  } else {
    start_scaling();
    write_V();
  }
  // The first loadings step reads Gamma and PsiS, so they must exist before the loop, and also
  // when the loop runs no pass.
  rescore();

  // S3 as in the one-level reference, with Gamma and PsiS.
  auto loadings = [&] { loadings_step(m.Ap, m.T, free_list, Gamma, PsiS, A); };

  // H = solve_left_multi(X'X, X').
  auto solve_matrix = [&](const DynArrayF64* X, Holder& H) {
    Holder XX, Xt;
    matmul_tn(X, X, XX);
    detail::transposed(X, Xt);
    runtime::solve_left_multi(XX, Xt, H);
  };
  // w / (t t'), then w / |X w|.
  auto unit_weights = [&](const DynArrayF64* X, const DynArrayF64* t, Holder& w) {
    // In exact arithmetic the division by t t' cancels in the scaling to unit length, so it
    // affects only rounding. X holds just the free columns, and the length is that of their part
    // of the score.
    const double ss = sumsq(t);
    for (int64_t i = 0; i < runtime::element_count(w.get()); ++i) w->data[i] = w->data[i] / ss;
    Holder Xw;
    matmul(X, w, Xw);
    const double len = std::sqrt(sumsq(Xw));
    for (int64_t i = 0; i < runtime::element_count(w.get()); ++i) w->data[i] = w->data[i] / len;
  };
  // w = solve_left_multi(X'X, X') Y t' / (t t'), then w / |X w|.
  auto solve = [&](const DynArrayF64* X, const DynArrayF64* Yt, const DynArrayF64* t, Holder& w) {
    Holder H, HY, tt;
    solve_matrix(X, H);
    matmul(H, Yt, HY);
    detail::transposed(t, tt);
    matmul(HY, tt, w);
    unit_weights(X, t, w);
  };

  const bool target_first = variant == Variant::multigroup && !left_to_right;
  // The target Y M t' of the weight steps, M t' formed from the products
  // with t' (`W1m` and `V2m` with the solved column zeroed); less
  // w_fix (t t') when w_fix is given.
  auto target_of = [&](const DynArrayF64* t, const DynArrayF64* W1m, const DynArrayF64* V2m,
                       const DynArrayF64* wfix, Holder& Yt) {
    Holder tt, At, St, d, z, y, Vind, VS;
    detail::transposed(t, tt);
    matmul(A, tt, At);
    matmul(S, tt, St);
    zeros(d, NPC, 1);
    // St has JP entries per group, of which only the component rows are wanted. With J = 8, NP = 4
    // and JP = 12, k = 6 is component 2 of group 1 and reads entry 12 + 8 + 2 = 22. Subtracting
    // here lets A t' and S t' share one product with V2m and W1m.
    for (int32_t k = 0; k < NPC; ++k) d->data[k] = At->data[k] - St->data[(k / NP) * JP + J + k % NP];
    matmul(V2m, d, z);
    matmul(W1m, z, y);
    copy(V, Vind);
    for (int32_t g = 0; g < C; ++g)
      for (int32_t q = 0; q < NP; ++q)
        for (int32_t j = 0; j < J; ++j) cell(Vind, g * J + j, g * JP + J + q) = 0.0;
    matmul(Vind, St, VS);
    const double ss = sumsq(t);
    for (int32_t i = 0; i < JC; ++i) {
      y->data[i] = y->data[i] - VS->data[i];
      // A fixed part w_fix enters M as w_fix t, and t t' is the number ss, so M t' loses w_fix
      // times ss. The second-order step passes null and subtracts its fixed part from the target
      // itself.
      if (wfix != nullptr) y->data[i] = y->data[i] - wfix->data[i] * ss;
    }
    matmul(Y, y, Yt);
  };
  // w = solve_left_multi(X'X, X') Yt / (t t'), then w / |X w|.
  auto solve_target = [&](const DynArrayF64* X, const DynArrayF64* Yt, const DynArrayF64* t, Holder& w) {
    Holder H;
    solve_matrix(X, H);
    matmul(H, Yt, w);
    unit_weights(X, t, w);
  };

  auto first_order = [&] {
    Holder Q;
    // V2 and A do not change while first-order weights are solved, so one Q serves all components.
    matmul(V2, A, Q);
    for (int32_t g = 0; g < C; ++g) {
      for (int32_t p = 0; p < P1; ++p) {
        const int32_t c = g * P1 + p;
        std::vector<int32_t> fr;
        for (int32_t r = 0; r < JC; ++r)
          if (cell(m.W1p, r, c) == 99) fr.push_back(r);
        // A component without free weights is left as it stands, with no rescaling either.
        if (fr.empty()) continue;
        Holder wfix, t, W1m, Vm, WmV2, X1, X2, X3, M, Yt, X, w;
        zeros(wfix, JC, 1);
        for (int32_t r = 0; r < JC; ++r) wfix->data[r] = cell(W1, r, c);
        for (int32_t r : fr) wfix->data[r] = 0.0;
        zeros(t, 1, JP);
        // The residual Y (V S - W1 V2 A) depends on column c of W1 through this row t: what the
        // component adds to the component columns, less what its row of Q predicts. Indicator
        // columns have only the second part. With J = 8, e = 10 reads V2 at column 2 of the group.
        for (int32_t e = 0; e < JP; ++e)
          t->data[e] = (e < J ? 0.0 : cell(V2, c, g * NP + e - J)) - cell(Q, c, e);
        copy(W1, W1m);
        // The whole column goes, fixed weights included, because those come back through wfix.
        for (int32_t r = 0; r < JC; ++r) cell(W1m, r, c) = 0.0;
        if (target_first) {
          columns(Y, fr, X);
          target_of(t, W1m, V2, wfix, Yt);
          solve_target(X, Yt, t, w);
          for (size_t i = 0; i < fr.size(); ++i) cell(W1, fr[i], c) = w->data[i];
          write_V();
          continue;
        }
        copy(V, Vm);
        matmul(W1m, V2, WmV2);
        // Group g's part of V must also lose component c, so it is rebuilt from W1m V2. The other
        // groups' parts are taken from V as it stands.
        for (int32_t q = 0; q < NP; ++q)
          for (int32_t j = 0; j < J; ++j) cell(Vm, g * J + j, g * JP + J + q) = cell(WmV2, g * J + j, g * NP + q);
        matmul(W1m, Q, X1);
        matmul(Vm, S, X2);
        matmul(wfix, t, X3);
        sub(X1, X2, work);
        sub(work, X3, M);
        matmul(Y, M, Yt);
        columns(Y, fr, X);
        solve(X, Yt, t, w);
        for (size_t i = 0; i < fr.size(); ++i) cell(W1, fr[i], c) = w->data[i];
        // The new column is put to use at once, so the next component is solved against it and not
        // against the weights from the start of the pass.
        write_V();
      }
    }
  };

  auto second_order = [&] {
    Holder G1;
    // These first-order scores are the predictors for the second-order weights. They use the W1
    // that first_order has just finished and hold for the whole step, as W1 is not touched here.
    matmul(Y, W1, G1);
    for (int32_t g = 0; g < C; ++g) {
      for (int32_t q = 0; q < NP; ++q) {
        const int32_t c = g * NP + q;
        std::vector<int32_t> fr;
        for (int32_t r = 0; r < P1C; ++r)
          if (cell(m.V2p, r, c) == 99) fr.push_back(r);
        // The fixture marks no free entry in the identity columns of V2, so they are skipped here
        // and stay an identity.
        if (fr.empty()) continue;
        Holder vfix, t2, Wm, Vm, Wg, Dq, WgD, X1, X2, M, Yt, Gv, X3, X, v;
        zeros(vfix, P1C, 1);
        for (int32_t r = 0; r < P1C; ++r) vfix->data[r] = cell(V2, r, c);
        for (int32_t r : fr) vfix->data[r] = 0.0;
        zeros(t2, 1, JP);
        // Component q appears as an outcome in its own column and as a predictor through row c of
        // A. With J = 8 and q = 3 the 1 stands at entry 11.
        for (int32_t e = 0; e < JP; ++e) t2->data[e] = (e == J + q ? 1.0 : 0.0) - cell(A, c, e);
        if (target_first) {
          Holder V2m;
          copy(V2, V2m);
          for (int32_t r = 0; r < P1C; ++r) cell(V2m, r, c) = 0.0;
          target_of(t2, W1, V2m, nullptr, Yt);
          matmul(G1, vfix, Gv);
          const double ss = sumsq(t2);
          // Gv t2 multiplied by t2' is Gv times the number t2 t2', so the fixed weights' share can
          // be taken off without forming the matrix.
          for (int32_t i = 0; i < R; ++i) Yt->data[i] = Yt->data[i] - Gv->data[i] * ss;
          columns(G1, fr, X);
          solve_target(X, Yt, t2, v);
          for (size_t i = 0; i < fr.size(); ++i) cell(V2, fr[i], c) = v->data[i];
          write_V();
          continue;
        }
        matmul(W1, V2, Wm);
        for (int32_t r = 0; r < JC; ++r) cell(Wm, r, c) = 0.0;
        matmul(W1, V2, work2);
        block(work2, int64_t(g) * J, int64_t(g) * NP, J, NP, Wg);
        identity_hole(NP, q, Dq);
        matmul(Wg, Dq, WgD);
        copy(V, Vm);
        for (int32_t k = 0; k < NP; ++k)
          for (int32_t j = 0; j < J; ++j) cell(Vm, g * J + j, g * JP + J + k) = cell(WgD, j, k);
        matmul(Wm, A, X1);
        matmul(Vm, S, X2);
        sub(X1, X2, M);
        matmul(Y, M, work);
        matmul(G1, vfix, Gv);
        matmul(Gv, t2, X3);
        sub(work, X3, Yt);
        columns(G1, fr, X);
        solve(X, Yt, t2, v);
        for (size_t i = 0; i < fr.size(); ++i) cell(V2, fr[i], c) = v->data[i];
        write_V();
      }
    }
  };

  auto impute = [&] {
    Holder Wf2, WA, D, Ij, ZI, ZID, x, d;
    // The residual is Y D, and D stays fixed while the columns are imputed, since weights and
    // loadings do not change until rescaling.
    matmul(V, S, work);
    matmul(W1, V2, Wf2);
    matmul(Wf2, A, WA);
    sub(work, WA, D);
    for (int32_t j = 0; j < JC; ++j) {
      const int32_t g = j / J;
      std::vector<int32_t> miss;
      for (int32_t i = b.first_row(g); i < b.first_row(g) + b.rows_of(g); ++i) {
        const double xb = cell(b.Xb, i, j);
        // Missing cells are looked up in Xb, not in Y, so the same cells are estimated anew in
        // each pass. NaN equals nothing, itself included, and needs its own test.
        if (std::isnan(missing_value) ? std::isnan(xb) : xb == missing_value) miss.push_back(i);
      }
      if (miss.empty()) continue;
      zeros(d, JP, 1);
      for (int32_t e = 0; e < JP; ++e) d->data[e] = cell(D, j, e);
      const double ss = sumsq(d);
      identity_hole(JC, j, Ij);
      Holder negY;
      // Y is copied inside the loop so that a later column sees the values just imputed in earlier
      // ones.
      copy(Y, negY);
      for (int64_t e = 0; e < runtime::element_count(negY.get()); ++e) negY->data[e] = -negY->data[e];
      matmul(negY, Ij, ZI);
      matmul(ZI, D, ZID);
      matmul(ZID, d, x);
      // Least squares for column j, given the others, is minus their residual part times d, over d
      // d'. Only missing rows take it, but the scaling below covers the observed ones too.
      for (int32_t i : miss) cell(Y, i, j) = x->data[i] / ss;
      double col = 0.0;
      for (int32_t i = 0; i < R; ++i) col += cell(Y, i, j) * cell(Y, i, j);
      const double len = std::sqrt(col);
      for (int32_t i = 0; i < R; ++i) cell(Y, i, j) = cell(Y, i, j) / len;
    }
    // The scores' lengths have moved with the data, so W1, V2 and V are brought back in line
    // before rescore.
    rescaling();
  };

  Holder E, GA;
  auto residual = [&] {
    matmul(Gamma, A, GA);
    sub(PsiS, GA, E);
  };

  double iterations = 0, improvement = 100000, previous = 1e10;
  // The limit is tested before the count goes up, so itmax = 0 allows one pass and itmax = -1
  // none. A NaN criterion fails both comparisons and ends the loop.
  while (iterations <= itmax && (improvement > ceps || improvement < -ceps)) {
    iterations += 1;
    loadings();
    first_order();
    second_order();
    if (variant == Variant::impute) impute();
    rescore();
    residual();
    Holder sums;
    square_column_sums(E, sums);
    double f = 0.0;
    for (int32_t k = 0; k < JP; ++k) f += sums->data[k];
    improvement = previous - f;
    previous = f;
  }

  // S7.
  loadings();
  residual();
  zeros(out.residual_ss, C, JP);
  for (int32_t g = 0; g < C; ++g) {
    const int32_t f0 = first[size_t(g)], n = count[size_t(g)];
    auto reflect = [&](int32_t q) {
      const int32_t c = g * NP + q;
      for (int32_t i = f0; i < f0 + n; ++i) cell(Gamma, i, c) = -cell(Gamma, i, c);
      for (int32_t e = 0; e < JP; ++e) cell(A, c, e) = -cell(A, c, e);
      // A component is both predictor and outcome, so its row and its column of A turn. An entry
      // where the two meet is negated twice and keeps its sign.
      for (int32_t r = 0; r < NP; ++r) cell(A, g * NP + r, J + q) = -cell(A, g * NP + r, J + q);
    };
    for (int32_t p = 0; p < P1; ++p) {
      const int32_t k = int32_t(b.loc_scale->data[p]);
      // References count from 1, and 0 switches the sign rule off for that component.
      if (k < 1 || k > J) continue;
      double d = 0.0;
      for (int32_t i = f0; i < f0 + n; ++i) d += cell(Y, i, g * J + k - 1) * cell(Gamma, i, g * NP + p);
      if (!(d < 0)) continue;
      reflect(p);
      for (int32_t j = 0; j < J; ++j) cell(W1, g * J + j, g * P1 + p) = -cell(W1, g * J + j, g * P1 + p);
      // W1's column has turned, so row p of the second-order weights turns too, which leaves the
      // second-order scores unchanged. The identity entry stays 1, as component p itself is meant
      // to flip.
      for (int32_t q = P1; q < NP; ++q) cell(V2, g * P1 + p, g * NP + q) = -cell(V2, g * P1 + p, g * NP + q);
    }
    for (int32_t h = 0; h < NP - P1; ++h) {
      const int32_t k = int32_t(m.hi_loc_scale->data[h]);
      if (k < 1 || k > P1) continue;
      double d = 0.0;
      // Gamma already contains the first-order flips, so this loop has to come second.
      for (int32_t i = f0; i < f0 + n; ++i) d += cell(Gamma, i, g * NP + k - 1) * cell(Gamma, i, g * NP + P1 + h);
      if (!(d < 0)) continue;
      reflect(P1 + h);
      for (int32_t i = 0; i < P1; ++i) cell(V2, g * P1 + i, g * NP + P1 + h) = -cell(V2, g * P1 + i, g * NP + P1 + h);
    }
    for (int32_t e = 0; e < JP; ++e) {
      double col = 0.0;
      // E predates the flips, but a flip only negates a column of E and its squares are the same.
      for (int32_t i = f0; i < f0 + n; ++i) col += cell(E, i, e) * cell(E, i, e);
      cell(out.residual_ss, g, e) = col;
    }
  }
  double f = 0.0;
  for (int32_t g = 0; g < C; ++g) {
    double row = 0.0;
    for (int32_t e = 0; e < JP; ++e) row += cell(out.residual_ss, g, e);
    f += row;
  }
  matmul(W1, V2, out.W_full);
  copy(Gamma, out.Gamma);
  // f is summed anew from the closing residuals, group by group, while it and improvement still
  // describe the last pass.
  out.f = f;
  out.it = iterations;
  out.improvement = improvement;
  if (variant == Variant::impute) copy(Y, s.Z);
}

}  // namespace velmora::testing::dense
