// Register-blocked kernel shared by the four products.
//
// P(i, j) = sum over l = 0..k-1, in increasing l, of a(i, l) * b(l, j), every
// sum started from +0.0 and each product rounded before it is added. The
// kernel keeps several independent sums in registers at once but never
// reorders the terms of any one sum, so every element equals the plain
// sequential loop bit for bit.
#pragma once

#include <cstddef>

namespace velmora::runtime::detail {

struct ProductOperands {
  int rows = 0;             // result rows
  int cols = 0;             // result columns
  int inner = 0;            // length of every sum
  const double* a = nullptr;
  std::ptrdiff_t a_row = 0; // step of a between result rows
  std::ptrdiff_t a_inner = 0;
  const double* b = nullptr;
  std::ptrdiff_t b_inner = 0;
  std::ptrdiff_t b_col = 0; // step of b between result columns
  double* p = nullptr;
  std::ptrdiff_t ldp = 0;   // column stride of the result
  // a(i, l) == b(l, i) for all i, l: the result is symmetric, so only its
  // upper part is summed and the lower part is copied from it (the products
  // commute, so the copy is the value the lower sum would give).
  bool symmetric = false;
};

void product_kernel(const ProductOperands& op);

// R'R of m rows of n values, read where they lie: row l at rows + l * ld,
// with ld at least n rounded up to 8 and the values past n in each row
// finite (they enter only sums that are not kept). p(i, j) := the sum over
// l = 0..m-1, in order and from +0.0, of R(l, i) R(l, j), as the kernel
// forms it; with `add`, p(i, j) := p(i, j) + that sum. The upper part is
// summed and mirrored. m >= 1.
void packed_gram(const double* rows, std::ptrdiff_t ld, int m, int n, double* p, std::ptrdiff_t ldp, bool add);

} // namespace velmora::runtime::detail
