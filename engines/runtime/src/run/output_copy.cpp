#include "velmora/runtime/run/output_copy.h"

#include <algorithm>

namespace velmora::runtime {

void copy_to_buffer(const DynArrayF64* a, double* out) {
  // A record that already lives in the caller's buffer has nothing to copy.
  if (a == nullptr || out == nullptr || a->data == out) return;
  const int64_t n = element_count(a);
  for (int64_t k = 0; k < n; ++k) out[k] = a->data[k];
}

void copy_rows_to_buffer(const DynArrayF64* a, int64_t rows_out, double* out) {
  if (a == nullptr || out == nullptr || a->data == out || rows_out < 1) return;
  const int64_t m = rows(a), n = cols(a), kept = std::min(m, rows_out);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < kept; ++i) out[i + j * rows_out] = a->data[i + j * m];
}

void adopt_buffer(DynArrayF64* a, double* buffer, int64_t count) {
  if (a == nullptr || buffer == nullptr || count < 1 || count > kMaxElements) return;
  if (a->owns_data && a->data != nullptr) detail::free_block(a->data);
  a->data = buffer;
  a->allocated_size = int32_t(count);
  a->owns_data = false;
}

void shape_stored_samples(DynArrayF64* a, int64_t m, int64_t n, int64_t p) {
  const bool zeros_already = !a->owns_data || a->allocated_size == 0;
  resize_3d(a, m, n, p);
  if (zeros_already) return;
  const int64_t count = element_count(a);
  std::fill(a->data, a->data + count, 0.0);
}

void copy_values_to_buffer(const double* v, int n, double* out) {
  if (out == nullptr) return;
  for (int k = 0; k < n; ++k) out[k] = v[k];
}

void copy_table_columns(const DynArrayF64* from, int64_t width, DynArrayF64* to) {
  const int64_t m = rows(from);
  resize_2d(to, m, width);
  const int64_t n = std::min<int64_t>(cols(from), width);
  for (int64_t j = 1; j <= width; ++j)
    for (int64_t i = 1; i <= m; ++i) elem(to, i, j) = j <= n ? elem(from, i, j) : 0.0;
}

}  // namespace velmora::runtime
