// One bootstrap sample of engine_multilevel's run: within every group as many rows
// as it has, drawn with replacement from its own rows, so that every group
// keeps its size and place; the rows no draw hit are the group's
// out-of-bag rows. The drawn sample and the out-of-bag rows are each
// standardised over all of their rows.
//
// The standardisation takes its sums from the draw counts: each distinct
// drawn row once, in data order, weighted by how often it was drawn, after
// the observed sample's column means are subtracted (or, where a set's own
// mean lies too far from them, its own means); the out-of-bag rows
// (those of count 0) are read in data order where they lie. Each set's
// mean, its columns' unit length and the scaled rows then follow by
// coefficients. Data that give a sum that is not finite take the gathered
// form instead.
//
// A sample that is not stored need not have its drawn rows at all: each
// group's distinct rows then give its weighted cross-products with the
// sums, and the group's Z_g'Z_g and column sums of Z_g follow on J x J by
// the whole sample's scaling, which the ALS reads in place of the rows;
// nor its out-of-bag rows, whose groups' products stand in for them
// likewise (whole_oob_products.h).
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/api/group_limit.h>

#include "velmora/runtime/run/engine_state.h"
#include "velmora/runtime/arrays/dyn_array.h"
#include "velmora/runtime/arrays/row_layout.h"
#include "velmora/runtime/bootstrap/centred_moments.h"
#include "velmora/runtime/bootstrap/draw_counts.h"
#include "velmora/runtime/bootstrap/own_centre.h"

namespace velmora::runtime {

// Each group's standardised cross-products and column sums, which the
// multilevel ALS reads in place of the drawn rows.
struct WholeSampleProducts {
  std::vector<int64_t> size;  // rows of each group, in order
  std::vector<double> cross;  // group g's Z_g'Z_g, J x J column-major, at g J J
  std::vector<double> sums;   // group g's column sums of Z_g, at g J
};

// The data as the counts form reads it, formed once for all draws of a
// run: row by row (row r's J values at by_rows + r J) and the fixed centre,
// its column means over all rows.
struct WholeSampleRows {
  ArrayHolder<double> by_rows{1};
  std::vector<double> centre;
};
void whole_sample_rows(const DynArrayF64* data, WholeSampleRows& out);
// The same with only the centre formed now: the rows are the returned
// layout's parts, for the sample runner's threads to write.
RowLayout start_whole_sample_rows(const DynArrayF64* data, WholeSampleRows& out);

// Work arrays a worker keeps from sample to sample.
struct WholeSampleWork {
  // The run's row data, shared by every worker and never written; null:
  // each draw forms its own into own_rows.
  const WholeSampleRows* rows = nullptr;
  WholeSampleRows own_rows;
  ArrayHolder<double> u{1};
  ArrayHolder<int32_t> positions{1};
  // Where the data scale is kept (a stored sample): every group's positions,
  // group after group, N in all.
  ArrayHolder<int32_t> all_positions{1};
  ArrayHolder<int32_t> drawn_rows{1}, oob_rows{1};  // 0-based rows of the data, N each
  std::vector<int32_t> counts;          // by data row
  RowList distinct, out_of_bag;         // rows drawn, rows not drawn
  std::vector<double> sums, squares, offsets, coefficients;
  // The products form: where each group's distinct rows begin in `distinct`,
  // and its weighted sums, squares and centred products (J x J each group).
  std::vector<int64_t> distinct_first, distinct_count;
  std::vector<double> group_sums, group_squares, group_products;
  CentredMomentsWork moments;
  // The centre (and scales) the last set was summed about (own_centre.h).
  MomentCentre about;
  // The out-of-bag products form (whole_oob_products.h): each group's first
  // row in `out_of_bag` and its rows, the whole set's sums and squares,
  // its scaling in the data's unit and the centre it was summed about.
  std::vector<int64_t> oob_first, oob_group_rows;
  std::vector<double> oob_sums, oob_squares, oob_offsets, oob_coefficients;
  MomentCentre oob_about;
  // Each group's out-of-bag sums, squares and centred products (J x J),
  // and each group's first data row and rows, for the one sweep that sums
  // both sets (sum_both_whole_sets).
  std::vector<double> oob_part_sums, oob_part_squares, oob_part_products;
  std::vector<int64_t> group_first, group_size;
};

struct WholeDrawnSample {
  // Whether drawn and oob are kept: only a stored sample needs the data
  // scale; without it each set is gathered straight into its z, and a
  // worker first-touches two fewer arrays of N rows.
  bool data_scale = true;
  // Asked before the draw: the groups' products in place of z, where the
  // data scale is not kept. products_formed: the draw formed them and left
  // z as it was; otherwise z holds the drawn rows.
  bool products_wanted = false;
  bool products_formed = false;
  WholeSampleProducts products;
  // Likewise the out-of-bag rows' products in place of oob_z (a sample
  // fitted from its products alone): oob_products_formed when the draw
  // formed them and left oob_z unwritten.
  bool oob_products_formed = false;
  WholeSampleProducts oob_products;
  ArrayHolder<double> drawn;       // N x J, the drawn rows on the data scale, group order
  ArrayHolder<double> z;           // N x J, drawn rows centred, columns of unit length
  ArrayHolder<double> oob;         // M x J, out-of-bag rows of all groups, group 1 first, on the data scale
  ArrayHolder<double> oob_z;       // M x J, the same standardised
  double oob_count = 0;            // M
  double oob_group_counts[api::kGroupSlots] = {};
  int32_t group_count = 0;
};

// The unit-length scaling of n rows whose centred sums and squares these
// are: offsets[j] the set's mean less the centre, coefficients[j] one over
// the root of the column's sum of squared deviations; a column without
// deviations gives NaN, as the quotient 0 / 0 of the gathered form does.
// False when a sum is not finite.
bool unit_length_scaling(const std::vector<double>& sums, const std::vector<double>& squares, double n,
                         std::vector<double>& offsets, std::vector<double>& coefficients);

// data: N x J in group order; group_ranges: C x 2, first and last row of
// each group (1-based). Takes N uniforms from the engine's stream, group 1
// first. A group of one row has no out-of-bag row; without any, oob and
// oob_z are 0 x J. A column constant over a set gives NaN in its z.
// With `taken_from`, the N uniforms come from that copy of the stream (as
// take_whole_sample_uniforms left it), which the draw moves on, and the
// stream is not read. With `positions`, N positions
// (group after group, 1-based within the group, each inside it) are the
// draws: neither the stream nor `taken` is read.
void draw_whole_sample(const DynArrayF64* data, const DynArrayF64* group_ranges, int32_t C,
                       WholeSampleWork& scratch, WholeDrawnSample& out, RandomState* taken_from = nullptr,
                       const int32_t* positions = nullptr);

// Gives a worker's draw arrays room for N x J rows (those out.data_scale
// keeps), so that no sample grows them. The room is the allocator's zeros,
// not written here: a sample first-touches only the rows it writes, the
// out-of-bag arrays about a third of theirs.
void reserve_whole_sample_draw(int64_t N, int64_t J, WholeSampleWork& scratch, WholeDrawnSample& out);

// The stream where the uniforms of one draw begin (group 1 first) into
// `from`, for a draw made later on another thread, and the stream moved
// past them without forming them: the serial step, which draws for every
// worker, does the least of it.
void take_whole_sample_uniforms(const DynArrayF64* group_ranges, int32_t C, int64_t N, RandomState* from);

}  // namespace velmora::runtime
