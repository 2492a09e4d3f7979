#include "ho2_prediction_errors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <velmora/runtime.h>
#include <velmora/runtime/linalg/products.h>

namespace velmora::higher_order {

using namespace velmora::runtime;

namespace {

// X_g'X_g of every group, J*C x J: as every row carries values in its own
// block only, the group blocks of X'X are all the errors need. Each block is
// summed by the runtime's product kernel, its columns read in place, over the
// group's own rows when the draw gave their counts (the rows come group after
// group), else over the rows from the group's first row with a nonzero value
// to its last; another group's rows among them are zero in the block and add
// nothing, and so do a group's rows of zeros.
void group_cross_products(const DynArrayF64* X, int32_t J, int32_t C, const double* group_rows,
                          int32_t group_count, Ho2OobScratch& s) {
  const int64_t n = rows(X), JC = int64_t(J) * C;
  DynArrayF64* G = s.cross;
  resize_2d(G, JC, J);
  bool counted = group_rows != nullptr && group_count >= C;
  int64_t total = 0;
  for (int32_t g = 0; g < C && counted; ++g) {
    const double count = group_rows[g];
    counted = count >= 0 && count == std::floor(count) && count <= double(n);
    if (counted) total += int64_t(count);
  }
  counted = counted && total == n;
  int64_t next = 0;
  for (int32_t g = 0; g < C; ++g) {
    int64_t first = n, last = -1;
    if (counted) {
      first = next;
      next += int64_t(group_rows[g]);
      last = next - 1;
    } else {
      for (int32_t j = 0; j < J; ++j) {
        const double* col = X->data + (int64_t(g) * J + j) * n;
        int64_t r = 0;
        while (r < first && col[r] == 0) ++r;
        if (r < first) first = r;
        int64_t q = n - 1;
        while (q > last && col[q] == 0) --q;
        if (q > last) last = q;
      }
    }
    if (first > last) {
      // No rows: the group's block is zero (every other block is written).
      for (int32_t b = 0; b < J; ++b)
        for (int32_t a = 0; a < J; ++a) G->data[int64_t(b) * JC + int64_t(g) * J + a] = 0;
      continue;
    }
    // The group's columns, in place, as an n x J record of their own.
    int32_t extents[2] = {int32_t(n), J};
    DynArrayF64 block_columns;
    block_columns.data = X->data + int64_t(g) * J * n;
    block_columns.size = extents;
    block_columns.allocated_size = int32_t(n) * J;
    block_columns.num_dimensions = 2;
    row_block_cross_products(&block_columns, first, last - first + 1, s.block);
    for (int32_t b = 0; b < J; ++b)
      for (int32_t a = 0; a < J; ++a)
        G->data[int64_t(b) * JC + int64_t(g) * J + a] = s.block->data[int64_t(b) * J + a];
  }
}

// Whether every cell of the J x J block starting at `G` (of a matrix of `ld`
// rows) is finite and small enough that a product with finite weights of
// magnitude at most 1e100 stays finite.
bool block_is_tame(const double* G, int64_t ld, int32_t J) {
  for (int32_t b = 0; b < J; ++b)
    for (int32_t a = 0; a < J; ++a)
      if (!(std::fabs(G[int64_t(b) * ld + a]) <= 1e150)) return false;
  return true;
}

// The 0-based cells of u that are not zero; false (the list left part-way)
// when a cell is too large or not finite for its zero cells to be left out.
bool nonzero_cells(const double* u, int32_t J, std::vector<int32_t>& out) {
  out.clear();
  for (int32_t a = 0; a < J; ++a) {
    if (!(std::fabs(u[a]) <= 1e100)) return false;
    if (u[a] != 0.0) out.push_back(a);
  }
  return true;
}

// u'Gv with G the J x J block starting at `g` of a matrix of `ld` rows: for
// each b, (G u)_b summed over a in order, then times v_b summed over b in
// order. On a tame block and tame weights a zero cell of u or v adds only
// signed zeros to sums that start from +0, so only the nonzero cells are
// visited (the weights and residual weights are mostly zeros) and the sum
// is the one of every term.
double quadratic(const double* G, int64_t ld, const double* u, const double* v, int32_t J, bool tame,
                 Ho2OobScratch& s) {
  if (tame && nonzero_cells(u, J, s.nonzero_u) && (v == u || nonzero_cells(v, J, s.nonzero_v))) {
    const std::vector<int32_t>& nonzero_v = v == u ? s.nonzero_u : s.nonzero_v;
    double sum = 0;
    for (int32_t b : nonzero_v) {
      const double* column = G + int64_t(b) * ld;
      double Gu = 0;
      for (int32_t a : s.nonzero_u) Gu += column[a] * u[a];
      sum += Gu * v[b];
    }
    return sum;
  }
  double sum = 0;
  for (int32_t b = 0; b < J; ++b) {
    double Gu = 0;
    for (int32_t a = 0; a < J; ++a) Gu += G[int64_t(b) * ld + a] * u[a];
    sum += Gu * v[b];
  }
  return sum;
}

}  // namespace

void ho2_prediction_errors(const DynArrayF64* X, const DynArrayF64* W1, const DynArrayF64* V2,
                           const DynArrayF64* A, int32_t J, int32_t P1, int32_t NP, int32_t C,
                           double* overall, double* structural, double* measurement,
                           Ho2OobScratch& s, const double* group_rows, int32_t group_count) {
  group_cross_products(X, J, C, group_rows, group_count, s);
  ho2_prediction_errors_of_products(s.cross, W1, V2, A, J, P1, NP, C, overall, structural, measurement, s);
}

void ho2_prediction_errors_of_products(const DynArrayF64* cross, const DynArrayF64* W1, const DynArrayF64* V2,
                                       const DynArrayF64* A, int32_t J, int32_t P1, int32_t NP, int32_t C,
                                       double* overall, double* structural, double* measurement,
                                       Ho2OobScratch& s) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t P2 = NP - P1, L = J + NP;
  const int64_t JC = int64_t(J) * C, P1C = int64_t(P1) * C, NPC = int64_t(NP) * C;
  if (rows(cross) != JC || cols(cross) != J) {
    *overall = *structural = *measurement = nan;
    return;
  }
  s.Wg.resize(size_t(J) * P1);
  s.U.resize(size_t(J) * NP);
  s.K.resize(size_t(J) * L);
  s.s.assign(size_t(L), 0.0);
  for (int32_t g = 0; g < C; ++g) {
    const double* G = cross->data + int64_t(g) * J;
    const bool tame = block_is_tame(G, JC, J);
    // First-order weights of unit-length scores.
    for (int32_t p = 0; p < P1; ++p) {
      double* w = s.Wg.data() + size_t(p) * J;
      for (int32_t j = 0; j < J; ++j) w[j] = W1->data[(int64_t(g) * P1 + p) * JC + int64_t(g) * J + j];
      const double d = std::sqrt(quadratic(G, JC, w, w, J, tame, s));
      if (!(d > 0)) {
        *overall = *structural = *measurement = nan;
        return;
      }
      for (int32_t j = 0; j < J; ++j) w[j] /= d;
    }
    // U = [W1_g | W1_g W2_g], the second-order columns of unit length too.
    for (int32_t p = 0; p < P1; ++p)
      for (int32_t j = 0; j < J; ++j) s.U[size_t(p) * J + j] = s.Wg[size_t(p) * J + j];
    for (int32_t h = 0; h < P2; ++h) {
      double* u = s.U.data() + size_t(P1 + h) * J;
      for (int32_t j = 0; j < J; ++j) u[j] = 0;
      for (int32_t p = 0; p < P1; ++p) {
        const double v = V2->data[(int64_t(g) * NP + P1 + h) * P1C + int64_t(g) * P1 + p];
        for (int32_t j = 0; j < J; ++j) u[j] += s.Wg[size_t(p) * J + j] * v;
      }
      const double e = std::sqrt(quadratic(G, JC, u, u, J, tame, s));
      if (!(e > 0)) {
        *overall = *structural = *measurement = nan;
        return;
      }
      for (int32_t j = 0; j < J; ++j) u[j] /= e;
    }
    // Residuals E_g = X_g K with K = [I_J | U] - U A_g.
    for (int32_t v = 0; v < L; ++v) {
      double* k = s.K.data() + size_t(v) * J;
      if (v < J) {
        std::fill(k, k + J, 0.0);
        k[v] = 1.0;
      } else {
        std::copy(s.U.data() + size_t(v - J) * J, s.U.data() + size_t(v - J + 1) * J, k);
      }
      for (int32_t q = 0; q < NP; ++q) {
        const double a = A->data[int64_t(v) * NPC + int64_t(g) * NP + q];
        if (a == 0) continue;
        for (int32_t j = 0; j < J; ++j) k[j] -= s.U[size_t(q) * J + j] * a;
      }
      s.s[size_t(v)] += quadratic(G, JC, k, k, J, tame, s);
    }
  }
  double all = 0, indicators = 0, components = 0;
  for (int32_t v = 0; v < L; ++v) {
    const double sv = s.s[size_t(v)] / C;
    all += sv;
    (v < J ? indicators : components) += sv;
  }
  *measurement = indicators / J;
  *structural = components / (L - J);
  *overall = all / L;
}

}  // namespace velmora::higher_order
