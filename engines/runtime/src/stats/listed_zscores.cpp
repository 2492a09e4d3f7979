#include "velmora/runtime/stats/listed_zscores.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

#include "velmora/runtime/run/engine_state.h"
#include "velmora/runtime/linalg/simd_width.h"

#include "stats/deviation_row.h"
#include "stats/listed_rows.h"
#include "linalg/wide_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

constexpr double kScaleStart = 3.312168642111238e-170;  // 2^-563, where the column-wise kernels start

// The columns whose moments are taken together: their running values stay
// in the first-level cache beside the row being read.
constexpr int64_t kColumns = wide::kListedColumns;

// Columns 0..n-1 of the listed rows of zt, two columns per register; each
// column's operations those of the column-wise kernels, in list order.
void column_sums_sse2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n, double* s) {
  const double* first = zt + int64_t(list[0] - 1) * ldt;
  std::copy(first, first + n, s);
  for (int64_t k = 1; k < m; ++k) {
    detail::fetch_ahead(zt, ldt, list, k, m, n);
    const double* x = zt + int64_t(list[k] - 1) * ldt;
    int64_t j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= n; j += 2) _mm_storeu_pd(s + j, _mm_add_pd(_mm_loadu_pd(s + j), _mm_loadu_pd(x + j)));
#endif
    for (; j < n; ++j) s[j] += x[j];
  }
}

void deviation_sums_sse2(const double* zt, int64_t ldt, const int32_t* list, int64_t m, int64_t n,
                         const double* mean, double* scale, double* ssq) {
  for (int64_t k = 0; k < m; ++k) {
    detail::fetch_ahead(zt, ldt, list, k, m, n);
    const double* x = zt + int64_t(list[k] - 1) * ldt;
    int64_t j = 0;
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; j + 2 <= n; j += 2) {
      const __m128d sc = _mm_loadu_pd(scale + j);
      const __m128d d = _mm_andnot_pd(sign, _mm_sub_pd(_mm_loadu_pd(x + j), _mm_loadu_pd(mean + j)));
      if (_mm_movemask_pd(_mm_cmpgt_pd(d, sc)) != 0) {
        detail::deviation_step(x, j, 2, mean, scale, ssq);
        continue;
      }
      const __m128d t = _mm_div_pd(d, sc);
      _mm_storeu_pd(ssq + j, _mm_add_pd(_mm_loadu_pd(ssq + j), _mm_mul_pd(t, t)));
    }
#endif
    detail::deviation_step(x, j, n - j, mean, scale, ssq);
  }
}

// to[i] := (col[list[i]] - mean) / sd, then divided by `divisor` unless it
// is 1; the undivided value also into plain when it is not null.
void scale_listed_sse2(const double* col, const int32_t* list, int64_t m, double mean, double sd, double divisor,
                       double* to, double* plain) {
  const bool divide = divisor != 1.0;
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128d mu = _mm_set1_pd(mean), s = _mm_set1_pd(sd), dv = _mm_set1_pd(divisor);
  for (; i + 2 <= m; i += 2) {
    const __m128d z = _mm_div_pd(_mm_sub_pd(_mm_set_pd(col[list[i + 1]], col[list[i]]), mu), s);
    if (plain != nullptr) _mm_storeu_pd(plain + i, z);
    _mm_storeu_pd(to + i, divide ? _mm_div_pd(z, dv) : z);
  }
#endif
  for (; i < m; ++i) {
    const double z = (col[list[i]] - mean) / sd;
    if (plain != nullptr) plain[i] = z;
    to[i] = divide ? z / divisor : z;
  }
}

