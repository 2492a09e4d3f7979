/*
 * Sums runs of doubles either straight through or in blocks of kSumBlock whose subtotals are added
 * in order. The grouping decides the rounding, so changing it can change the last bits of a
 * result.
 */
#include "velmora/runtime/blocked_sums.h"

#include <algorithm>

namespace velmora::runtime {

namespace {

double sequential(const double* p, int64_t n) {
  // Reads p[0] unconditionally, so n must be at least 1; sum_run returns early otherwise.
  double s = p[0];
  for (int64_t i = 1; i < n; ++i) s += p[i];
  return s;
}

}  // namespace

double sum_run(const double* p, int64_t n, SumOrder order) {
  if (n < 1) return 0.0;
  if (order == SumOrder::Sequential || n <= kSumBlock) return sequential(p, n);
  double total = sequential(p, kSumBlock);
  for (int64_t start = kSumBlock; start < n; start += kSumBlock)
    total += sequential(p + start, std::min(kSumBlock, n - start));
  return total;
}

double sum_first(const DynArrayF64* x, int64_t n) {
  // n is not compared with the length of x, so callers must keep it within the data.
  if (rows(x) == 0 || n < 1) return 0.0;
  return sum_run(x->data, n, SumOrder::Blocked);
}

double sum_row(const DynArrayF64* x) {
  return rows(x) == 0 ? 0.0 : sum_run(x->data, cols(x), SumOrder::Blocked);
}

void column_sums(const DynArrayF64* X, DynArrayF64* out, SumOrder order) {
  const int64_t m = rows(X), n = cols(X);
  resize_2d(out, 1, n);
  for (int64_t j = 0; j < n; ++j) out->data[j] = sum_run(X->data + j * m, m, order);
}

}  // namespace velmora::runtime
