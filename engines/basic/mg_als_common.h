// Small pieces shared by the ALS routines and the optimal scaling step.
//
// Arithmetic conventions of every routine built on these helpers:
// - A chained product without brackets, such as h M X' (X D) t', is evaluated
//   left to right once each bracketed product is formed: ((h M) X') (X D),
//   then times t'. Every product goes through the runtime's four products, so
//   each sum starts from +0.0 and runs in increasing index order.
// - A Euclidean norm is the square root of the plain sum of squares taken in
//   storage order from 0 (euclidean_norm below); only where the scaled form
//   is asked for is `scaled_norm2` used.
// - The stacked group matrices (weights, V, L, reduced data, scores) are
//   block-diagonal. They are never multiplied as dense matrices: each group's
//   blocks are copied out and multiplied on their own. A zero or identity
//   block contributes only signed zeros to a sum that starts from +0.0, so on
//   finite data every block product equals the matching part of the dense
//   product bit for bit (a sum started from +0.0 never becomes -0.0, and
//   adding a zero of either sign leaves any other value unchanged).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/run/stop_rule.h>

namespace velmora::basic::als {

using runtime::ArrayHolder;
using runtime::DynArrayF64;
using runtime::DynArrayI32;
using Holder = ArrayHolder<double>;

// Pattern codes: a weight is free where its pattern holds exactly 99; a
// loading or path is free (99) or labelled (any other value >= 1) where its
// pattern holds 1 or more. Every other entry, NaN included, stays fixed.
inline bool weight_is_free(double code) { return code == 99.0; }
inline bool parameter_is_free(double code) { return code >= 1.0; }

inline constexpr double kStartImprovement = 100000.0;
inline constexpr double kStartPrevious = 1e10;

// Whole number from a double by truncation toward zero; NaN and negative
// values give 0, values beyond int32 saturate.
int32_t whole(double x);

// 0-based element (i, j) of a column-major matrix.
inline double& at(DynArrayF64* a, int64_t i, int64_t j) {
  return a->data[i + j * int64_t(a->size[0])];
}
inline double at(const DynArrayF64* a, int64_t i, int64_t j) {
  return a->data[i + j * int64_t(a->size[0])];
}

// a[0] b[0] + ... + a[n-1] b[n-1], added one term at a time from +0.0 in
// index order (the plain loop's sum), four terms to a loop step.
inline double dot_in_order(const double* a, const double* b, int64_t n) {
  double s = 0.0;
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s += a[i] * b[i];
    s += a[i + 1] * b[i + 1];
    s += a[i + 2] * b[i + 2];
    s += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Sum of squares of all elements in storage order, from 0.
double sum_of_squares(const DynArrayF64* x);
// Square root of sum_of_squares.
double euclidean_norm(const DynArrayF64* x);

// dst := the m x n block of src starting at 0-based (r0, c0).
void copy_block(const DynArrayF64* src, int32_t r0, int32_t c0, int32_t m, int32_t n,
                DynArrayF64* dst);
// Writes all of src into dst at 0-based (r0, c0).
void put_block(const DynArrayF64* src, DynArrayF64* dst, int32_t r0, int32_t c0);
// dst := the listed 0-based columns of src.
void copy_columns(const DynArrayF64* src, const std::vector<int32_t>& cols, DynArrayF64* dst);
// dst := src (same shape, same values).
void copy_matrix(const DynArrayF64* src, DynArrayF64* dst);
// A resized to m x n and filled with v.
void fill(DynArrayF64* a, int32_t m, int32_t n, double v);
// Identity of order n with the 0-based diagonal entry `hole` set to 0
// (no hole when it is outside 0..n-1).
void identity_with_hole(int32_t n, int32_t hole, DynArrayF64* out);

// Rows of one group in the group-sorted data, 0-based and clipped to the
// data: a group whose first row lies after its last has no rows.
struct GroupRows {
  int32_t first = 0;
  int32_t count = 0;
};
// Reads the first C rows of the group row table (first_g at element g,
// last_g at element T + g, 1-based row numbers); a group past the table's T
// rows is read as empty rather than from beyond the table.
std::vector<GroupRows> read_group_rows(const double* table, const int32_t* table_size,
                                       int32_t groups, int32_t data_rows);
// The same into `out`, which keeps its block from call to call.
void read_group_rows(const double* table, const int32_t* table_size, int32_t groups,
                     int32_t data_rows, std::vector<GroupRows>& out);

}  // namespace velmora::basic::als