// Columns j0..j0+n-1 (n <= kColumns) of the listed rows.
void zscore_columns_of_list(const double* z, int64_t ldz, const double* zt, int64_t ldt, const int32_t* list,
                            int64_t m, int64_t j0, int64_t n, double* out, int64_t ldo, double divisor,
                            double* plain, int64_t ldp) {
  const SimdWidth width = simd_width();
  double mean[kColumns], sd[kColumns], scale[kColumns], ssq[kColumns];
  const double* rows = zt + j0;
  if (width == SimdWidth::avx512) wide::listed_column_sums_avx512(rows, ldt, list, m, n, mean);
  else if (width == SimdWidth::avx2) wide::listed_column_sums_avx2(rows, ldt, list, m, n, mean);
  else column_sums_sse2(rows, ldt, list, m, n, mean);
  for (int64_t j = 0; j < n; ++j) mean[j] = mean[j] / static_cast<double>(m);
  if (m <= 1) {
    const double* x = rows + int64_t(list[0] - 1) * ldt;
    for (int64_t j = 0; j < n; ++j) {
      const double d = std::isfinite(x[j]) ? 0.0 : nan_value();
      sd[j] = d == 0.0 ? 1.0 : d;
    }
  } else {
    for (int64_t j = 0; j < n; ++j) scale[j] = kScaleStart, ssq[j] = 0.0;
    if (width == SimdWidth::avx512) wide::listed_deviation_sums_avx512(rows, ldt, list, m, n, mean, scale, ssq);
    else if (width == SimdWidth::avx2) wide::listed_deviation_sums_avx2(rows, ldt, list, m, n, mean, scale, ssq);
    else deviation_sums_sse2(rows, ldt, list, m, n, mean, scale, ssq);
    for (int64_t j = 0; j < n; ++j) {
      const double d = std::sqrt(ssq[j]) * scale[j] / std::sqrt(static_cast<double>(m));
      sd[j] = d == 0.0 ? 1.0 : d;
    }
  }
  if (width != SimdWidth::sse2) {
    // The rows once more, each read whole and its values stored to their
    // columns: the reads of one value at a time from the columns wait on
    // memory once the data outgrows the cache.
    double* also = plain != nullptr ? plain + j0 * ldp : nullptr;
    if (width == SimdWidth::avx512)
      wide::scale_listed_rows_avx512(rows, ldt, list, m, n, mean, sd, divisor, out + j0 * ldo, ldo, also, ldp);
    else wide::scale_listed_rows_avx2(rows, ldt, list, m, n, mean, sd, divisor, out + j0 * ldo, ldo, also, ldp);
    return;
  }
  for (int64_t j = 0; j < n; ++j) {
    // One-based rows: column j's row r at col[r].
    const double* col = z + (j0 + j) * ldz - 1;
    scale_listed_sse2(col, list, m, mean[j], sd[j], divisor, out + (j0 + j) * ldo,
                      plain != nullptr ? plain + (j0 + j) * ldp : nullptr);
  }
}

}  // namespace

void gather_listed_rows(const double* zt, int64_t ldt, const int32_t* list, int64_t count, int64_t ncols,
                        double* out, int64_t ldo) {
  // Row after row: each listed row is one stretch of memory, its values
  // stored to neighbouring cells of the columns that the next rows fill on.
  for (int64_t i = 0; i < count; ++i) {
    detail::fetch_ahead(zt, ldt, list, i, count, ncols);
    const double* from = zt + int64_t(list[i] - 1) * ldt;
    double* to = out + i;
    int64_t q = 0;
#if defined(__SSE2__)
    for (; q + 2 <= ncols; q += 2, to += 2 * ldo) {
      const __m128d pair = _mm_loadu_pd(from + q);
      _mm_storel_pd(to, pair);
      _mm_storeh_pd(to + ldo, pair);
    }
#endif
    for (; q < ncols; ++q, to += ldo) *to = from[q];
  }
}

bool listed_rows_pay(int64_t rows, int64_t cols) {
  // Half of the second-level cache, where the system tells its size.
  static const int64_t budget = [] {
    const long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return l2 > 0 ? int64_t(l2) / 2 : int64_t(1) << 20;
  }();
  return rows * cols * int64_t(sizeof(double)) <= budget;
}

void zscore_listed_rows(const double* z, int64_t ldz, const double* zt, int64_t ldt, const int32_t* list,
                        int64_t count, int64_t ncols, double* out, int64_t ldo, double divisor, double* plain,
                        int64_t ldp) {
  if (count <= 0) return;
  for (int64_t j0 = 0; j0 < ncols; j0 += kColumns)
    zscore_columns_of_list(z, ldz, zt, ldt, list, count, j0, std::min(kColumns, ncols - j0), out, ldo, divisor,
                           plain, ldp);
}

}  // namespace velmora::runtime
