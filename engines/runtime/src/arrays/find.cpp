#include "velmora/runtime/arrays/builders.h"

namespace velmora::runtime {
namespace {

// Sizes the output once for the worst case, writes positions as they are
// found, then shortens it to the number found.
template <class T>
void find_positions(const DynArray<T>* x, int64_t scanned, DynArrayI32* out, bool as_row) {
  if (as_row) resize_2d(out, 1, scanned);
  else resize_1d(out, scanned);
  // Every position is written and kept only where the value is nonzero,
  // without a branch: the nonzeros of a bootstrap draw's marks fall at
  // random, which no branch predictor follows.
  int64_t found = 0;
  for (int64_t k = 0; k < scanned; ++k) {
    out->data[found] = static_cast<int32_t>(k + 1);
    found += x->data[k] != T(0) ? 1 : 0;
  }
  if (as_row) resize_2d(out, 1, found);
  else resize_1d(out, found);
}

} // namespace

void find_nonzero_matrix(const DynArrayF64* X, DynArrayI32* out) {
  find_positions(X, int64_t(rows(X)) * cols(X), out, false);
}
void nonzero_positions(const DynArrayF64* X, DynArrayF64* out) {
  const int64_t n = int64_t(rows(X)) * cols(X);
  int64_t count = 0;
  for (int64_t k = 0; k < n; ++k) count += X->data[k] != 0.0;
  resize_1d(out, count);
  int64_t found = 0;
  for (int64_t k = 0; k < n; ++k)
    if (X->data[k] != 0.0) out->data[found++] = double(k + 1);
}
void find_true_matrix(const DynArrayBool* X, DynArrayI32* out) {
  find_positions(X, int64_t(rows(X)) * cols(X), out, false);
}
void find_nonzero_vector(const DynArrayF64* x, DynArrayI32* out) {
  find_positions(x, vector_length(x), out, false);
}
void find_true_vector(const DynArrayBool* x, DynArrayI32* out) {
  find_positions(x, vector_length(x), out, false);
}
void find_nonzero_row(const DynArrayF64* x, DynArrayI32* out) {
  find_positions(x, row_length(x), out, true);
}
void find_true_row(const DynArrayBool* x, DynArrayI32* out) {
  find_positions(x, row_length(x), out, true);
}

void nonzero_values(const DynArrayF64* x, DynArrayF64* out) {
  const int64_t n = vector_length(x);
  resize_1d(out, n);
  int64_t found = 0;
  for (int64_t k = 0; k < n; ++k)
    if (x->data[k] != 0.0) out->data[found++] = x->data[k];
  resize_1d(out, found);
}

} // namespace velmora::runtime
