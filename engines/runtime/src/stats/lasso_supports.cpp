#include "lasso_supports.h"

#include <algorithm>

#include "velmora/runtime/linalg/nonzero_span.h"

namespace velmora::runtime::lasso_detail {
namespace {

// Whether every one of the m values is within the bound.
bool values_within_bound(const double* v, int32_t m) {
  int32_t i = 0;
#if defined(__SSE2__)
  // Two values at a time, and one test at the end: a NaN compares false.
  const __m128d bound = _mm_set1_pd(kSupportBound);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d within = _mm_cmpeq_pd(bound, bound);
  for (; i + 2 <= m; i += 2)
    within = _mm_and_pd(within, _mm_cmple_pd(_mm_and_pd(_mm_loadu_pd(v + i), magnitude), bound));
  if (_mm_movemask_pd(within) != 3) return false;
#endif
  for (; i < m; ++i)
    if (!within_bound(v[i])) return false;
  return true;
}

// For each column, the later ones that share rows with it.
void find_sharing(const double* x, int32_t m, int32_t n, LassoWork& w) {
  w.sharing_first.resize(size_t(n) + 1);
  w.sharing.clear();
  w.sharing_columns.clear();
  for (int32_t j = 0; j < n; ++j) {
    w.sharing_first[size_t(j)] = int32_t(w.sharing.size());
    for (int32_t k = j + 1; k < n; ++k)
      if (w.first_row[size_t(k)] < w.end_row[size_t(j)] && w.first_row[size_t(j)] < w.end_row[size_t(k)]) {
        w.sharing.push_back(k);
        w.sharing_columns.push_back(x + int64_t(k) * m);
      }
  }
  w.sharing_first[size_t(n)] = int32_t(w.sharing.size());
}

// Each column's rows [first, end) outside which it is zero. False when the
// rows cover most of the block (the products of the start then go through
// the kernel) or a value of X on them is beyond the bound.
bool narrow_columns(const double* x, int32_t m, int32_t n, LassoWork& w) {
  w.wide_x = nullptr;
  w.first_row.resize(size_t(n));
  w.end_row.resize(size_t(n));
  int64_t cells = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double* xj = x + int64_t(j) * m;
    const int32_t first = int32_t(first_nonzero(xj, 0, m));
    const int32_t end = int32_t(last_nonzero(xj, first - 1, m)) + 1;
    w.first_row[size_t(j)] = first;
    w.end_row[size_t(j)] = end;
    cells += end - first;
  }
  bool narrowed = 4 * cells <= 3 * int64_t(m) * n;
  for (int32_t j = 0; j < n && narrowed; ++j) {
    const int32_t first = w.first_row[size_t(j)], end = w.end_row[size_t(j)];
    narrowed = end <= first || values_within_bound(x + int64_t(j) * m + first, end - first);
  }
  return narrowed;
}

}  // namespace

bool all_within_bound(const DynArrayF64* a) {
  const int64_t count = element_count(a);
  for (int64_t e = 0; e < count; ++e)
    if (!within_bound(a->data[e])) return false;
  return true;
}

// Every column over every row. The lists depend only on the block's place
// and shape, so lists already wide for it are left as they are.
void widen_supports(const double* x, int32_t m, int32_t n, LassoWork& w) {
  w.lists_x = nullptr;
  if (w.wide_x == x && w.wide_m == m && w.wide_n == n) return;
  w.first_row.assign(size_t(n), 0);
  w.end_row.assign(size_t(n), m);
  find_sharing(x, m, n, w);
  w.wide_x = x;
  w.wide_m = m;
  w.wide_n = n;
}

// y'y, summed in row order from +0.0, at or below which every value of the
// target lies within the bound: each partial sum of the squares is at least
// the square it adds, so no square exceeds y'y, and a square of at most
// 1e199 (rounded) is that of a value below 1e100. A NaN y'y is not.
constexpr double kSquaresWithinBound = 1e199;

bool target_within_bound(const double* y, int32_t m, double yty) {
  return yty <= kSquaresWithinBound || values_within_bound(y, m);
}

// The narrowed columns and the later ones sharing their rows, or false, with
// every column over every row, when the columns or the target do not allow
// the narrowing. `narrowed_x` says what X alone allows.
bool narrow_supports(const double* y, double yty, const double* x, int32_t m, int32_t n, LassoWork& w,
                     bool& narrowed_x) {
  narrowed_x = narrow_columns(x, m, n, w);
  if (!narrowed_x || !target_within_bound(y, m, yty)) {
    widen_supports(x, m, n, w);
    return false;
  }
  find_sharing(x, m, n, w);
  return true;
}

// A kept block's supports, read as they were found for the same bits of X;
// only the target's bound is checked again.
bool kept_supports(const double* y, double yty, const double* x, int32_t m, const LassoKeptStart& k,
                   LassoWork& w) {
  if (k.supports == LassoKeptStart::Supports::narrowed && !target_within_bound(y, m, yty)) {
    widen_supports(x, m, int32_t(k.first_row.size()), w);
    return false;
  }
  w.wide_x = nullptr;
  w.first_row.assign(k.first_row.begin(), k.first_row.end());
  w.end_row.assign(k.end_row.begin(), k.end_row.end());
  w.sharing_first.assign(k.sharing_first.begin(), k.sharing_first.end());
  w.sharing.assign(k.sharing.begin(), k.sharing.end());
  w.sharing_columns.resize(w.sharing.size());
  for (size_t t = 0; t < w.sharing.size(); ++t) w.sharing_columns[t] = x + int64_t(w.sharing[t]) * m;
  return k.supports == LassoKeptStart::Supports::narrowed;
}

// X'X summed over the rows each pair of columns shares, the upper part
// copied to the lower as the product kernel does.
void cross_on_supports(const double* x, int32_t m, int32_t n, const LassoWork& w, DynArrayF64* cross) {
  resize_2d(cross, n, n);
  for (int32_t b = 0; b < n; ++b)
    for (int32_t a = 0; a <= b; ++a) {
      const int32_t first = std::max(w.first_row[size_t(a)], w.first_row[size_t(b)]);
      const int32_t end = std::min(w.end_row[size_t(a)], w.end_row[size_t(b)]);
      const double* xa = x + int64_t(a) * m;
      const double* xb = x + int64_t(b) * m;
      double sum = 0.0;
      for (int32_t i = first; i < end; ++i) sum = add_product(sum, xa[i], xb[i]);
      cross->data[a + int64_t(b) * n] = sum;
      cross->data[b + int64_t(a) * n] = sum;
    }
}

// pinv(X'X) X' (n x m), each cell's sum over the columns nonzero in its row,
// in column order.
void start_on_supports(const DynArrayF64* inverse, const double* x, int32_t m, int32_t n, const LassoWork& w,
                       DynArrayF64* start) {
  resize_2d(start, n, m);
  std::fill(start->data, start->data + int64_t(n) * m, 0.0);
  for (int32_t k = 0; k < n; ++k) {
    const double* xk = x + int64_t(k) * m;
    const double* ik = inverse->data + int64_t(k) * n;
    for (int32_t r = w.first_row[size_t(k)]; r < w.end_row[size_t(k)]; ++r) {
      double* column = start->data + int64_t(r) * n;
      for (int32_t i = 0; i < n; ++i) column[i] = add_product(column[i], xk[r], ik[i]);
    }
  }
}

}  // namespace velmora::runtime::lasso_detail
