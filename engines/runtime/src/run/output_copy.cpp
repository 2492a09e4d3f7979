#include "velmora/runtime/run/output_copy.h"

#include "velmora/runtime/run/engine_state.h"
#include "velmora/runtime/arrays/builders.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

// A NaN's sign and payload are whichever operand's a kernel propagated, and
// the widths pair their operands differently: the caller gets one NaN.
inline double one_nan(double v) { return v != v ? std::bit_cast<double>(kNanBits) : v; }

// A record that lives in the caller's buffer was written there as it was
// computed: only its NaNs are left to make the one NaN.
void settle_nans_in_place(double* v, int64_t n) {
  int64_t k = 0;
#if defined(__SSE2__)
  // Eight values a test, written back only where the eight hold a NaN: the
  // rows of a call are read once, and a NaN is rare.
  for (; k + 8 <= n; k += 8) {
    const __m128d a = _mm_loadu_pd(v + k), b = _mm_loadu_pd(v + k + 2), c = _mm_loadu_pd(v + k + 4),
                  d = _mm_loadu_pd(v + k + 6);
    const __m128d any = _mm_or_pd(_mm_or_pd(_mm_cmpunord_pd(a, a), _mm_cmpunord_pd(b, b)),
                                  _mm_or_pd(_mm_cmpunord_pd(c, c), _mm_cmpunord_pd(d, d)));
    if (_mm_movemask_pd(any) != 0)
      for (int64_t e = k; e < k + 8; ++e)
        if (v[e] != v[e]) v[e] = std::bit_cast<double>(kNanBits);
  }
#endif
  for (; k < n; ++k)
    if (v[k] != v[k]) v[k] = std::bit_cast<double>(kNanBits);
}

// out[k] := one_nan(v[k]) for k < n, two at a time: a NaN lane takes the
// one NaN's bits, every other lane its own.
void copy_settled(const double* v, int64_t n, double* out) {
  int64_t k = 0;
#if defined(__SSE2__)
  const __m128d nan = _mm_castsi128_pd(_mm_set1_epi64x(int64_t(kNanBits)));
  for (; k + 2 <= n; k += 2) {
    const __m128d x = _mm_loadu_pd(v + k);
    const __m128d is_nan = _mm_cmpunord_pd(x, x);
    _mm_storeu_pd(out + k, _mm_or_pd(_mm_and_pd(is_nan, nan), _mm_andnot_pd(is_nan, x)));
  }
#endif
  for (; k < n; ++k) out[k] = one_nan(v[k]);
}

}  // namespace

void copy_to_buffer(const DynArrayF64* a, double* out) {
  if (a == nullptr || out == nullptr) return;
  const int64_t n = element_count(a);
  if (a->data == out) return settle_nans_in_place(out, n);
  copy_settled(a->data, n, out);
}

void copy_rows_to_buffer(const DynArrayF64* a, int64_t rows_out, double* out) {
  if (a == nullptr || out == nullptr || rows_out < 1) return;
  if (a->data == out) return settle_nans_in_place(out, element_count(a));
  const int64_t m = rows(a), n = cols(a), kept = std::min(m, rows_out);
  for (int64_t j = 0; j < n; ++j)
    copy_settled(a->data + j * m, kept, out + j * rows_out);
}

void adopt_buffer(DynArrayF64* a, double* buffer, int64_t count) {
  if (a == nullptr || buffer == nullptr || count < 1 || count > kMaxElements) return;
  if (a->owns_data && a->data != nullptr) detail::free_block(a->data);
  a->data = buffer;
  a->allocated_size = int32_t(count);
  a->owns_data = false;
}

void shape_adopted_zeros(DynArrayF64* a, int64_t m, int64_t n) {
  const bool callers = !a->owns_data && a->data != nullptr && m >= 0 && n >= 0 &&
                       m * n <= int64_t(a->allocated_size);
  if (!callers) return resize_zeroed(a, m, n);
  resize_2d(a, m, n);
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
  copy_settled(v, n, out);
}

void copy_table_columns(const DynArrayF64* from, int64_t width, DynArrayF64* to) {
  const int64_t m = rows(from);
  resize_2d(to, m, width);
  const int64_t n = std::min<int64_t>(cols(from), width);
  for (int64_t j = 1; j <= width; ++j)
    for (int64_t i = 1; i <= m; ++i) elem(to, i, j) = j <= n ? elem(from, i, j) : 0.0;
}

}  // namespace velmora::runtime
