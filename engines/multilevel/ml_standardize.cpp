#include "ml_standardize.h"

#include <cassert>
#include <algorithm>
#include <cmath>

#include <velmora/runtime/blocked_sums.h>
#include <velmora/runtime/builders.h>

#include "ml_arrays.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::multilevel {

using namespace velmora::runtime;

void ml_standardize_into(const DynArrayF64* X, DynArrayF64* centred, DynArrayF64* Z,
                         DynArrayF64* sums, DynArrayF64* squares) {
  const int64_t m = rows(X), n = cols(X);
  column_sums(X, sums, SumOrder::Blocked);
  copy_array(X, centred);
  for (int64_t j = 0; j < n; ++j) {
    const double mean = sums->data[j] / double(m);
    for (int64_t i = 0; i < m; ++i) centred->data[j * m + i] = centred->data[j * m + i] - mean;
  }
  resize_2d(squares, m, n);
  for (int64_t e = 0; e < m * n; ++e) squares->data[e] = centred->data[e] * centred->data[e];
  column_sums(squares, sums, SumOrder::Blocked);
  resize_2d(Z, m, n);
  for (int64_t j = 0; j < n; ++j) {
    const double length = std::sqrt(sums->data[j]);
    for (int64_t i = 0; i < m; ++i) Z->data[j * m + i] = centred->data[j * m + i] / length;
  }
}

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

// One column: gathered and summed, then its centred sum of squares.
void gather_one(const double* from, const int32_t* picked, int64_t m, double* to, double* z) {
  const double mean = blocked(m, [&](int64_t i) { return to[i] = from[picked[i]]; }) / double(m);
  const double length = std::sqrt(blocked(m, [&](int64_t i) {
    const double d = to[i] - mean;
    return d * d;
  }));
  scale_column(to, m, mean, length, z);
}

// Four columns side by side, each in the blocked order of column_sums, so
// that their running sums overlap in time.
void gather_four(const double* f0, const double* f1, const double* f2, const double* f3,
                 const int32_t* picked, int64_t m, double* t0, double* t1, double* t2, double* t3,
                 double* const* z) {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  for (int64_t start = 0; start < m; start += kSumBlock) {
    const int64_t end = std::min(m, start + kSumBlock);
    int64_t r = picked[start];
    double s0 = t0[start] = f0[r], s1 = t1[start] = f1[r], s2 = t2[start] = f2[r], s3 = t3[start] = f3[r];
    for (int64_t i = start + 1; i < end; ++i) {
      r = picked[i];
      const double v0 = f0[r], v1 = f1[r], v2 = f2[r], v3 = f3[r];
      t0[i] = v0, t1[i] = v1, t2[i] = v2, t3[i] = v3;
      s0 += v0, s1 += v1, s2 += v2, s3 += v3;
    }
    if (start == 0) a0 = s0, a1 = s1, a2 = s2, a3 = s3;
    else a0 = a0 + s0, a1 = a1 + s1, a2 = a2 + s2, a3 = a3 + s3;
  }
  const double n = double(m);
  const double m0 = a0 / n, m1 = a1 / n, m2 = a2 / n, m3 = a3 / n;
  a0 = a1 = a2 = a3 = 0;
  for (int64_t start = 0; start < m; start += kSumBlock) {
    const int64_t end = std::min(m, start + kSumBlock);
    double d0 = t0[start] - m0, d1 = t1[start] - m1, d2 = t2[start] - m2, d3 = t3[start] - m3;
    double s0 = d0 * d0, s1 = d1 * d1, s2 = d2 * d2, s3 = d3 * d3;
    for (int64_t i = start + 1; i < end; ++i) {
      d0 = t0[i] - m0, d1 = t1[i] - m1, d2 = t2[i] - m2, d3 = t3[i] - m3;
      s0 += d0 * d0, s1 += d1 * d1, s2 += d2 * d2, s3 += d3 * d3;
    }
    if (start == 0) a0 = s0, a1 = s1, a2 = s2, a3 = s3;
    else a0 = a0 + s0, a1 = a1 + s1, a2 = a2 + s2, a3 = a3 + s3;
  }
  scale_column(t0, m, m0, std::sqrt(a0), z[0]);
  scale_column(t1, m, m1, std::sqrt(a1), z[1]);
  scale_column(t2, m, m2, std::sqrt(a2), z[2]);
  scale_column(t3, m, m3, std::sqrt(a3), z[3]);
}

}  // namespace

void ml_gather_standardized(const DynArrayF64* data, const int32_t* picked, int64_t count,
                            DynArrayF64* raw, DynArrayF64* Z) {
  const int64_t n = cols(data), ld = rows(data);
  resize_2d(raw, count, n);
  resize_2d(Z, count, n);
  if (count < 1) return;
  const double* d = data->data;
  double *raw_at = raw->data, *z_at = Z->data;
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    double* z[4] = {z_at + j * count, z_at + (j + 1) * count, z_at + (j + 2) * count, z_at + (j + 3) * count};
    gather_four(d + j * ld, d + (j + 1) * ld, d + (j + 2) * ld, d + (j + 3) * ld, picked, count,
                raw_at + j * count, raw_at + (j + 1) * count, raw_at + (j + 2) * count,
                raw_at + (j + 3) * count, z);
  }
  for (; j < n; ++j) gather_one(d + j * ld, picked, count, raw_at + j * count, z_at + j * count);
}

void ml_standardize_data(DynArrayF64* X, double N, DynArrayF64* Z, DynArrayF64* Xraw) {
  copy_array(X, Xraw);
  // The caller passes N as the row count, so no column is ever expanded.
  assert(whole_extent(N) == rows(X));
  (void)N;
  ArrayHolder<double> sums, squares;
  ml_standardize_into(X, X, Z, sums, squares);
}

}  // namespace velmora::multilevel
