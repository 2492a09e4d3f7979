// Out-of-bag prediction errors of one bootstrap sample: the sample's
// estimates applied to the rows the draw left out.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_sample_scratch.h"

namespace velmora::basic {

using runtime::DynArrayF64;

// Zoob n x J*C out-of-bag rows (block layout, unit length per group column),
// W J*C x P*C weights, A P*C x (J+P) [loadings | paths], L C*(J+P) x (J+P)
// stacked identities. Each error is the mean over its variables of the
// out-of-bag squared-error sum divided by C; no rows give 0.
void mg_prediction_errors(const DynArrayF64* Zoob, const DynArrayF64* W, const DynArrayF64* A,
                          const DynArrayF64* L, double J, double P, double C, double* overall,
                          double* structural, double* measurement);
// The same with its working arrays in `scratch`.
void mg_prediction_errors(const DynArrayF64* Zoob, const DynArrayF64* W, const DynArrayF64* A,
                          const DynArrayF64* L, double J, double P, double C, double* overall,
                          double* structural, double* measurement, MgOobScratch& scratch);

// The same errors group block by group block. Zoob's rows come group after
// group, group_rows[g] of them for g < C, and a row of group g holds values
// only in the group's block of columns. Off its own rows a standardised
// score column holds one value, so every prediction is the group's own terms
// plus one value per group and variable: the cost grows with n (J+P) P, not
// with the number of groups. The sums differ from the stacked products only
// in rounding. One group, or row counts that do not add up to Zoob's rows,
// take the stacked form.
void mg_prediction_errors_by_group(const DynArrayF64* Zoob, const double* group_rows, int32_t group_count,
                                   const DynArrayF64* W, const DynArrayF64* A, const DynArrayF64* L,
                                   double J, double P, double C, double* overall, double* structural,
                                   double* measurement, MgOobScratch& scratch);

// The errors of a one-group sample in its counts form (s.oob_rows_if_gathered:
// no out-of-bag row written), its out-of-bag unit-length rows formed from
// the data's rows (by_rows, J values a row; centre, the J values the
// sample's out-of-bag sums were taken about, s.oob_centre) kRowChunk rows at a time into a block the worker keeps: the scores'
// moments take a first pass, the squared errors a second, each sum carried
// from block to block in row order, so the errors are the bits
// mg_prediction_errors gives on the rows write_counts_rows forms. False,
// nothing set, where that routine would not take its product form (shapes,
// values that are not finite): the caller forms the rows
// (mg_counts_out_of_bag_rows) and takes it.
bool mg_prediction_errors_of_counts(const runtime::DrawnSample& s, const double* by_rows, const double* centre,
                                    const DynArrayF64* W, const DynArrayF64* A, const DynArrayF64* L, double J,
                                    double P, double C, double* overall, double* structural,
                                    double* measurement, MgOobScratch& scratch);
// The out-of-bag unit-length rows of such a sample into `out` (n_oob x J),
// as write_counts_rows forms them.
void mg_counts_out_of_bag_rows(const runtime::DrawnSample& s, const double* by_rows, const double* centre,
                               DynArrayF64* out);

// The value group h's rows predict for variable v from the other groups'
// constant score values off (C x P, group by group): the sum over g != h and
// p of off(g, p) (L((g, J+p), v) - A((g, p), v)), its terms in that order.
double mg_other_groups_term(const DynArrayF64* L, const DynArrayF64* A, const double* off, int32_t h, int32_t v,
                            int32_t J, int32_t P, int32_t C);

// The squared-error sum over the n rows of every variable v < JP: column v
// of V L minus column v of F A, V and F given by their columns (read in
// place), each sum in row order. Both products are formed a chunk of rows at
// a time with the terms runtime::matmul adds, the zero factors of L and A
// left out, so every column of V and F must be finite (columns_finite).
void mg_squared_errors(const double* const* V, const DynArrayF64* L, const double* const* F,
                       const DynArrayF64* A, int64_t n, int64_t JP, double* d);

}  // namespace velmora::basic
