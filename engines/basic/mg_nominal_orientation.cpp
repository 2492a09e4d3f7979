/*
 * Fixes the arbitrary sign of nominal quantifications by comparing each nominal column with a
 * reference and negating it, together with its weights and loadings, where their product is
 * negative. The reference is either the score of the column's own component or a table of code
 * values taken from the observed sample. That table has to be filled by mg_observed_nominal_values
 * before mg_orient_nominal or mg_start_from_observed_values can use it, since both take J, C and
 * the choice of nominal columns from it. Matrices are read column by column, with group g's
 * indicator k in column g J + k.
 */
#include "mg_nominal_orientation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora::basic {

namespace {

using runtime::cols;
using runtime::rows;

struct GroupSpan {
  int64_t first = 0, count = 0;  // 0-based rows
};

// Turns a 1-based inclusive range into a 0-based start and a count: rows 4 to 6 give first 3,
// count 3. The test is written in the negative so that NaN bounds fail it too. An unusable range
// gives count 0, which makes the callers' row loops do nothing.
GroupSpan group_span(const DynArrayF64* row_ranges, int32_t g, int64_t N) {
  const int64_t C = rows(row_ranges);
  const double a = row_ranges->data[g], b = row_ranges->data[C + g];
  if (!(a >= 1 && b >= a && b <= double(N))) return {};
  return {int64_t(a) - 1, int64_t(b) - int64_t(a) + 1};
}

// Skipping zeros keeps a structural zero from turning into -0.0.
void negate_nonzero(double& x) {
  if (x != 0.0) x = -x;
}

// Negates group g's column k of Z, its indicator's row of every weight
// matrix and its column of the loadings.
void negate_indicator(int32_t g, int32_t k, int32_t J, int32_t K, const GroupSpan& span, DynArrayF64* Z,
                      std::initializer_list<DynArrayF64*> weights, DynArrayF64* A) {
  // Z, weights and loadings have to turn together, or the products of the column with them would
  // change. A matrix listed twice in weights would be turned twice and so end up unchanged.
  const int64_t j = int64_t(g) * J + k, N = rows(Z);
  double* z = Z->data + j * N + span.first;
  for (int64_t i = 0; i < span.count; ++i) negate_nonzero(z[i]);
  for (DynArrayF64* W : weights) {
    // Optional matrices may be null, and one with too few rows to hold row j is passed over.
    if (W == nullptr || rows(W) <= j) continue;
    const int64_t ld = rows(W);
    for (int64_t c = 0; c < cols(W); ++c) negate_nonzero(W->data[c * ld + j]);
  }
  // Group g owns K consecutive rows of A: with K = 3, group 1 holds rows 3 to 5.
  if (A != nullptr && rows(A) >= int64_t(g + 1) * K && cols(A) > k) {
    const int64_t ld = rows(A);
    for (int32_t q = 0; q < K; ++q) negate_nonzero(A->data[int64_t(k) * ld + int64_t(g) * K + q]);
  }
}

}  // namespace

// Binary search within the column's own slice of codes, which relies on that slice being
// ascending. The match is exact, and a NaN code finds nothing. On false, *value is left as it was.
bool MgNominalValues::value_of(int64_t j, double code, double* value) const {
  if (j < 0 || j >= int64_t(first.size()) || first[size_t(j)] < 0) return false;
  const auto begin = codes.begin() + first[size_t(j)], end = begin + count[size_t(j)];
  const auto it = std::lower_bound(begin, end, code);
  if (it == end || *it != code) return false;
  *value = values[size_t(it - codes.begin())];
  return true;
}

void mg_observed_nominal_values(const DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* vartype,
                                const DynArrayF64* row_ranges, int32_t J, int32_t C, MgNominalValues& out) {
  out.J = J;
  out.C = C;
  // Every column starts as not nominal, so when the shapes below do not fit, the table is still
  // valid and later calls find no column to change.
  out.first.assign(size_t(J) * size_t(C), -1);
  out.count.assign(size_t(J) * size_t(C), 0);
  out.codes.clear();
  out.values.clear();
  const int64_t N = rows(Z);
  if (rows(Xb) != N || cols(Z) < int64_t(J) * C || cols(Xb) < int64_t(J) * C || rows(row_ranges) < C) return;
  std::vector<std::pair<double, double>> pairs;
  for (int32_t g = 0; g < C; ++g) {
    const GroupSpan span = group_span(row_ranges, g, N);
    for (int32_t k = 0; k < J && k < runtime::element_count(vartype); ++k) {
      if (vartype->data[k] != 1.0) continue;
      const int64_t j = int64_t(g) * J + k;
      const double* x = Xb->data + j * N + span.first;
      const double* z = Z->data + j * N + span.first;
      // A category's rows share one value: the first finite one is kept.
      pairs.clear();
      for (int64_t i = 0; i < span.count; ++i)
        if (!std::isnan(x[i]) && std::isfinite(z[i])) pairs.emplace_back(x[i], z[i]);
      // Stability keeps rows of equal code in row order, so the pair kept below is the one from
      // the earliest row. Rows with codes 2, 1, 2 give the categories 1, 2, and category 2 takes
      // its value from the first row.
      std::stable_sort(pairs.begin(), pairs.end(),
                       [](const std::pair<double, double>& a, const std::pair<double, double>& b) {
                         return a.first < b.first;
                       });
      // Set even when no row was usable: the column then counts as nominal with zero categories,
      // and value_of finds no code in it.
      out.first[size_t(j)] = int64_t(out.codes.size());
      for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0 && pairs[i].first == pairs[i - 1].first) continue;
        out.codes.push_back(pairs[i].first);
        out.values.push_back(pairs[i].second);
      }
      out.count[size_t(j)] = int32_t(int64_t(out.codes.size()) - out.first[size_t(j)]);
    }
  }
}

