#include "velmora/runtime/arrays/builders.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "velmora/runtime/arrays/block_pool.h"

namespace velmora::runtime {
namespace {

// Whole count from a double, truncated toward zero; negatives and NaN give 0.
int64_t count_from(double x) {
  const double t = std::trunc(x);
  if (!(t > 0.0)) return 0;
  return t > double(kMaxElements) ? kMaxElements + 1 : static_cast<int64_t>(t);
}

} // namespace

int64_t whole_extent(double x) {
  if (!(x > 0.0)) return 0;
  return static_cast<int64_t>(std::trunc(x));
}

void resize_written_whole(DynArrayF64* a, int64_t rows, int64_t cols) {
  const int64_t count = rows > 0 && cols > 0 ? rows * cols : 0;
  if (count > int64_t(a->allocated_size) && count <= kMaxElements) {
    void* block = detail::take_block(size_t(count) * sizeof(double), false);
    if (block != nullptr) {
      if (a->owns_data && a->data != nullptr) detail::give_block(a->data);
      a->data = static_cast<double*>(block);
      a->allocated_size = int32_t(count);
      a->owns_data = true;
    }
  }
  resize_2d(a, rows, cols);
}

void resize_zeroed(DynArrayF64* a, int64_t rows, int64_t cols) {
  // A record that held nothing grows into a fresh block, which is zero
  // already: its pages are left untouched until they are written.
  const bool fresh = element_count(a) == 0 && int64_t(a->allocated_size) < rows * cols;
  resize_2d(a, rows, cols);
  if (fresh) return;
  std::fill_n(a->data, element_count(a), 0.0);
}

void float_range(double a, double b, DynArrayF64* out) {
  const double n = std::floor((b - a) + 0.5);
  double last = n + a;
  const double d = last - b;
  double k;
  if (std::fabs(d) < 4.440892098500626e-16 * std::max(std::fabs(a), std::fabs(b))) {
    k = n + 1.0;
    last = b;
  } else if (d > 0.0) {
    k = n;
    last = (n - 1.0) + a;
  } else {
    k = n + 1.0;
  }
  if (!(k >= 0.0)) k = 0.0; // a negative or undefined length is an empty range
  if (k > double(kMaxElements)) k = double(kMaxElements) + 1.0; // refused by the resize
  const int64_t len = static_cast<int64_t>(k);
  resize_2d(out, 1, len);
  if (len == 0) return;
  double* o = out->data;
  o[0] = a;
  if (len >= 2) o[len - 1] = last;
  const int64_t h = (len - 1) / 2;
  for (int64_t i = 1; i < h; ++i) {
    o[i] = double(i) + a;
    o[len - 1 - i] = last - double(i);
  }
  if ((len - 1) % 2 == 0) {
    o[h] = (last + a) * 0.5;
  } else {
    o[h] = double(h) + a;
    o[h + 1] = last - double(h);
  }
}

void identity_matrix(double n, DynArrayF64* out) {
  const int64_t m = count_from(n);
  resize_2d(out, m, m);
  std::fill_n(out->data, m * m, 0.0);
  for (int64_t k = 0; k < m; ++k) out->data[k + k * m] = 1.0;
}

void diag_matrix(const DynArrayF64* v, DynArrayF64* out) {
  const int64_t n = row_length(v);
  resize_2d(out, n, n);
  std::fill_n(out->data, n * n, 0.0);
  for (int64_t k = 0; k < n; ++k) out->data[k + k * n] = v->data[k];
}

void diagonal_of(const DynArrayF64* A, DynArrayF64* out) {
  const int64_t m = rows(A), n = cols(A);
  const int64_t len = n < 1 ? 0 : std::min(m, n);
  resize_1d(out, len);
  for (int64_t k = 0; k < len; ++k) out->data[k] = A->data[k + k * m];
}

void repeat_rows(const DynArrayF64* x, const double* count, DynArrayF64* out) {
  const int64_t c = row_length(x);
  const int64_t r = count_from(*count);
  resize_2d(out, r, c);
  for (int64_t j = 0; j < c; ++j)
    for (int64_t i = 0; i < r; ++i) out->data[i + j * r] = x->data[j];
}

void stack_two_columns(const DynArrayF64* X, const double* count, DynArrayF64* out) {
  const int64_t r = rows(X);
  const int64_t times = count_from(*count);
  const int64_t m = r * times;
  resize_2d(out, m, 2);
  for (int64_t j = 0; j < 2; ++j)
    for (int64_t t = 0; t < times; ++t)
      for (int64_t i = 0; i < r; ++i) out->data[t * r + i + j * m] = X->data[i + j * r];
}

void square_elements(const DynArrayF64* X, DynArrayF64* out) {
  resize_like(out, X);
  const int64_t count = element_count(X);
  for (int64_t k = 0; k < count; ++k) out->data[k] = X->data[k] * X->data[k];
}

void keep_strict_lower(DynArrayF64* A) {
  const int64_t m = rows(A), n = cols(A);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i <= j && i < m; ++i) A->data[i + j * m] = 0.0;
}

