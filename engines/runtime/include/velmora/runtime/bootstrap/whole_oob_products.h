// The out-of-bag rows of a whole-sample draw that is not stored
// (whole_sample_draw.h), given by each group's products in place of the
// rows: the rows of count 0 summed group by group about one centre near
// the whole set's mean, each group's X_g'X_g and column sums of X_g then
// scaled by the whole set's unit-length scaling, as engine_multilevel's
// out-of-bag errors read the rows. The scaling is kept, so that the rows
// can still be formed for a sample whose products cannot stand in for them.
#pragma once

#include <cstdint>

#include "velmora/runtime/bootstrap/own_centre.h"
#include "velmora/runtime/bootstrap/whole_sample_draw.h"

namespace velmora::runtime {

// The first pass of both sets about the fixed centre d.centre in one sweep
// over each group's rows (scratch.group_size of them, every one in the
// group's part of scratch.distinct or of scratch.out_of_bag, which list
// the groups in order), each row read once: the drawn rows, weighted by their counts, into scratch.group_sums,
// group_squares and group_products, the out-of-bag rows into
// scratch.oob_part_sums, oob_part_squares and oob_part_products; the bits
// of summing each set from its own list (split_centred_moments).
void sum_both_whole_sets(const WholeSampleRows& d, int64_t J, int32_t groups, WholeSampleWork& scratch);

// The parts of the data d that the counts form sums about one centre: part
// g the count[g] rows listed at rows + first[g], each weighted by
// counts[row] (null: 1), n the weighted rows of all parts; `summed`: their
// first pass is already in the part sums.
MomentParts whole_moment_parts(const WholeSampleRows& d, int64_t J, int32_t parts, const int32_t* rows,
                               const int64_t* first, const int64_t* count, const int32_t* counts, double n,
                               bool summed);

// Each group's products and column sums (part_products at g J J,
// part_sums at g J), its rows p.size[g] (one entry a group), scaled by the
// whole set's offsets and coefficients into p.cross and p.sums.
void standardize_group_products(int64_t J, const double* part_products, const double* part_sums,
                                const double* offsets, const double* coefficients, WholeSampleProducts& p);

// Sums sample.oob_products from the draw's out-of-bag rows (groups in
// order, their counts in sample.oob_group_counts) and keeps their scaling
// in scratch; `summed`: their first pass is sum_both_whole_sets's. False
// when a sum is not finite or the set finds no centre that keeps its
// digits; nothing is then formed.
bool whole_oob_products_from_counts(const WholeSampleRows& d, int64_t J, int32_t groups, bool summed,
                                    WholeSampleWork& scratch, WholeDrawnSample& sample);

// The out-of-bag rows the products stood in for, standardised into
// sample.oob_z by the scaling whole_oob_products_from_counts kept.
void form_whole_oob_rows(int64_t J, WholeSampleWork& scratch, WholeDrawnSample& sample);

}  // namespace velmora::runtime
