/*
 * Finds the first or last nonzero cell of a stretch of a column, testing four cells at once where
 * SSE2 is present. NaN counts as nonzero and -0.0 as zero in both the wide and the single tests.
 */
#include "velmora/runtime/linalg/nonzero_span.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

// Four cells a test while they are all zero, then one at a time.
int64_t first_nonzero(const double* col, int64_t begin, int64_t end) {
  int64_t r = begin;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  for (; r + 4 <= end; r += 4) {
    const __m128d a = _mm_cmpneq_pd(_mm_loadu_pd(col + r), zero);
    const __m128d b = _mm_cmpneq_pd(_mm_loadu_pd(col + r + 2), zero);
    // The single-cell loop below then finds which of the four it was.
    if (_mm_movemask_pd(_mm_or_pd(a, b)) != 0) break;
  }
#endif
  while (r < end && col[r] == 0) ++r;
  return r;
}

// Searches cells after + 1 to end - 1 from the back; if all are zero the result is after itself.
int64_t last_nonzero(const double* col, int64_t after, int64_t end) {
  int64_t r = end;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  for (; r - 4 > after; r -= 4) {
    const __m128d a = _mm_cmpneq_pd(_mm_loadu_pd(col + r - 4), zero);
    const __m128d b = _mm_cmpneq_pd(_mm_loadu_pd(col + r - 2), zero);
    if (_mm_movemask_pd(_mm_or_pd(a, b)) != 0) break;
  }
#endif
  while (r - 1 > after && col[r - 1] == 0) --r;
  return r - 1;
}

}  // namespace velmora::runtime
