/*
 * Computes centred products of score columns and a few small array results over column-major data;
 * the routines share no state and don't call one another.
 */
#include "lint_terms.h"

#include <velmora/runtime/stats/reductions.h>

namespace velmora::interaction {

using runtime::cols;
using runtime::rows;

void lint_interaction_terms(const DynArrayF64* pairs, const DynArrayF64* F, DynArrayF64* out) {
  // The element count is tested first, so an empty list gives K = 0 whatever its row extent says.
  const int64_t N = rows(F), K = runtime::element_count(pairs) == 0 ? 0 : rows(pairs);
  runtime::resize_2d(out, N, K);
  for (int64_t k = 0; k < K; ++k) {
    // With K = 3, k = 1 reads elements 1 and 4, the two columns of that row.
    const int64_t a = int64_t(pairs->data[k]) - 1, b = int64_t(pairs->data[k + K]) - 1;
    const double* fa = F->data + a * N;
    const double* fb = F->data + b * N;
    double* t = out->data + k * N;
    double sum = 0.0;
    for (int64_t i = 0; i < N; ++i) {
      t[i] = fa[i] * fb[i];
      sum += t[i];
    }
    // N = 0 makes this 0/0, but then no row reads it.
    const double mean = sum / double(N);
    for (int64_t i = 0; i < N; ++i) t[i] -= mean;
  }
}

void lint_kron_vector_matrix(const DynArrayF64* v, const DynArrayF64* B, DynArrayF64* out) {
  const int64_t n = v->num_dimensions > 0 ? v->size[0] : 0, m = rows(B), p = cols(B);
  runtime::resize_2d(out, n * m, p);
  double* o = out->data;
  // The nesting must match o's column-major advance: v[i] * B(r, j) lands in row i * m + r of
  // column j.
  for (int64_t j = 0; j < p; ++j)
    for (int64_t i = 0; i < n; ++i)
      for (int64_t r = 0; r < m; ++r) *o++ = v->data[i] * B->data[r + j * m];
}

void lint_column_std_pop(const DynArrayF64* X, DynArrayF64* out) {
  runtime::column_std_pop(X, out);
}

double lint_mean_row(const DynArrayF64* x) {
  // An array with fewer than two dimensions counts as empty.
  const int64_t n = x->num_dimensions > 1 ? x->size[1] : 0;
  double sum = 0.0;
  for (int64_t k = 0; k < n; ++k) sum += x->data[k];
  return sum / double(n);
}

}  // namespace velmora::interaction
