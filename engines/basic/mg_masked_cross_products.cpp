/*
 * Forms E'E only where a mask keeps a cell. masked_cross_products lists pointers to the columns of
 * E, and masked_cross_products_of_columns takes each column b, gathers the needed rows a <= b and
 * sums them in batches. Batching changes how many sums share one pass over the data, not the order
 * of additions within a sum.
 */
#include "mg_masked_cross_products.h"

#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::basic {

namespace {

// Four sums over n rows of a_q[r] * b[r], each from +0.0 in row order.
void four_sums(const double* b, const double* a0, const double* a1, const double* a2,
               const double* a3, int64_t n, double* t) {
  // Each cell has its own accumulator fed in row order; splitting a sum into partial sums would
  // change its rounding.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int64_t r = 0; r < n; ++r) {
    const double y = b[r];
    s0 = s0 + a0[r] * y;
    s1 = s1 + a1[r] * y;
    s2 = s2 + a2[r] * y;
    s3 = s3 + a3[r] * y;
  }
  t[0] = s0, t[1] = s1, t[2] = s2, t[3] = s3;
}

// Eight such sums, two to a register: each lane rounds its product, then
// its sum, exactly as the scalar loop does.
void eight_sums(const double* b, const double* const* a, int64_t n, double* t) {
#if defined(__SSE2__)
  __m128d s01 = _mm_setzero_pd(), s23 = s01, s45 = s01, s67 = s01;
  const double *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3], *a4 = a[4], *a5 = a[5], *a6 = a[6],
               *a7 = a[7];
  for (int64_t r = 0; r < n; ++r) {
    const __m128d y = _mm_set1_pd(b[r]);
    // The first column goes to the low lane and the second to the high lane, so the stores below
    // put the sums into t in list order.
    s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_loadh_pd(_mm_load_sd(a0 + r), a1 + r), y));
    s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_loadh_pd(_mm_load_sd(a2 + r), a3 + r), y));
    s45 = _mm_add_pd(s45, _mm_mul_pd(_mm_loadh_pd(_mm_load_sd(a4 + r), a5 + r), y));
    s67 = _mm_add_pd(s67, _mm_mul_pd(_mm_loadh_pd(_mm_load_sd(a6 + r), a7 + r), y));
  }
  _mm_storeu_pd(t, s01);
  _mm_storeu_pd(t + 2, s23);
  _mm_storeu_pd(t + 4, s45);
  _mm_storeu_pd(t + 6, s67);
#else
  four_sums(b, a[0], a[1], a[2], a[3], n, t);
  four_sums(b, a[4], a[5], a[6], a[7], n, t + 4);
#endif
}

double one_sum(const double* b, const double* a, int64_t n) {
  double s = 0.0;
  for (int64_t r = 0; r < n; ++r) s = s + a[r] * b[r];
  return s;
}

}  // namespace

void masked_cross_products_of_columns(const double* const* columns, int64_t p, int64_t n,
                                      const std::vector<uint8_t>* mask, DynArrayF64* out) {
  runtime::resize_2d(out, p, p);
  double* T = out->data;
  // Cells the mask drops are skipped below, so their +0.0 comes from here.
  for (int64_t k = 0; k < p * p; ++k) T[k] = 0.0;
  // An index past the end of the mask counts as dropped, so a short mask is not read out of
  // bounds.
  auto kept = [&](int64_t a, int64_t b) {
    return mask == nullptr || (size_t(a + b * p) < mask->size() && (*mask)[size_t(a + b * p)] != 0);
  };
  int64_t list[8];
  const double* listed[8];
  double t[8];
  for (int64_t b = 0; b < p; ++b) {
    const double* cb = columns[b];
    // Rows a <= b whose cell or mirror cell the mask keeps, eight at a time.
    int64_t filled = 0;
    auto flush = [&]() {
      for (int64_t q = 0; q < filled; ++q) listed[q] = columns[list[q]];
      int64_t q = 0;
      // Eleven needed rows take one batch of eight and, at the final flush, three single sums; six
      // take a batch of four and two single sums.
      if (filled == 8) {
        eight_sums(cb, listed, n, t);
        q = 8;
      } else if (filled >= 4) {
        four_sums(cb, listed[0], listed[1], listed[2], listed[3], n, t);
        q = 4;
      }
      for (; q < filled; ++q) t[q] = one_sum(cb, listed[q], n);
      for (int64_t k = 0; k < filled; ++k) {
        const int64_t a = list[k];
        // One sum serves the cell and its mirror, but the mask may keep just one of them, so each
        // is tested. On the diagonal both writes hit the same cell with the same value.
        if (kept(a, b)) T[a + b * p] = t[k];
        if (kept(b, a)) T[b + a * p] = t[k];
      }
      filled = 0;
    };
    for (int64_t a = 0; a <= b; ++a) {
      if (!kept(a, b) && !kept(b, a)) continue;
      list[filled++] = a;
      if (filled == 8) flush();
    }
    // Fewer than eight rows may still be waiting, and they belong to this b, so they must be
    // summed before the next column starts.
    flush();
  }
}

void masked_cross_products(const DynArrayF64* E, const std::vector<uint8_t>& mask, DynArrayF64* out) {
  const int64_t n = runtime::rows(E), p = runtime::cols(E);
  // At most the indicators of one group: a short list on the stack.
  constexpr int64_t kOnStack = 64;
  const double* on_stack[kOnStack];
  std::vector<const double*> on_heap;
  const double** columns = on_stack;
  // The vector is sized before its pointer is taken and not resized afterwards, which keeps
  // columns valid through the call.
  if (p > kOnStack) {
    on_heap.resize(size_t(p));
    columns = on_heap.data();
  }
  for (int64_t c = 0; c < p; ++c) columns[c] = E->data + c * n;
  masked_cross_products_of_columns(columns, p, n, &mask, out);
}

}  // namespace velmora::basic
