// The rows a lasso's columns are nonzero on, found once per block, and the
// cross-products and start that sum over those rows alone; every sum adds
// its terms in the order the full sums do, so the bits stay the same.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "velmora/runtime/stats/lasso.h"

namespace velmora::runtime::lasso_detail {

// s + a * b with the operands in this order. The value does not depend on
// it, but on non-finite input the NaN that comes out does (its sign): with
// the predictor element first it is the product kernel's NaN.
inline double add_product(double s, double a, double b) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_add_sd(_mm_set_sd(s), _mm_mul_sd(_mm_set_sd(a), _mm_set_sd(b))));
#else
  return s + a * b;
#endif
}

// Stacked groups give a block of columns each zero outside its own rows.
// A zero cell adds a signed zero to each sum it enters, and none of these
// sums is ever -0 (each starts from +0.0, and a sum of two values is -0 only
// when both are), so leaving the zero cells out leaves every sum as it is
// bit for bit, as long as each term it leaves out is a finite value times 0.
// The bound keeps every fit, residual and coefficient finite for that.
constexpr double kSupportBound = 1e100;

inline bool within_bound(double v) { return std::fabs(v) <= kSupportBound; }

// Whether every element of a lies within the bound.
bool all_within_bound(const DynArrayF64* a);

// Every column over every row (lists already wide for the block are kept).
void widen_supports(const double* x, int32_t m, int32_t n, LassoWork& w);

// Whether the target's values lie within the bound, y'y given.
bool target_within_bound(const double* y, int32_t m, double yty);

// The narrowed columns and the later ones sharing their rows, or false with
// every column over every row; `narrowed_x` says what X alone allows.
bool narrow_supports(const double* y, double yty, const double* x, int32_t m, int32_t n, LassoWork& w,
                     bool& narrowed_x);

// A kept block's supports, the target's bound checked again.
bool kept_supports(const double* y, double yty, const double* x, int32_t m, const LassoKeptStart& k,
                   LassoWork& w);

// X'X over the rows each pair of columns shares.
void cross_on_supports(const double* x, int32_t m, int32_t n, const LassoWork& w, DynArrayF64* cross);

// pinv(X'X) X' over the rows each column is nonzero on.
void start_on_supports(const DynArrayF64* inverse, const double* x, int32_t m, int32_t n, const LassoWork& w,
                       DynArrayF64* start);

}  // namespace velmora::runtime::lasso_detail
