#include "velmora/runtime/linalg/cholesky.h"

#include <cmath>
#include <cstddef>

namespace velmora::runtime {

namespace {

// The unblocked upper scheme on n x n cells at leading dimension ld: 0, or
// the 1-based column whose pivot was not positive (the factor stops there).
int32_t factor_upper(int32_t n, double* a, std::ptrdiff_t ld) {
  auto at = [&](int32_t i, int32_t j) -> double& { return a[(i - 1) + (j - 1) * ld]; };
  for (int32_t j = 1; j <= n; ++j) {
    const double* cj = &at(1, j);
    double s = 0.0;
    for (int32_t k = 0; k < j - 1; ++k) s = s + cj[k] * cj[k];
    double d = at(j, j) - s;
    if (!(d > 0.0)) {
      at(j, j) = d;
      return j;
    }
    d = std::sqrt(d);
    at(j, j) = d;
    if (j < n) {
      if (j > 1) {
        for (int32_t q = j + 1; q <= n; ++q) {
          const double* cq = &at(1, q);
          double t = 0.0;
          for (int32_t k = 0; k < j - 1; ++k) t = t + cq[k] * cj[k];
          at(j, q) = at(j, q) - t;
        }
      }
      const double r = 1.0 / d;
      for (int32_t q = j + 1; q <= n; ++q) at(j, q) = at(j, q) * r;
    }
  }
  return 0;
}

}  // namespace

bool cholesky_solve_in_place(int32_t n, double* g, int64_t ld, double* b) {
  if (!cholesky_factor_in_place(n, g, ld)) return false;
  cholesky_solve_factored(n, g, ld, b);
  return true;
}

bool cholesky_factor_in_place(int32_t n, double* g, int64_t ld) {
  return n <= 0 || factor_upper(n, g, ld) == 0;
}

void cholesky_solve_factored(int32_t n, const double* g, int64_t ld, double* b) {
  // R'y = b, then R x = y; R's strict lower triangle is never read.
  for (int32_t i = 0; i < n; ++i) {
    const double* column = g + int64_t(i) * ld;
    double s = b[i];
    for (int32_t k = 0; k < i; ++k) s = s - column[k] * b[k];
    b[i] = s / column[i];
  }
  for (int32_t i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int32_t k = i + 1; k < n; ++k) s = s - g[i + int64_t(k) * ld] * b[k];
    b[i] = s / g[i + int64_t(i) * ld];
  }
}

bool cholesky_inverse_in_place(int32_t n, double* g, int64_t ld, double* x, int64_t ldx) {
  if (!cholesky_factor_in_place(n, g, ld)) return false;
  for (int32_t c = 0; c < n; ++c) {
    double* column = x + int64_t(c) * ldx;
    for (int32_t i = 0; i < n; ++i) column[i] = i == c ? 1.0 : 0.0;
    cholesky_solve_factored(n, g, ld, column);
  }
  return true;
}

int32_t cholesky_upper(DynArrayF64* g) {
  const int32_t n = cols(g);
  if (n == 0) return 0;
  const std::ptrdiff_t ld = rows(g);
  double* a = g->data;
  auto at = [&](int32_t i, int32_t j) -> double& { return a[(i - 1) + (j - 1) * ld]; };
  const int32_t info = factor_upper(n, a, ld);
  const int32_t kept = info == 0 ? n : info - 1;
  if (kept <= ld) {
    // The kept block moves to the front in storage order: every cell goes to
    // a place at or before its own, after every cell still to be read there.
    for (int32_t q = 1; q <= kept; ++q)
      for (int32_t i = 1; i <= kept; ++i) a[(i - 1) + std::ptrdiff_t(q - 1) * kept] = i > q ? 0.0 : at(i, q);
    resize_2d(g, kept, kept);
    return info;
  }
  ArrayHolder<double> block;
  resize_2d(block.get(), kept, kept);
  for (int32_t q = 1; q <= kept; ++q)
    for (int32_t i = 1; i <= kept; ++i) block->data[(i - 1) + std::ptrdiff_t(q - 1) * kept] = i > q ? 0.0 : at(i, q);
  resize_2d(g, kept, kept);
  const int64_t count = int64_t(kept) * kept;
  for (int64_t t = 0; t < count; ++t) g->data[t] = block->data[t];
  return info;
}

} // namespace velmora::runtime
