#include "velmora/runtime/stats/whole_standardize.h"

#include <algorithm>
#include <cmath>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/stats/blocked_sums.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::runtime {

namespace {

// z[i] := (x[i] - mean) / length for i < m: the difference rounded, then
// the quotient.
void scale_column(const double* x, int64_t m, double mean, double length, double* z) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128d mu = _mm_set1_pd(mean), l = _mm_set1_pd(length);
  for (; i + 2 <= m; i += 2) _mm_storeu_pd(z + i, _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(x + i), mu), l));
#endif
  for (; i < m; ++i) z[i] = (x[i] - mean) / length;
}

// Blocked sum, in the order of column_sums, of term(i) for i < m.
template <class Term>
double blocked(int64_t m, Term term) {
  return sum_terms(m, SumOrder::Blocked, term);
}

// The rows a standardisation reads: those picked, copied into the caller's
// columns as they are read, or all of them where they lie.
struct PickedRows {
  const int32_t* picked;
  int64_t operator[](int64_t i) const { return picked[i]; }
  static constexpr bool kCopies = true;
};
struct AllRows {
  int64_t operator[](int64_t i) const { return i; }
  static constexpr bool kCopies = false;
};

// One column: read (and copied) and summed, then its centred sum of squares
// over what was read.
template <class Rows>
void standardize_one(const double* from, Rows at, int64_t m, double* to, double* z) {
  const double* x = Rows::kCopies ? to : from;
  const double mean = blocked(m, [&](int64_t i) {
                        const double v = from[at[i]];
                        if constexpr (Rows::kCopies) to[i] = v;
                        return v;
                      }) / double(m);
  const double length = std::sqrt(blocked(m, [&](int64_t i) {
    const double d = x[i] - mean;
    return d * d;
  }));
  scale_column(x, m, mean, length, z);
}

// Four columns side by side, each in the blocked order of column_sums, so
// that their running sums overlap in time.
template <class Rows>
void standardize_four(const double* const* f, Rows at, int64_t m, double* const* t, double* const* z) {
  const double* x[4];
  for (int q = 0; q < 4; ++q) x[q] = Rows::kCopies ? t[q] : f[q];
  const double *f0 = f[0], *f1 = f[1], *f2 = f[2], *f3 = f[3];
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  for (int64_t start = 0; start < m; start += kSumBlock) {
    const int64_t end = std::min(m, start + kSumBlock);
    int64_t r = at[start];
    double s0 = f0[r], s1 = f1[r], s2 = f2[r], s3 = f3[r];
    if constexpr (Rows::kCopies) t[0][start] = s0, t[1][start] = s1, t[2][start] = s2, t[3][start] = s3;
    for (int64_t i = start + 1; i < end; ++i) {
      r = at[i];
      const double v0 = f0[r], v1 = f1[r], v2 = f2[r], v3 = f3[r];
      if constexpr (Rows::kCopies) t[0][i] = v0, t[1][i] = v1, t[2][i] = v2, t[3][i] = v3;
      s0 += v0, s1 += v1, s2 += v2, s3 += v3;
    }
    if (start == 0) a0 = s0, a1 = s1, a2 = s2, a3 = s3;
    else a0 = a0 + s0, a1 = a1 + s1, a2 = a2 + s2, a3 = a3 + s3;
  }
  const double n = double(m);
  const double m0 = a0 / n, m1 = a1 / n, m2 = a2 / n, m3 = a3 / n;
  const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
  a0 = a1 = a2 = a3 = 0;
  for (int64_t start = 0; start < m; start += kSumBlock) {
    const int64_t end = std::min(m, start + kSumBlock);
    double d0 = x0[start] - m0, d1 = x1[start] - m1, d2 = x2[start] - m2, d3 = x3[start] - m3;
    double s0 = d0 * d0, s1 = d1 * d1, s2 = d2 * d2, s3 = d3 * d3;
    for (int64_t i = start + 1; i < end; ++i) {
      d0 = x0[i] - m0, d1 = x1[i] - m1, d2 = x2[i] - m2, d3 = x3[i] - m3;
      s0 += d0 * d0, s1 += d1 * d1, s2 += d2 * d2, s3 += d3 * d3;
    }
    if (start == 0) a0 = s0, a1 = s1, a2 = s2, a3 = s3;
    else a0 = a0 + s0, a1 = a1 + s1, a2 = a2 + s2, a3 = a3 + s3;
  }
  scale_column(x0, m, m0, std::sqrt(a0), z[0]);
  scale_column(x1, m, m1, std::sqrt(a1), z[1]);
  scale_column(x2, m, m2, std::sqrt(a2), z[2]);
  scale_column(x3, m, m3, std::sqrt(a3), z[3]);
}

// Z := the count x n rows `at` reads from the data, standardised; raw
// gets them too when the rows are copied.
template <class Rows>
void standardize_rows(const DynArrayF64* data, Rows at, int64_t count, double* raw_at, DynArrayF64* Z) {
  const int64_t n = cols(data), ld = rows(data);
  resize_2d(Z, count, n);
  if (count < 1) return;
  const double* d = data->data;
  double* z_at = Z->data;
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    double* z[4];
    double* t[4] = {};
    const double* f[4];
    for (int q = 0; q < 4; ++q) {
      z[q] = z_at + (j + q) * count;
      f[q] = d + (j + q) * ld;
      if constexpr (Rows::kCopies) t[q] = raw_at + (j + q) * count;
    }
    standardize_four(f, at, count, t, z);
  }
  for (; j < n; ++j)
    standardize_one(d + j * ld, at, count, Rows::kCopies ? raw_at + j * count : nullptr, z_at + j * count);
}

}  // namespace

void gather_whole_standardized(const DynArrayF64* data, const int32_t* picked, int64_t count,
                            DynArrayF64* raw, DynArrayF64* Z) {
  resize_2d(raw, count, cols(data));
  standardize_rows(data, PickedRows{picked}, count, raw->data, Z);
}

void whole_standardized(const DynArrayF64* data, DynArrayF64* Z) {
  standardize_rows(data, AllRows{}, rows(data), nullptr, Z);
}

}  // namespace velmora::runtime
