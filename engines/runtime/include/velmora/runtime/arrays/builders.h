// Builders of arrays from scalars and other arrays, position lists of
// nonzero or true elements, and element operations. Outputs are created by
// the caller and sized here; every position handed out is 1-based.
#pragma once

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Element count of a row as the builders read it: the second extent of a
// 2-D record (the only extent of a 1-D one).
template <class T>
inline int64_t row_length(const DynArray<T>* a) {
  return a->num_dimensions >= 2 ? a->size[1] : (a->num_dimensions == 1 ? a->size[0] : 1);
}
// Element count of a vector as the builders read it: the first extent.
template <class T>
inline int64_t vector_length(const DynArray<T>* a) {
  return a->num_dimensions >= 1 ? a->size[0] : 1;
}

// ---- builders --------------------------------------------------------------

// A count or extent given as a double: its whole part, 0 for NaN and for
// anything below 0.
int64_t whole_extent(double x);
// Resizes a to rows x cols in the usual resize order and sets every element to 0.
void resize_zeroed(DynArrayF64* a, int64_t rows, int64_t cols);
// rows x cols for a record the caller writes whole before it reads it: a
// growth takes its block without zeroing it (a kept block would otherwise
// be zeroed on every page it had written) and keeps no old value.
void resize_written_whole(DynArrayF64* a, int64_t rows, int64_t cols);

// 1 x k unit-step range from a toward b; an end within 2^-51 relative of b
// lands on b exactly. b below a gives 1 x 0.
void float_range(double a, double b, DynArrayF64* out);
// m x m identity, m = trunc(n), 0 x 0 when n < 1.
void identity_matrix(double n, DynArrayF64* out);
// n x n matrix with the row v on its diagonal.
void diag_matrix(const DynArrayF64* v, DynArrayF64* out);
// 1-D vector of A(k, k), k = 1..min(m, n).
void diagonal_of(const DynArrayF64* A, DynArrayF64* out);
// count x c matrix whose rows all equal the row x (a negative count gives 0 rows).
void repeat_rows(const DynArrayF64* x, const double* count, DynArrayF64* out);
// The r x 2 matrix X stacked count times below itself: (r * count) x 2.
void stack_two_columns(const DynArrayF64* X, const double* count, DynArrayF64* out);

// ---- position and value lists ----------------------------------------------

// Positions in storage order of the nonzero (NaN included) or true elements.
void find_nonzero_matrix(const DynArrayF64* X, DynArrayI32* out); // all m*n, out 1-D
void find_true_matrix(const DynArrayBool* X, DynArrayI32* out);   // all m*n, out 1-D
void find_nonzero_vector(const DynArrayF64* x, DynArrayI32* out); // first extent, out 1-D
void find_true_vector(const DynArrayBool* x, DynArrayI32* out);   // first extent, out 1-D
void find_nonzero_row(const DynArrayF64* x, DynArrayI32* out);    // second extent, out 1 x k
void find_true_row(const DynArrayBool* x, DynArrayI32* out);      // second extent, out 1 x k
// The positions of find_nonzero_matrix as a 1-D vector of doubles, the form
// the engines keep their parameter lists in.
void nonzero_positions(const DynArrayF64* X, DynArrayF64* out);

// The nonzero values of the 1-D x in their order, as a 1-D vector.
void nonzero_values(const DynArrayF64* x, DynArrayF64* out);

// ---- element operations --------------------------------------------------------

// out(i, j) = X(i, j) * X(i, j), out shaped like X.
void square_elements(const DynArrayF64* X, DynArrayF64* out);
// Zero every A(i, j) with i <= j, in place.
void keep_strict_lower(DynArrayF64* A);
// Zero every A(i, j) with i >= j, in place.
void keep_strict_upper(DynArrayF64* A);
// Removes the listed 1-based rows (1 x k; duplicates count once, numbers
// outside 1..m are ignored), keeping the order of the others.
void delete_rows(DynArrayF64* X, const DynArrayI32* rows_to_delete);
// Rows of `grouped` (held in group order) put back in the data's row order:
// row i goes to row row_order(i) (1-based); a row number outside 1..m is
// dropped rather than written past out.
void restore_row_order(const DynArrayF64* grouped, const DynArrayF64* row_order, DynArrayF64* out);
// How many of the first m rows row_order leaves where they are: the length
// of its leading run 1, 2, 3, ... (at most m and its element count).
int64_t rows_in_place(const DynArrayF64* row_order, int64_t m);

// out(j, i) = a(i, j); out is not a. The replicate series take it too (one
// column per sample, rows in label order).
void transposed(const DynArrayF64* a, DynArrayF64* out);

} // namespace velmora::runtime
