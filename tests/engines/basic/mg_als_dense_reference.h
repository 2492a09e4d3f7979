// The stacked ALS routines written out with dense matrices, step for step:
// the zero and identity blocks of W, V, L, Dc, Dv, Ij and D_j are multiplied
// literally. The engine works block by block instead; on finite data both
// must agree bit for bit. Slow by design: tests and benchmarks only.
#pragma once

#include <cmath>
#include <vector>

#include <velmora/runtime.h>

#include "mg_als_fixture.h"
#include "mg_als_sorting.h"
#include "mg_quantify_restrictions.h"

namespace velmora::testing::dense {

// Alternating least squares for the model Y V L ≈ Y W A: als repeats a loadings step, a weights
// step and, depending on the variant, an update of the data itself, until the summed squared
// residual settles. The lambdas inside als share Y, W, A, V, the scores F = Y W and the target Psi
// = Y V L, so whichever step changes Y, W or V has to be followed by a refresh of F and Psi before
// the residual is taken. V carries a second copy of the weights, which is written together with W.
// Because rounding is part of the result, the grouping of products and the order of sums are as
// binding as the formulas.
enum class Variant { multigroup, impute, nonmetric };

namespace detail {

// Group g's rows of its own column block of Z, reduced to the Cholesky
// factor of their cross-products, or kept whole when the factor is refused.
template <class Groups>
// `cross`, when given, receives Z_g'Z_g if the rows were reduced to its
// factor, and is left empty when the group keeps its rows.
inline void reduced_group_rows(const Groups& m, const DynArrayF64* Z, int32_t g, int32_t J, Holder& out,
                               Holder* cross = nullptr) {
  Holder Zg, G;
  zeros(Zg, m.rows_of(g), J);
  for (int32_t j = 0; j < J; ++j)
    for (int32_t i = 0; i < m.rows_of(g); ++i) cell(Zg, i, j) = cell(Z, m.first_row(g) + i, g * J + j);
  // The upper factor R satisfies R'R = Z_g'Z_g, so its J rows give the same cross-products as the
  // group's own rows. A group of 60 rows with J = 6 shrinks to 6 rows.
  runtime::matmul_tn(Zg, Zg, G);
  // The copy has to come before the factorisation, which overwrites G.
  if (cross != nullptr) copy(G, *cross);
  if (runtime::cholesky_upper(G) == 0) {
    copy(G, out);
  } else {
    copy(Zg, out);
    // A 0 x 0 matrix is the signal to the weights step that this group has no usable
    // cross-products and must work from its rows.
    if (cross != nullptr) zeros(*cross, 0, 0);
  }
}

// out must be neither a nor b, since it is cleared before they are read; b must have at least as
// many elements as a, in the same layout.
inline void sub(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* out) {
  zeros(out, runtime::rows(a), runtime::cols(a));
  for (int64_t k = 0; k < runtime::element_count(a); ++k) out->data[k] = a->data[k] - b->data[k];
}
inline void columns(const DynArrayF64* a, const std::vector<int32_t>& list, DynArrayF64* out) {
  zeros(out, runtime::rows(a), int64_t(list.size()));
  for (size_t j = 0; j < list.size(); ++j)
    for (int32_t i = 0; i < runtime::rows(a); ++i) cell(out, i, int64_t(j)) = cell(a, i, list[j]);
}
inline void transposed(const DynArrayF64* a, DynArrayF64* out) {
  zeros(out, runtime::cols(a), runtime::rows(a));
  for (int32_t i = 0; i < runtime::rows(a); ++i)
    for (int32_t j = 0; j < runtime::cols(a); ++j) cell(out, j, i) = cell(a, i, j);
}
// Multiplying a matrix on the right by this clears its column `hole` and keeps the others. The
// index is zero-based.
inline void identity_hole(int64_t n, int64_t hole, DynArrayF64* out) {
  runtime::identity_matrix(double(n), out);
  cell(out, hole, hole) = 0.0;
}
// Column sums of the squared elements, each summed down the column from 0.
inline void square_column_sums(const DynArrayF64* a, DynArrayF64* out) {
  Holder sq;
  runtime::square_elements(a, sq);
  zeros(out, 1, runtime::cols(a));
  for (int32_t j = 0; j < runtime::cols(a); ++j) {
    double s = 0.0;
    for (int32_t i = 0; i < runtime::rows(a); ++i) s += cell(sq, i, j);
    out->data[j] = s;
  }
}
inline double sumsq(const DynArrayF64* a) {
  double s = 0.0;
  for (int64_t k = 0; k < runtime::element_count(a); ++k) s += a->data[k] * a->data[k];
  return s;
}

// The loadings-and-paths step: column by column, the free rows of A solve
// (Ff'Ff) x = Ff' (Psi_p - F A0), then the labelled entries take their mean.
inline void loadings_step(const DynArrayF64* pattern, const DynArrayF64* T,
                          const std::vector<int64_t>& free_list, const DynArrayF64* F,
                          const DynArrayF64* Psi, DynArrayF64* A) {
  using runtime::matmul;
  using runtime::matmul_tn;
  const int32_t PC = runtime::rows(pattern), JP = runtime::cols(pattern), NN = runtime::rows(F);
  for (int32_t p = 0; p < JP; ++p) {
    std::vector<int32_t> fr;
    for (int32_t r = 0; r < PC; ++r)
      if (cell(pattern, r, p) >= 1) fr.push_back(r);
    // A column without free entries keeps its start values; there is no system to solve.
    if (fr.empty()) continue;
    Holder A0, FA0, rr, Ff, G, x(1);
    copy(A, A0);
    // With the free entries cleared, F A0 holds just the contribution of the fixed entries, such
    // as a loading held at 0.25. Subtracting it from Psi leaves what the free ones must explain.
    for (int32_t r : fr) cell(A0, r, p) = 0.0;
    matmul(F, A0, FA0);
    zeros(rr, NN, 1);
    for (int32_t i = 0; i < NN; ++i) rr->data[i] = cell(Psi, i, p) - cell(FA0, i, p);
    columns(F, fr, Ff);
    matmul_tn(Ff, Ff, G);
    matmul_tn(Ff, rr, x);
    runtime::resize_1d(x.get(), int64_t(fr.size()));
    runtime::solve_left(G, x);
    for (size_t i = 0; i < fr.size(); ++i) cell(A, fr[i], p) = x->data[i];
  }
  Holder av(1), merged(1);
  runtime::resize_1d(av.get(), int64_t(free_list.size()));
  // free_list holds column-major positions in A, and T must index the free entries in that same
  // order. For two entries sharing a label, T holds 1/2 in their rows and columns, so estimates
  // 0.4 and 0.6 both become 0.5.
  for (size_t i = 0; i < free_list.size(); ++i) av->data[i] = A->data[free_list[i]];
  if (!free_list.empty()) {
    runtime::matvec(T, av, merged);
    for (size_t i = 0; i < free_list.size(); ++i) A->data[free_list[i]] = merged->data[i];
  }
}

// Optimal scaling with the dense target (-Z_g D_j) T tau' / s over all JC
// columns; the nominal and ordinal fits are the engine's own.
inline void quantify(const Model& m, DynArrayF64* Z, const DynArrayF64* T, const DynArrayF64* ties,
                     const DynArrayF64* sorts) {
  const int32_t J = m.J, JC = m.J * m.C;
  Holder Zg, hole, U, M, tau, t, column;
  basic::als::RestrictionWork work;
  for (int32_t g = 0; g < m.C; ++g) {
    const int32_t f = m.first_row(g), n = m.rows_of(g);
    for (int32_t k = 0; k < J; ++k) {
      const double type = m.vartype->data[k];
      // Types other than 1 (nominal) and 2 (ordinal) keep their data column unchanged.
      if (type != 1 && type != 2) continue;
      const int32_t j = g * J + k;
      // The block is read from Z again for each indicator, so a column replaced earlier in this
      // loop already counts in the targets of the later ones. T stays as it was on entry.
      zeros(Zg, n, JC);
      for (int32_t c = 0; c < JC; ++c)
        for (int32_t i = 0; i < n; ++i) cell(Zg, i, c) = -cell(Z, f + i, c);
      // The residual is Z_g T. Taking column j out leaves Z_g D_j T, and the column z that
      // minimises the squares of z tau' + Z_g D_j T is -(Z_g D_j T) tau / s, where tau is row j of
      // T.
      identity_hole(JC, j, hole);
      runtime::matmul(Zg, hole, U);
      runtime::matmul(U, T, M);
      zeros(tau, runtime::cols(T), 1);
      for (int32_t e = 0; e < runtime::cols(T); ++e) tau->data[e] = cell(T, j, e);
      const double s = sumsq(tau);
      runtime::matmul(M, tau, t);
      for (int32_t i = 0; i < n; ++i) t->data[i] = t->data[i] / s;
      const bool replaced = type == 1 ? basic::als::fit_nominal(m.Xb, ties, sorts, f, n, j, t, work, column)
                                      : basic::als::fit_ordinal(ties, sorts, f, n, j, t, work, column);
      // When the fit reports no replacement, the current column stays in Z.
      if (!replaced) continue;
      for (int32_t i = 0; i < n; ++i) cell(Z, f + i, j) = column->data[i];
    }
  }
}

}  // namespace detail

// One call of the multigroup, imputation or nonmetric ALS, written dense.
// W, A, V (and Z for the imputation and nonmetric variants) are changed in
// place as the engine changes them. The multigroup weight step takes
// u = H (Y (M t')) with M t' = (W Dc)(A t') - (V Dv)(L t') - w0 (t t'), as
// the engine does; `left_to_right` gives it H (Y M) t' instead, the form
// the imputation and nonmetric variants keep.
inline void als(Variant variant, const Model& m, Start& s, double itmax, double ceps,
                double missing_value, Fit& out, bool left_to_right = false) {
  using namespace detail;
  using runtime::matmul;
  using runtime::matmul_nt;
  using runtime::matmul_tn;
  const int32_t J = m.J, P = m.P, C = m.C, JC = J * C, PC = P * C, JP = J + P, JPC = JP * C;
  DynArrayF64 *W = s.W, *A = s.A, *V = s.V;
  const DynArrayF64* L = m.L;

  // Entries of 1 or more are free, 99 without a label and others with one; a value such as 0.5
  // marks a fixed entry. The scan runs in storage order to match T.
  std::vector<int64_t> free_list;
  for (int64_t k = 0; k < runtime::element_count(m.lpp.get()); ++k)
    if (m.lpp->data[k] >= 1) free_list.push_back(k);

  Holder Y, F, Psi, a, b, work, work2;
  std::vector<int32_t> first(static_cast<size_t>(C)), count(static_cast<size_t>(C));
  // Per group, Z_g'Z_g when its rows were reduced (multigroup only): the
  // weight step then takes its sums from it.
  std::vector<Holder> cross(static_cast<size_t>(C));
  // Two groups of 60 rows with J = 6 that both reduce give a Y of 12 rows instead of 120, so from
  // here on first and count describe rows of Y, not of the data.
  if (variant == Variant::multigroup) {
    std::vector<Holder> blocks(static_cast<size_t>(C)), scores(static_cast<size_t>(C));
    int32_t next = 0;
    for (int32_t g = 0; g < C; ++g) {
      Holder Wg, Fg;
      reduced_group_rows(m, s.Z, g, J, blocks[size_t(g)], &cross[size_t(g)]);
      count[size_t(g)] = runtime::rows(blocks[size_t(g)].get());
      first[size_t(g)] = next;
      next += count[size_t(g)];
      zeros(Wg, J, P);
      for (int32_t p = 0; p < P; ++p)
        for (int32_t j = 0; j < J; ++j) cell(Wg, j, p) = cell(W, g * J + j, g * P + p);
      matmul(blocks[size_t(g)], Wg, scores[size_t(g)]);
      Holder sums;
      square_column_sums(scores[size_t(g)], sums);
      for (int32_t p = 0; p < P; ++p) {
        // Dividing the score and its weights by the same length keeps score = block times weights
        // true.
        const double len = std::sqrt(sums->data[p]);
        for (int32_t i = 0; i < count[size_t(g)]; ++i) cell(scores[size_t(g)], i, p) = cell(scores[size_t(g)], i, p) / len;
        for (int32_t j = 0; j < J; ++j) cell(Wg, j, p) = cell(Wg, j, p) / len;
      }
      for (int32_t p = 0; p < P; ++p)
        for (int32_t j = 0; j < J; ++j) {
          cell(W, g * J + j, g * P + p) = cell(Wg, j, p);
          cell(V, g * J + j, g * JP + J + p) = cell(Wg, j, p);
        }
    }
    zeros(Y, next, JC);
    zeros(F, next, PC);
    for (int32_t g = 0; g < C; ++g) {
      for (int32_t j = 0; j < J; ++j)
        for (int32_t i = 0; i < count[size_t(g)]; ++i) cell(Y, first[size_t(g)] + i, g * J + j) = cell(blocks[size_t(g)], i, j);
      for (int32_t p = 0; p < P; ++p)
        for (int32_t i = 0; i < count[size_t(g)]; ++i) cell(F, first[size_t(g)] + i, g * P + p) = cell(scores[size_t(g)], i, p);
    }
  } else {
    copy(s.Z, Y);
    for (int32_t g = 0; g < C; ++g) {
      first[size_t(g)] = m.first_row(g);
      count[size_t(g)] = m.rows_of(g);
    }
    matmul(Y, W, F);
    Holder FF, d;
    matmul_tn(F, F, FF);
    // The lengths are taken from the diagonal of F'F here, whereas unit_scores sums squares down
    // each column; the two routes can differ in the last bits, so they are not interchangeable.
    runtime::diagonal_of(FF, d);
    for (int32_t k = 0; k < PC; ++k) {
      const double len = std::sqrt(d->data[k]);
      for (int32_t i = 0; i < runtime::rows(F.get()); ++i) cell(F, i, k) = cell(F, i, k) / len;
      for (int32_t i = 0; i < JC; ++i) cell(W, i, k) = cell(W, i, k) / len;
    }
    for (int32_t g = 0; g < C; ++g)
      for (int32_t p = 0; p < P; ++p)
        for (int32_t j = 0; j < J; ++j) cell(V, g * J + j, g * JP + J + p) = cell(W, g * J + j, g * P + p);
  }
  const int32_t NN = runtime::rows(Y.get());
  auto psi = [&] {
    matmul(Y, V, work);
    matmul(work, L, Psi);
  };
  // Psi depends on V, so it is formed after the scaled weights have been copied there; the first
  // loadings step reads it.
  psi();

  // The tie tables depend on the codes in Xb, which stay fixed while Y is requantified, so one
  // pass before the loop is enough.
  Holder ties, sorts;
  if (variant == Variant::nonmetric) {
    zeros(ties, NN, JC);
    zeros(sorts, NN, JC);
    // Both fits read the sort of the codes.
    for (int32_t g = 0; g < C; ++g)
      for (int32_t j = g * J; j < (g + 1) * J; ++j)
        basic::als::column_tie_table(m.Xb, m.first_row(g), m.rows_of(g), j, ties, sorts);
  }

  auto loadings = [&] { loadings_step(m.lpp, m.T, free_list, F, Psi, A); };

  auto weights = [&] {
    for (int32_t g = 0; g < C; ++g) {
      for (int32_t q = 0; q < P; ++q) {
        // c is the component's column in W and v the column of its copy in V. With J = 6 and P =
        // 2, the first component of group 1 (counting from 0) has c = 2 and v = 8 + 6 = 14.
        const int32_t c = g * P + q, v = g * JP + J + q;
        std::vector<int32_t> fr;
        for (int32_t r = 0; r < JC; ++r)
          if (cell(m.wp, r, c) == 99) fr.push_back(r);
        if (fr.empty()) continue;
        Holder t, tt, w0, Yf, YtY, H, Dc, Dv, X1, X2, X3, M, YM, HYM, u, Yfu;
        zeros(t, 1, JP);
        // The weight column w enters V L - W A as w t, once through row v of L and once, negated,
        // through row c of A. Everything else is moved to the other side as M, and w is fitted to
        // it by least squares.
        for (int32_t e = 0; e < JP; ++e) t->data[e] = cell(L, v, e) - cell(A, c, e);
        const double ss = sumsq(t);
        zeros(w0, JC, 1);
        for (int32_t r = 0; r < JC; ++r) w0->data[r] = cell(W, r, c);
        // w0 keeps the fixed weights, whose part w0 t is subtracted from the target; the free rows
        // are solved for.
        for (int32_t r : fr) w0->data[r] = 0.0;
        columns(Y, fr, Yf);
        const bool from_cross = variant == Variant::multigroup && !left_to_right &&
                                runtime::element_count(cross[size_t(g)].get()) > 0;
        matmul_tn(Yf, Yf, YtY);
        if (from_cross) {
          // H is not formed: see below.
        } else if (variant == Variant::nonmetric) {
          // The nonmetric variant uses a pseudo-inverse where the others solve the normal
          // equations, which gives different rounding and a different answer when Yf'Yf is
          // singular.
          Holder Gp;
          runtime::pseudo_inverse(YtY, Gp);
          matmul_nt(Gp, Yf, H);
        } else {
          detail::transposed(Yf, work);
          runtime::solve_left_multi(YtY, work, H);
        }
        identity_hole(PC, c, Dc);
        identity_hole(JPC, v, Dv);
        detail::transposed(t, tt);
        // Multiplying by t' first turns M into a single column, and w0 t t' becomes w0 times ss.
        // The other branch builds the full JC x JP matrix M and applies t' last; equal in exact
        // arithmetic, but not in the last bits.
        if (variant == Variant::multigroup && !left_to_right) {
          Holder At, Lt, X0;
          matmul(A, tt, At);
          matmul(W, Dc, work);
          matmul(work, At, X1);
          matmul(L, tt, Lt);
          matmul(V, Dv, work);
          matmul(work, Lt, X2);
          zeros(X3, JC, 1);
          for (int32_t r = 0; r < JC; ++r) X3->data[r] = w0->data[r] * ss;
          sub(X1, X2, work);
          sub(work, X3, M);
          if (from_cross) {
            // u = S_ff \ (S_f. M) with S = Z_g'Z_g, the score's squared
            // length u' S_ff u.
            const DynArrayF64* S = cross[size_t(g)].get();
            // S covers one group, so g * J is subtracted from each row index: with J = 6, row 8 of
            // W is row 2 of group 1. This requires the free rows of column c to lie within group
            // g's own block.
            const int32_t k = int32_t(fr.size());
            zeros(u, k, 1);
            std::vector<double> Sff(size_t(k) * size_t(k));
            auto form = [&] {
              for (int32_t i = 0; i < k; ++i) {
                double r = 0.0;
                for (int32_t j = 0; j < J; ++j) r += cell(S, fr[size_t(i)] - g * J, j) * M->data[g * J + j];
                u->data[i] = r;
                for (int32_t j = 0; j < k; ++j)
                  Sff[size_t(j) * size_t(k) + size_t(i)] = cell(S, fr[size_t(i)] - g * J, fr[size_t(j)] - g * J);
              }
            };
            form();
            if (!runtime::cholesky_solve_in_place(k, Sff.data(), k, u->data)) {
              // The Cholesky attempt works in place on Sff and u, so both are rebuilt before the
              // pivoted solve takes over.
              form();
              std::vector<int32_t> pivots(static_cast<size_t>(k));
              runtime::solve_left_in_place(k, Sff.data(), k, pivots.data(), u->data);
            }
            for (int32_t i = 0; i < k; ++i) u->data[i] = u->data[i] / ss;
            double sq = 0.0;
            for (int32_t i = 0; i < k; ++i) {
              double r = 0.0;
              for (int32_t j = 0; j < k; ++j) r += cell(S, fr[size_t(i)] - g * J, fr[size_t(j)] - g * J) * u->data[j];
              sq += u->data[i] * r;
            }
            // Rounding can leave the quadratic form at zero or below, and the negated test also
            // catches NaN. The length is then summed from the scores Yf u themselves.
            if (!(sq > 0.0) || !std::isfinite(sq)) {
              matmul(Yf, u, Yfu);
              sq = sumsq(Yfu);
            }
            const double len = std::sqrt(sq);
            for (size_t i = 0; i < fr.size(); ++i) {
              cell(W, fr[i], c) = u->data[i] / len;
              cell(V, fr[i], v) = u->data[i] / len;
            }
            continue;
          }
          matmul(Y, M, YM);
          matmul(H, YM, u);
        } else {
          matmul(W, Dc, work);
          matmul(work, A, X1);
          matmul(V, Dv, work);
          matmul(work, L, X2);
          matmul(w0, t, X3);
          sub(X1, X2, work);
          sub(work, X3, M);
          matmul(Y, M, YM);
          matmul(H, YM, HYM);
          matmul(HYM, tt, u);
        }
        // In exact arithmetic this division cancels in the scaling to unit length below, but it
        // can alter the last bits.
        for (size_t i = 0; i < fr.size(); ++i) u->data[i] = u->data[i] / ss;
        matmul(Yf, u, Yfu);
        const double len = std::sqrt(sumsq(Yfu));
        for (size_t i = 0; i < fr.size(); ++i) {
          // W and V change at once, so the next component is fitted against the new weights. F and
          // Psi are not read in this step and stay out of date until the main loop refreshes them.
          cell(W, fr[i], c) = u->data[i] / len;
          cell(V, fr[i], v) = u->data[i] / len;
        }
      }
    }
  };

  // With F = Y W, Y times this matrix is the residual Psi - F A, which is why the quantification
  // and imputation steps can solve for a single column of Y from it.
  auto model_matrix = [&](DynArrayF64* T) {
    Holder VL, WA;
    matmul(V, L, VL);
    matmul(W, A, WA);
    sub(VL, WA, T);
  };

  // F = Y W with unit-length columns, W and V divided to match.
  auto unit_scores = [&] {
    matmul(Y, W, F);
    Holder sums;
    square_column_sums(F, sums);
    for (int32_t k = 0; k < PC; ++k) {
      const double len = std::sqrt(sums->data[k]);
      for (int32_t i = 0; i < NN; ++i) cell(F, i, k) = cell(F, i, k) / len;
      for (int32_t i = 0; i < JC; ++i) cell(W, i, k) = cell(W, i, k) / len;
    }
    for (int32_t g = 0; g < C; ++g)
      for (int32_t p = 0; p < P; ++p)
        for (int32_t j = 0; j < J; ++j) cell(V, g * J + j, g * JP + J + p) = cell(W, g * J + j, g * P + p);
    // V has just been rewritten, and in the imputation step Y has changed too, so Psi must follow.
    psi();
  };

  auto impute = [&] {
    Holder T, Ij, ZI, ZIT, y, tcol;
    // T is formed once, before any column is filled; Y changes from column to column, T does not.
    model_matrix(T);
    for (int32_t j = 0; j < JC; ++j) {
      const int32_t g = j / J;
      std::vector<int32_t> miss;
      for (int32_t i = m.first_row(g); i < m.first_row(g) + m.rows_of(g); ++i) {
        const double x = cell(m.Xb, i, j);
        // NaN compares unequal to itself, so a NaN missing code needs its own test.
        if (std::isnan(missing_value) ? std::isnan(x) : x == missing_value) miss.push_back(i);
      }
      if (miss.empty()) continue;
      zeros(tcol, JP, 1);
      for (int32_t e = 0; e < JP; ++e) tcol->data[e] = cell(T, j, e);
      const double ss = sumsq(tcol);
      identity_hole(JC, j, Ij);
      matmul(Y, Ij, ZI);
      matmul(ZI, T, ZIT);
      for (int64_t e = 0; e < runtime::element_count(ZIT.get()); ++e) ZIT->data[e] = -ZIT->data[e];
      matmul(ZIT, tcol, y);
      // The least-squares value for the column given all others, as in quantify, but written to
      // the missing cells alone. Y is the stacked data, so i is the same row in Xb and Y.
      for (int32_t i : miss) cell(Y, i, j) = y->data[i] / ss;
      double col = 0.0;
      for (int32_t i = 0; i < NN; ++i) col += cell(Y, i, j) * cell(Y, i, j);
      // The whole column is rescaled, observed cells included: at length 2, every cell is halved.
      // Summing over all NN rows adds nothing from other groups, whose cells in this column are
      // zero in the block layout.
      const double len = std::sqrt(col);
      for (int32_t i = 0; i < NN; ++i) cell(Y, i, j) = cell(Y, i, j) / len;
    }
    unit_scores();
  };

  Holder E, FA;
  auto residual = [&] {
    matmul(F, A, FA);
    sub(Psi, FA, E);
  };

  // The start values let the first pass run for any ordinary ceps, and make its improvement 1e10
  // minus the first criterion.
  double iterations = 0, improvement = 100000, previous = 1e10;
  // The count is tested before it is raised, so itmax = 100 allows up to 101 passes. A criterion
  // that worsens by more than ceps also keeps the loop going, while a NaN improvement ends it.
  while (iterations <= itmax && (improvement > ceps || improvement < -ceps)) {
    iterations += 1;
    loadings();
    weights();
    if (variant == Variant::impute) {
      impute();
    } else {
      if (variant == Variant::nonmetric) {
        Holder T;
        // T is taken after the weights step so that the quantification targets use the new
        // weights; F and Psi are then recomputed from the new Y.
        model_matrix(T);
        quantify(m, Y, T, ties, sorts);
      }
      matmul(Y, W, F);
      psi();
    }
    residual();
    Holder sums;
    square_column_sums(E, sums);
    double f = 0.0;
    for (int32_t k = 0; k < JP; ++k) f += sums->data[k];
    improvement = previous - f;
    previous = f;
  }
  // The last quantified data's scores back at unit length.
  if (variant == Variant::nonmetric) unit_scores();
  // The loop ends with F and Psi newer than A, so the loadings are fitted once more before the
  // residuals are reported. The criterion below comes from this refit, while improvement still
  // belongs to the last pass.
  loadings();
  residual();
  zeros(out.residual_ss, C, JP);
  for (int32_t g = 0; g < C; ++g) {
    for (int32_t q = 0; q < P; ++q) {
      // loc_scale holds one-based indicator numbers, and 0 or a number above J leaves the sign
      // alone. With J = 6, value 4 in group 1 selects column 6 + 4 - 1 = 9 of Y.
      const int32_t k = int32_t(m.loc_scale->data[q]);
      if (k < 1 || k > J) continue;
      const int32_t c = g * P + q;
      double d = 0.0;
      for (int32_t i = first[size_t(g)]; i < first[size_t(g)] + count[size_t(g)]; ++i)
        d += cell(Y, i, g * J + k - 1) * cell(F, i, c);
      if (!(d < 0)) continue;
      for (int32_t i = first[size_t(g)]; i < first[size_t(g)] + count[size_t(g)]; ++i) cell(F, i, c) = -cell(F, i, c);
      for (int32_t e = 0; e < JP; ++e) cell(A, c, e) = -cell(A, c, e);
      // Row c and column J + q are both negated, so an entry lying in both keeps its sign. E needs
      // no update: its column J + q would merely change sign, which the squares below do not see.
      for (int32_t r = 0; r < P; ++r) cell(A, g * P + r, J + q) = -cell(A, g * P + r, J + q);
      for (int32_t j = 0; j < J; ++j) cell(W, g * J + j, c) = -cell(W, g * J + j, c);
    }
    for (int32_t e = 0; e < JP; ++e) {
      double col = 0.0;
      for (int32_t i = first[size_t(g)]; i < first[size_t(g)] + count[size_t(g)]; ++i) col += cell(E, i, e) * cell(E, i, e);
      cell(out.residual_ss, g, e) = col;
    }
  }
  // Summed by group first, unlike the column-by-column total in the loop, so the two can differ in
  // rounding even for equal residuals.
  double f = 0.0;
  for (int32_t g = 0; g < C; ++g) {
    double row = 0.0;
    for (int32_t e = 0; e < JP; ++e) row += cell(out.residual_ss, g, e);
    f += row;
  }
  out.criterion = f;
  out.iterations = iterations;
  out.improvement = improvement;
  // For the multigroup variant these scores have the rows of the stacked Y, not of the data,
  // wherever a group was reduced.
  copy(F, out.scores);
  // The multigroup variant leaves s.Z as it was given; the others hand back the working data.
  if (variant != Variant::multigroup) copy(Y, s.Z);
}

}  // namespace velmora::testing::dense