void keep_strict_upper(DynArrayF64* A) {
  const int64_t m = rows(A), n = cols(A);
  for (int64_t j = 0; j < std::min(m, n); ++j)
    for (int64_t i = j; i < m; ++i) A->data[i + j * m] = 0.0;
}

void delete_rows(DynArrayF64* X, const DynArrayI32* rows_to_delete) {
  const int64_t m = rows(X), n = cols(X);
  const int64_t k = row_length(rows_to_delete);
  ArrayHolder<uint8_t> drop(1);
  resize_1d(drop.get(), m);
  std::fill_n(drop->data, m, uint8_t(0));
  for (int64_t t = 0; t < k; ++t) {
    const int64_t r = rows_to_delete->data[t];
    if (r >= 1 && r <= m) drop->data[r - 1] = 1;
  }
  int64_t kept = 0;
  for (int64_t i = 0; i < m; ++i) kept += drop->data[i] ? 0 : 1;
  // Compacting into the new column-major layout in storage order never
  // overwrites an element that is still to be read.
  int64_t to = 0;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i)
      if (!drop->data[i]) X->data[to++] = X->data[i + j * m];
  resize_2d(X, kept, n);
}

int64_t rows_in_place(const DynArrayF64* row_order, int64_t m) {
  const int64_t listed = std::min<int64_t>(m, element_count(row_order));
  int64_t same = 0;
  while (same < listed && row_order->data[same] == double(same + 1)) ++same;
  return same;
}

void restore_row_order(const DynArrayF64* grouped, const DynArrayF64* row_order, DynArrayF64* out) {
  const int64_t m = rows(grouped), n = cols(grouped);
  resize_2d(out, m, n);
  const int64_t listed = std::min<int64_t>(m, element_count(row_order));
  // One group, or groups in the data's order: every listed row stays where
  // it is, and the columns are copied whole.
  if (rows_in_place(row_order, m) == listed) {
    if (out->data != grouped->data)
      for (int64_t c = 0; c < n; ++c)
        std::copy(grouped->data + c * m, grouped->data + c * m + listed, out->data + c * m);
    return;
  }
  // Each row's place, checked once for all the columns.
  std::vector<int64_t> place(static_cast<size_t>(listed));
  for (int64_t i = 0; i < listed; ++i) {
    const double to = row_order->data[i];
    place[size_t(i)] = to >= 1 && to <= double(m) ? int64_t(to) - 1 : -1;
  }
  // Column by column, so that both matrices are read and written a column
  // at a time; a row listed twice still takes its last entry.
  for (int64_t c = 0; c < n; ++c) {
    const double* from = grouped->data + c * m;
    double* to_col = out->data + c * m;
    for (int64_t i = 0; i < listed; ++i)
      if (place[size_t(i)] >= 0) to_col[place[size_t(i)]] = from[i];
  }
}

void transposed(const DynArrayF64* a, DynArrayF64* out) {
  const int64_t m = rows(a), n = cols(a);
  resize_2d(out, n, m);
  for (int64_t i = 1; i <= m; ++i)
    for (int64_t j = 1; j <= n; ++j) elem(out, j, i) = elem(a, i, j);
}

} // namespace velmora::runtime
