// Products whose right operand is mostly zeros: block weights, stacked
// identities and stacked loadings. They give the runtime's matmul bit for
// bit while adding only the terms whose right factor is nonzero.
//
// A term left out is a signed zero added to a sum still at +0 (a zero cell
// of a factor known finite: all_finite is the test every caller takes
// first). Up to eight result rows are kept in registers. The same rule
// serves upper_times_column (a Cholesky factor's rows times a weight-step
// column, StackedAls::rows_times), the second-level weight step's A_g t'
// at the nonzero cells of t, its W1_g V2_g, V2_g A_g and Y_g W1_g (over
// the factor's upper part) read where the blocks lie, and
// engine_higher_order's sample F'F over the rows where both columns'
// groups lie.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Whether each of the n values at a is finite: the test that tells whether
// a product may leave out the terms of its zero cells.
bool all_finite(const double* a, int64_t n);

// Whether every sum of A B is formed of terms whose magnitudes add up to at
// most `bound` (sum over l of |a(i, l)| |b(l, j)|, each cell): a product of
// values of unit scale that stays below it loses no more than a few bits
// to cancellation, where a product from moments stands in for one over rows.
// False when a value is not finite or the shapes do not fit.
bool product_terms_within(const DynArrayF64* a, const DynArrayF64* b, double bound);

// P = A B with the value matmul gives. Every sum of that product
// starts at +0.0 and adds its terms in order; such a running sum is never
// -0.0, so a term that is exactly +-0.0 leaves it as it is (a NaN or an
// infinity included). A term a(i, l) * b(l, j) with b(l, j) == 0 is such a
// term whenever a(i, l) is finite; when A holds a NaN or an infinity, the
// full product is taken instead.
void matmul_nonzero_terms(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p);

// P = A'B with the value matmul_tn gives, adding only the terms whose
// factor from A is nonzero; when B holds a NaN or an infinity, the full
// product is taken instead. For a sparse A (block weights, loadings).
void matmul_tn_nonzero_terms(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* p);

// The same product with A given by its columns, each of m values, read in
// place. Returns false, leaving P alone, when a column holds a NaN or an
// infinity or B has not one row per column: the caller takes the full
// product then. A caller that knows every column to be finite (from sums
// it formed over them) passes known_finite, and the columns are not scanned.
bool matmul_nonzero_terms_of_columns(const std::vector<const double*>& a, int64_t m, const DynArrayF64* b,
                                     DynArrayF64* p, bool known_finite = false);

// Rows r0 .. r0 + m - 1 of one column of that product into out[0 .. m-1]:
// a holds the k columns of A, b_column the k factors of the column of B.
// The sums are the ones the whole product forms, so a caller can take a
// column a few rows at a time and use each value as it comes.
void nonzero_terms_of_rows(const double* const* a, const double* b_column, int64_t k, int64_t r0,
                           int64_t m, double* out);

// out[q] := the sum over rows r = 0..n-1, in order from +0.0, of (P(r, q) -
// Q(r, q))^2 for the columns q < count, where P(r, q) is row r of column q
// of A B as nonzero_terms_of_rows forms it (a the kb columns of A, column q
// of B at b + q ldb) and Q(r, q) the same of C E (c the ke columns of C,
// column q of E at e + q lde): the squared errors of two products over the
// zero factors left out, no column of them formed. Every column of A and C
// must be finite (columns_finite). The same at every vector width. b null:
// B is the identity, as squared_error_sums_of_columns below.
void squared_error_sums(const double* const* a, const double* b, int64_t kb, int64_t ldb, const double* const* c,
                        const double* e, int64_t ke, int64_t lde, int64_t n, int64_t count, double* out);
// The same sums carried on from out[q] instead of +0.0: rows taken a block
// at a time, each block's call after the last, give the whole call's bits.
void add_squared_error_sums(const double* const* a, const double* b, int64_t kb, int64_t ldb,
                            const double* const* c, const double* e, int64_t ke, int64_t lde, int64_t n,
                            int64_t count, double* out);

// The squared_error_sums of A B against C E with B the count x count
// identity, column q of A B read as the column a[q] itself: the same bits
// (its one term a[q][r] * 1.0 added to +0.0 differs from a[q][r] only in
// the sign of a zero, which no square keeps), without the identity's terms.
// Every column of A and C must be finite.
void squared_error_sums_of_columns(const double* const* a, const double* const* c, const double* e, int64_t ke,
                                   int64_t lde, int64_t n, int64_t count, double* out);

// p[i] := p[i] + a[i] * y for i < m, two rows at a time: each value is
// rounded as the plain loop rounds it. a and p do not overlap.
void add_scaled_column(const double* a, double y, int64_t m, double* p);
// p[i] := p[i] - a[i] * y for i < m, in the same way.
void subtract_scaled_column(const double* a, double y, int64_t m, double* p);
// p[i] := c + a[i] * y for i < m: p filled with c and then
// add_scaled_column, in one pass.
void offset_scaled_column(const double* a, double y, double c, int64_t m, double* p);

// p[i] := +0.0 + a[i] * y for i < m (y = 1 gives +0.0 + a[i]), and
// p[i] := a[i] - b[i], two rows at a time with the plain loop's rounding (p may
// be a or b).
void scaled_column(const double* a, double y, int64_t m, double* p);
void difference_column(const double* a, const double* b, int64_t m, double* p);

// Whether the first m values of every column are finite: the condition
// under which the products above may skip the zero factors.
bool columns_finite(const double* const* a, int64_t k, int64_t m);

}  // namespace velmora::runtime
