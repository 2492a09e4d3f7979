/*
 * Adds up doubles in a fixed order, either straight through or in blocks of kSumBlock whose sums
 * are then added. Rounding depends on that order, so column_sums repeats the order of sum_run
 * exactly, and a column's sum does not depend on which of its two loops handled it.
 */
#include "velmora/runtime/stats/blocked_sums.h"

#include <algorithm>

namespace velmora::runtime {

namespace {

// Needs n of at least 1, as it starts from p[0]; starting from 0.0 would turn a sum of -0.0 into
// 0.0.
double sequential(const double* p, int64_t n) {
  double s = p[0];
  for (int64_t i = 1; i < n; ++i) s += p[i];
  return s;
}

}  // namespace

double sum_run(const double* p, int64_t n, SumOrder order) {
  if (n < 1) return 0.0;
  if (order == SumOrder::Sequential || n <= kSumBlock) return sequential(p, n);
  // The last block may be short: kSumBlock + 3 values make one full block and one of 3.
  double total = sequential(p, kSumBlock);
  for (int64_t start = kSumBlock; start < n; start += kSumBlock)
    total += sequential(p + start, std::min(kSumBlock, n - start));
  return total;
}

// n is not compared with the array's length, so the caller must keep it within the elements.
double sum_first(const DynArrayF64* x, int64_t n) {
  if (rows(x) == 0 || n < 1) return 0.0;
  return sum_run(x->data, n, SumOrder::Blocked);
}

double sum_row(const DynArrayF64* x) {
  return rows(x) == 0 ? 0.0 : sum_run(x->data, cols(x), SumOrder::Blocked);
}

void column_sums(const DynArrayF64* X, DynArrayF64* out, SumOrder order) {
  const int64_t m = rows(X), n = cols(X);
  resize_2d(out, 1, n);
  int64_t j = 0;
  // Four columns at a time, each in its own running sum and in the order
  // sum_run gives it: the sums are independent, so they overlap in time.
  if (m > 0) {
    // In sequential order the whole column is one block, and the block loop runs once.
    const int64_t block = order == SumOrder::Blocked ? kSumBlock : m;
    for (; j + 4 <= n; j += 4) {
      const double* p0 = X->data + j * m;
      const double* p1 = p0 + m;
      const double* p2 = p1 + m;
      const double* p3 = p2 + m;
      double t0 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0;
      for (int64_t start = 0; start < m; start += block) {
        const int64_t end = std::min(m, start + block);
        double s0 = p0[start], s1 = p1[start], s2 = p2[start], s3 = p3[start];
        for (int64_t i = start + 1; i < end; ++i) {
          s0 += p0[i];
          s1 += p1[i];
          s2 += p2[i];
          s3 += p3[i];
        }
        // The first block is assigned, not added to 0.0, just as sum_run starts its total.
        if (start == 0) {
          t0 = s0, t1 = s1, t2 = s2, t3 = s3;
        } else {
          t0 += s0, t1 += s1, t2 += s2, t3 += s3;
        }
      }
      out->data[j] = t0, out->data[j + 1] = t1, out->data[j + 2] = t2, out->data[j + 3] = t3;
    }
  }
  // Takes the up to three columns left over, or all of them when X has no rows, where each sum is
  // 0.0.
  for (; j < n; ++j) out->data[j] = sum_run(X->data + j * m, m, order);
}

}  // namespace velmora::runtime