bool mg_orient_nominal(const MgNominalValues& observed, const DynArrayF64* Xb, const DynArrayF64* row_ranges,
                       int32_t K, DynArrayF64* Z, std::initializer_list<DynArrayF64*> weights, DynArrayF64* A) {
  const int32_t J = observed.J, C = observed.C;
  const int64_t N = rows(Z);
  if (Xb == nullptr || rows(Xb) != N || cols(Z) < int64_t(J) * C || cols(Xb) < int64_t(J) * C ||
      rows(row_ranges) < C)
    return false;
  bool any = false;
  for (int32_t g = 0; g < C; ++g) {
    const GroupSpan span = group_span(row_ranges, g, N);
    for (int32_t k = 0; k < J; ++k) {
      const int64_t j = int64_t(g) * J + k;
      if (observed.first[size_t(j)] < 0) continue;
      const double* x = Xb->data + j * N + span.first;
      const double* z = Z->data + j * N + span.first;
      // Rows whose code has no observed value add nothing. A sum that is zero or NaN fails the
      // test below and leaves the column as it is.
      double cross = 0.0, v = 0.0;
      for (int64_t i = 0; i < span.count; ++i)
        if (observed.value_of(j, x[i], &v)) cross += z[i] * v;
      if (!(cross < 0.0)) continue;
      any = true;
      negate_indicator(g, k, J, K, span, Z, weights, A);
    }
  }
  return any;
}

void mg_start_from_observed_values(const MgNominalValues& observed, const DynArrayF64* Xb,
                                   const DynArrayF64* row_ranges, DynArrayF64* Z) {
  const int32_t J = observed.J, C = observed.C;
  const int64_t N = rows(Z);
  if (Xb == nullptr || rows(Xb) != N || cols(Z) < int64_t(J) * C || cols(Xb) < int64_t(J) * C ||
      rows(row_ranges) < C)
    return;
  for (int32_t g = 0; g < C; ++g) {
    const GroupSpan span = group_span(row_ranges, g, N);
    if (span.count < 1) continue;
    for (int32_t k = 0; k < J; ++k) {
      const int64_t j = int64_t(g) * J + k;
      if (observed.first[size_t(j)] < 0) continue;
      const double* x = Xb->data + j * N + span.first;
      double* z = Z->data + j * N + span.first;
      // All codes are looked up before any cell is written, so a column with an unknown code is
      // left whole rather than half replaced. The second pass can therefore ignore the result of
      // value_of.
      bool known = true;
      double v = 0.0, sum = 0.0;
      for (int64_t i = 0; i < span.count && known; ++i) {
        known = observed.value_of(j, x[i], &v);
        sum += v;
      }
      if (!known) continue;
      // Values 1, 1, 4 have mean 2 and deviations -1, -1, 2; their squares sum to 6, so each is
      // divided by sqrt(6).
      const double mean = sum / double(span.count);
      double ss = 0.0;
      for (int64_t i = 0; i < span.count; ++i) {
        observed.value_of(j, x[i], &v);
        z[i] = v - mean;
        ss += z[i] * z[i];
      }
      const double length = std::sqrt(ss);
      for (int64_t i = 0; i < span.count; ++i) z[i] = length > 0 ? z[i] / length : 0.0;
    }
  }
}

bool mg_orient_nominal_to_components(const DynArrayF64* vartype, const DynArrayF64* row_ranges, int32_t J,
                                     int32_t P, int32_t K, int32_t C, const DynArrayF64* W, const DynArrayF64* F,
                                     DynArrayF64* Z, std::initializer_list<DynArrayF64*> weights, DynArrayF64* A) {
  const int64_t N = rows(Z);
  if (vartype == nullptr || W == nullptr || F == nullptr || rows(F) != N || cols(F) < int64_t(K) * C ||
      cols(Z) < int64_t(J) * C || rows(W) < int64_t(J) * C || cols(W) < int64_t(P) * C || rows(row_ranges) < C)
    return false;
  bool any = false;
  for (int32_t g = 0; g < C; ++g) {
    const GroupSpan span = group_span(row_ranges, g, N);
    for (int32_t k = 0; k < J && k < runtime::element_count(vartype); ++k) {
      if (vartype->data[k] != 1.0) continue;
      const int64_t j = int64_t(g) * J + k, ld = rows(W);
      // Finds the indicator's component as its first nonzero weight. W has P columns per group but
      // F has K: with P = 2, K = 3, g = 1 and p = 1, the weight is in column 3 and the score in
      // column 4. Only zero or nonzero matters here, so W may itself be among the matrices being
      // negated.
      int32_t p = 0;
      while (p < P && W->data[(int64_t(g) * P + p) * ld + j] == 0.0) ++p;
      if (p == P) continue;
      const double* z = Z->data + j * N + span.first;
      const double* f = F->data + (int64_t(g) * K + p) * N + span.first;
      double d = 0.0;
      for (int64_t i = 0; i < span.count; ++i) d += z[i] * f[i];
      if (!(d < 0.0)) continue;
      any = true;
      negate_indicator(g, k, J, K, span, Z, weights, A);
    }
  }
  return any;
}

}  // namespace velmora::basic
