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

} // namespace velmora::runtime::detail
