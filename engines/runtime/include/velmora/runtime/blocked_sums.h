// Sums of runs of doubles in one of two fixed orders. Sequential adds the
// elements left to right; Blocked adds them left to right within blocks of
// 1024 consecutive elements, each block from its own first element, and then
// adds the block sums in order. The order fixes the last bits of every
// result, so neither may be reordered or vectorised.
#pragma once

#include <cstdint>

#include "velmora/runtime/dyn_array.h"

namespace velmora::runtime {

enum class SumOrder { Sequential, Blocked };

inline constexpr int64_t kSumBlock = 1024;

// Sum of p[0 .. n-1] in the given order; 0 when n < 1.
double sum_run(const double* p, int64_t n, SumOrder order);

// Blocked sum of the first n elements of x; 0 when n is 0 or x has no rows.
double sum_first(const DynArrayF64* x, int64_t n);
// Blocked sum of the k elements of the row x (its second extent).
double sum_row(const DynArrayF64* x);
// out 1 x k: the sum of every column of the m x k matrix X, zeros without rows.
void column_sums(const DynArrayF64* X, DynArrayF64* out, SumOrder order);

}  // namespace velmora::runtime
