#include "reg_prediction_errors.h"

#include <algorithm>
#include <cmath>
#include <optional>


#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/linalg/nonzero_span.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_oob.h"
#include "mg_product_nonzero.h"

namespace velmora::regularized {

using namespace velmora::runtime;
using basic::columns_finite;
using basic::matmul_nonzero_terms_of_columns;

namespace {

// First and last row (0-based; first > last when none) holding a nonzero
// cell in columns c0..c0+J-1, among rows [lo, hi) where the rest of those
// columns is zero. The groups' rows are stacked, so every row between them
// is the group's; a row that is 0 in its whole block adds nothing to any sum.
// Each column is read only where it could move the bounds found so far.
void group_rows(const DynArrayF64* X, int64_t c0, int64_t J, int64_t lo, int64_t hi, int64_t* first,
                int64_t* last) {
  const int64_t n = rows(X);
  *first = hi;
  *last = lo - 1;
  for (int64_t c = c0; c < c0 + J; ++c) {
    const double* col = X->data + c * n;
    *first = first_nonzero(col, lo, *first);
    // No cell of the column lies above `first`.
    const int64_t above = std::max(*last, *first - 1);
    const int64_t r = last_nonzero(col, above, hi);
    if (r > above) *last = r;
  }
}

// Where the out-of-bag rows of each group start, when the counts are given
// and add up to the rows: each group's block is zero outside its own rows.
bool group_starts(const double* counts, int32_t count, int64_t C, int64_t n, std::vector<int64_t>& starts) {
  if (counts == nullptr || count < C) return false;
  starts.assign(size_t(C) + 1, 0);
  for (int64_t g = 0; g < C; ++g) {
    const double k = counts[g];
    if (!(k >= 0 && k == std::floor(k) && k <= double(n))) return false;
    starts[size_t(g) + 1] = starts[size_t(g)] + int64_t(k);
  }
  return starts[size_t(C)] == n;
}

// The squared residuals of one group's rows summed per variable straight
// from the formed scores, row by row: the form of data that hold a value
// that is not finite.
void add_row_errors(const double* Z, const double* F, const DynArrayF64* A, int64_t g, int64_t ng,
                    int64_t J, int64_t P, std::vector<double>& errors) {
  for (int64_t r = 0; r < ng; ++r) {
    for (int64_t j = 0; j < J; ++j) {
      double predicted = 0;
      for (int64_t p = 0; p < P; ++p) predicted += F[p * ng + r] * elem(A, g * P + p + 1, j + 1);
      const double e = Z[j * ng + r] - predicted;
      errors[size_t(j)] += e * e;
    }
    for (int64_t q = 0; q < P; ++q) {
      double predicted = 0;
      for (int64_t p = 0; p < P; ++p) predicted += F[p * ng + r] * elem(A, g * P + p + 1, J + q + 1);
      const double e = F[q * ng + r] - predicted;
      errors[size_t(J + q)] += e * e;
    }
  }
}

}  // namespace

void reg_prediction_errors(const DynArrayF64* oob, const DynArrayF64* W, const DynArrayF64* A,
                           double Jd, double Pd, double Cd, double* overall, double* structural,
                           double* measurement, RegOobScratch* scratch, const double* group_counts,
                           int32_t group_count) {
  std::optional<RegOobScratch> own;
  RegOobScratch& s = scratch != nullptr ? *scratch : own.emplace();
  const int64_t J = whole_extent(Jd), P = whole_extent(Pd), C = whole_extent(Cd), JP = J + P;
  const int64_t n = rows(oob);
  s.errors.assign(size_t(JP), 0.0);
  s.group_errors.assign(size_t(JP), 0.0);
  // [Z_g | F_g] I = [Z_g | F_g]: the identity's products add each column's
  // one term to +0, which leaves it as it is.
  resize_2d(s.identity.get(), JP, JP);
  for (int64_t k = 0; k < JP * JP; ++k) s.identity->data[k] = k % (JP + 1) == 0 ? 1.0 : 0.0;
  const bool counted = group_starts(group_counts, group_count, C, n, s.starts);
  for (int64_t g = 0; g < C && n > 0; ++g) {
    int64_t first = 0, last = 0;
    if (counted) group_rows(oob, g * J, J, s.starts[size_t(g)], s.starts[size_t(g) + 1], &first, &last);
    else group_rows(oob, g * J, J, 0, n, &first, &last);
    if (first > last) continue;
    const int64_t ng = last - first + 1;
    s.columns.clear();
    for (int64_t c = 0; c < J; ++c) s.columns.push_back(oob->data + (g * J + c) * n + first);
    resize_2d(s.Wg.get(), J, P);
    for (int64_t p = 0; p < P; ++p)
      for (int64_t j = 0; j < J; ++j) s.Wg->data[p * J + j] = elem(W, g * J + j + 1, g * P + p + 1);
    const bool finite = columns_finite(s.columns.data(), J, ng);
    if (!finite || !matmul_nonzero_terms_of_columns(s.columns, ng, s.Wg, s.Fg, true)) {
      resize_2d(s.Zg.get(), ng, J);
      for (int64_t c = 0; c < J; ++c)
        for (int64_t r = 0; r < ng; ++r) s.Zg->data[c * ng + r] = s.columns[size_t(c)][r];
      matmul(s.Zg, s.Wg, s.Fg);
    }
    double* F = s.Fg->data;
    for (int64_t p = 0; p < P; ++p) {
      double ssq = 0;
      for (int64_t r = 0; r < ng; ++r) ssq += F[p * ng + r] * F[p * ng + r];
      const double length = std::sqrt(ssq);
      const double d = length == 0 ? 1.0 : length;
      for (int64_t r = 0; r < ng; ++r) F[p * ng + r] /= d;
    }
    s.score_columns.clear();
    for (int64_t p = 0; p < P; ++p) s.score_columns.push_back(F + p * ng);
    if (finite && columns_finite(s.score_columns.data(), P, ng)) {
      for (int64_t p = 0; p < P; ++p) s.columns.push_back(F + p * ng);
      resize_2d(s.Ag.get(), P, JP);
      for (int64_t c = 0; c < JP; ++c)
        for (int64_t p = 0; p < P; ++p) s.Ag->data[c * P + p] = elem(A, g * P + p + 1, c + 1);
      basic::mg_squared_errors(s.columns.data(), s.identity, s.score_columns.data(), s.Ag, ng, JP,
                               s.group_errors.data());
      for (int64_t v = 0; v < JP; ++v) s.errors[size_t(v)] += s.group_errors[size_t(v)];
    } else {
      if (finite) {
        resize_2d(s.Zg.get(), ng, J);
        for (int64_t c = 0; c < J; ++c)
          for (int64_t r = 0; r < ng; ++r) s.Zg->data[c * ng + r] = s.columns[size_t(c)][r];
      }
      add_row_errors(s.Zg->data, F, A, g, ng, J, P, s.errors);
    }
  }
  double all = 0, m = 0, st = 0;
  for (int64_t k = 0; k < JP; ++k) {
    const double e = s.errors[size_t(k)] / Cd;
    all += e;
    (k < J ? m : st) += e;
  }
  *measurement = m / Jd;
  *structural = st / Pd;
  *overall = all / (Jd + Pd);
}

bool reg_prediction_errors_of_products(const runtime::DrawnSample& d, const DynArrayF64* W, const DynArrayF64* A,
                                       double Jd, double Pd, double Cd, double* overall, double* structural,
                                       double* measurement, RegOobScratch& s) {
  const int64_t J = whole_extent(Jd), P = whole_extent(Pd), C = whole_extent(Cd), JP = J + P;
  if (!d.oob_products_formed || !d.counts_form || d.group_count != C || C < 1 || J < 1 || P < 1 ||
      int64_t(d.oob_count.size()) != C || !(d.oob_total > 0) || rows(d.oob_products.get()) != J * C ||
      cols(d.oob_products.get()) != J || int64_t(d.oob_column_sums.size()) != J * C || rows(W) != J * C ||
      cols(W) != P * C || rows(A) != P * C || cols(A) < JP)
    return false;
  // Every indicator's error reads its own column; every component's, its score.
  s.observed_terms.assign(size_t(J * JP), 0.0);
  for (int64_t j = 0; j < J; ++j) s.observed_terms[size_t(j * J + j)] = 1.0;
  s.score_terms.resize(size_t(P * JP));
  s.errors.assign(size_t(JP), 0.0);
  s.group_errors.resize(size_t(JP));
  const int64_t lda = rows(A);
  for (int64_t g = 0; g < C; ++g) {
    if (d.oob_count[size_t(g)] == 0) continue;
    for (int64_t q = 0; q < JP; ++q)
      for (int64_t p = 0; p < P; ++p)
        s.score_terms[size_t(q * P + p)] = (q - J == p ? 1.0 : 0.0) - A->data[q * lda + g * P + p];
    runtime::OobProductBlock b;
    b.gram = d.oob_products->data + g * J;
    b.ld_gram = J * C;
    b.column_sums = d.oob_column_sums.data() + g * J;
    b.rows = double(d.oob_count[size_t(g)]);
    b.weights = W->data + g * P * rows(W) + g * J;
    b.ld_weights = rows(W);
    b.observed = s.observed_terms.data();
    b.ld_observed = J;
    b.scores = s.score_terms.data();
    b.ld_scores = P;
    // Each group's scores brought to length 1 over its own rows, about 0.
    if (!runtime::oob_product_errors(&b, 1, J, P, JP, runtime::OobScoreScaling{false, true}, s.group_errors.data(),
                                     s.product_work))
      return false;
    for (int64_t v = 0; v < JP; ++v) s.errors[size_t(v)] += s.group_errors[size_t(v)];
  }
  double all = 0, m = 0, st = 0;
  for (int64_t k = 0; k < JP; ++k) {
    const double e = s.errors[size_t(k)] / Cd;
    all += e;
    (k < J ? m : st) += e;
  }
  *measurement = m / Jd;
  *structural = st / Pd;
  *overall = all / (Jd + Pd);
  return true;
}

}  // namespace velmora::regularized
