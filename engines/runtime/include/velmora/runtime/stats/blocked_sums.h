// Sums of runs of doubles in one of two fixed orders. Sequential adds the
// elements left to right; Blocked adds them left to right within blocks of
// 1024 consecutive elements, each block from its own first element, and then
// adds the block sums in order. The order fixes the last bits of every
// result, so neither may be reordered or vectorised.
#pragma once

#include <algorithm>
#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

enum class SumOrder { Sequential, Blocked };

inline constexpr int64_t kSumBlock = 1024;

// Sum of term(0) .. term(n-1) in the given order, each block from its own
// first term; 0 when n < 1.
template <class Term>
double sum_terms(int64_t n, SumOrder order, Term term) {
  if (n < 1) return 0.0;
  const int64_t block = order == SumOrder::Blocked ? kSumBlock : n;
  double total = 0.0;
  for (int64_t start = 0; start < n; start += block) {
    const int64_t end = std::min(n, start + block);
    double s = term(start);
    for (int64_t i = start + 1; i < end; ++i) s += term(i);
    total = start == 0 ? s : total + s;
  }
  return total;
}

// Sum of p[0 .. n-1] in the given order; 0 when n < 1.
double sum_run(const double* p, int64_t n, SumOrder order);

// Blocked sum of the first n elements of x; 0 when n is 0 or x has no rows.
double sum_first(const DynArrayF64* x, int64_t n);
// Blocked sum of the k elements of the row x (its second extent); 0 without rows.
double sum_row(const DynArrayF64* x);
// out 1 x k: the sum of every column of the m x k matrix X, zeros without rows.
void column_sums(const DynArrayF64* X, DynArrayF64* out, SumOrder order);

}  // namespace velmora::runtime
