/*
 * Sorts the rows of a column-major matrix by a list of key columns. One comparison, in_order,
 * serves both the public order tests and the merge sort, which permutes 1-based row numbers and
 * then gathers each column through them. The entry points differ in the keys they pass.
 */
#include <algorithm>
#include <cmath>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/arrays/sorting.h"

namespace velmora::runtime {
namespace {

// Row i may stay before row j by the key columns keys[0..k) (1-based).
bool in_order(const DynArrayF64* X, const int32_t* keys, int64_t k, int64_t i, int64_t j) {
  const int64_t m = X->size[0];
  const int64_t n = cols(X);
  for (int64_t t = 0; t < k; ++t) {
    const int64_t c = keys[t] - 1;
    if (c < 0 || c >= n) continue; // a key column X does not have decides nothing
    const double a = X->data[(i - 1) + c * m];
    const double b = X->data[(j - 1) + c * m];
    // Equal values, and two NaNs, tie here and leave the decision to the next key.
    if (a == b || (std::isnan(a) && std::isnan(b))) continue;
    // If a alone is NaN both tests fail, so NaN sorts after every number.
    return a <= b || std::isnan(b);
  }
  // A full tie counts as in order, which keeps the sort stable.
  return true;
}

constexpr int32_t kKeys132[3] = {1, 3, 2};

// Orders a permutation of the rows by pairs and bottom-up merging, then
// moves the data of X once.
void sort_rows_by(DynArrayF64* X, const int32_t* keys, int64_t k) {
  const int64_t m = rows(X);
  const int64_t n = cols(X);
  ArrayHolder<int32_t> p(1), work(1);
  resize_1d(p.get(), m);
  int32_t* perm = p->data;
  if (m == 0 || n == 0) {
    for (int64_t i = 0; i < m; ++i) perm[i] = static_cast<int32_t>(i + 1);
  } else {
    for (int64_t s = 1; s + 1 <= m; s += 2) {
      const bool keep = in_order(X, keys, k, s, s + 1);
      perm[s - 1] = static_cast<int32_t>(keep ? s : s + 1);
      perm[s] = static_cast<int32_t>(keep ? s + 1 : s);
    }
    // An odd last row has no partner and starts as a run of one.
    if (m % 2 == 1) perm[m - 1] = static_cast<int32_t>(m);
    resize_1d(work.get(), m);
    int32_t* w = work->data;
    // r is the sorted run length. With m = 5, r = 2 merges places 0-1 with 2-3 and leaves 4 alone;
    // r = 4 then merges 0-3 with 4.
    for (int64_t r = 2; r < m; r *= 2) {
      for (int64_t s = 0; s + r < m; s += 2 * r) {
        const int64_t mid = s + r, end = std::min(s + 2 * r, m);
        int64_t a = s, b = mid, o = 0;
        while (a < mid && b < end) w[o++] = in_order(X, keys, k, perm[a], perm[b]) ? perm[a++] : perm[b++];
        while (a < mid) w[o++] = perm[a++];
        while (b < end) w[o++] = perm[b++];
        for (int64_t t = 0; t < o; ++t) perm[s + t] = w[t];
      }
    }
  }
  ArrayHolder<double> column(1);
  resize_1d(column.get(), m);
  for (int64_t c = 0; c < n; ++c) {
    double* col = X->data + c * m;
    // Gathering goes through a buffer, since writing in place would overwrite values that later
    // rows still need.
    for (int64_t i = 0; i < m; ++i) column->data[i] = col[perm[i] - 1];
    for (int64_t i = 0; i < m; ++i) col[i] = column->data[i];
  }
}

} // namespace

bool rows_in_order(const DynArrayF64* X, const DynArrayI32* cols, int32_t i, int32_t j) {
  return in_order(X, cols->data, row_length(cols), i, j);
}

bool rows_in_order_132(const DynArrayF64* X, int32_t i, int32_t j) {
  return in_order(X, kKeys132, 3, i, j);
}

void sort_rows_lexical(DynArrayF64* X) {
  const int64_t n = cols(X);
  ArrayHolder<int32_t> keys(1);
  resize_1d(keys.get(), n);
  for (int64_t c = 0; c < n; ++c) keys->data[c] = static_cast<int32_t>(c + 1);
  sort_rows_by(X, keys->data, n);
}

// With two columns, key 3 is skipped and the order is by column 1, then 2.
void sort_rows_lexical_132(DynArrayF64* X) { sort_rows_by(X, kKeys132, 3); }

} // namespace velmora::runtime
