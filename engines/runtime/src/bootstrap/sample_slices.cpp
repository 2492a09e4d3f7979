/*
 * Copies single pages between column-major 3-D arrays and 2-D matrices, and reloads a stored
 * sample from its pages; page numbers start at 1.
 */
#include "velmora/runtime/bootstrap/sample_slices.h"

#include <cmath>

namespace velmora::runtime {

void read_slice(const DynArrayF64* a, int64_t s, int64_t n, DynArrayF64* out) {
  const int64_t m = a->size[0], nc = a->size[1];
  resize_2d(out, n, nc);
  // With m = 10 and nc = 3, column 1 of page 2 starts at (1 * 3 + 1) * 10 = 40; n must not exceed
  // m.
  for (int64_t c = 0; c < nc; ++c)
    for (int64_t r = 0; r < n; ++r) out->data[c * n + r] = a->data[((s - 1) * nc + c) * m + r];
}

void write_slice(const DynArrayF64* src, int64_t s, DynArrayF64* a) {
  const int64_t m = a->size[0], nc = a->size[1], n = rows(src);
  // A source formed in its page is there already.
  if (src->data == a->data + (s - 1) * nc * m && n == m && cols(src) == nc) return;
  // Page cells beyond the source's extents keep their old values.
  for (int64_t c = 0; c < nc && c < cols(src); ++c)
    for (int64_t r = 0; r < n && r < m; ++r) a->data[((s - 1) * nc + c) * m + r] = src->data[c * n + r];
}

int64_t stored_oob_rows(const DynArrayF64* oob_count, int64_t b, int64_t N) {
  double n = std::floor(oob_count->data[b - 1]);
  // NaN becomes 0 here, before the integer cast; with N = 10, 3.9 gives 3 and 12 gives 10.
  if (!(n >= 1)) n = 0;
  if (n > double(N)) n = double(N);
  return int64_t(n);
}

void reuse_sample(const DynArrayF64* boot_samples, const DynArrayF64* oob_samples,
                  const DynArrayF64* oob_count, const DynArrayF64* boot_samples_raw, int64_t b,
                  int64_t N, DynArrayF64* est_data, DynArrayF64* oob_rows, double* oob_n,
                  DynArrayF64* data_scale) {
  read_slice(boot_samples, b, N, est_data);
  const int64_t n = stored_oob_rows(oob_count, b, N);
  read_slice(oob_samples, b, n, oob_rows);
  *oob_n = double(n);
  // The raw samples are touched only when data_scale is wanted.
  if (data_scale != nullptr) read_slice(boot_samples_raw, b, N, data_scale);
}

}  // namespace velmora::runtime
