// One stratified bootstrap sample: every group keeps its size and draws its
// rows with replacement from its own rows; the rows a group never drew are
// its out-of-bag rows.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_sample_scratch.h"

namespace velmora::basic {

using runtime::DynArrayF64;

// Z: N x J data with rows sorted by group; the row table as element block
// with its size {R, 2}; group_sizes[g-1] = N_g. Group after group, N_g
// uniforms u of the engine's random stream pick the positions ceil(u * N_g).
//
// Outputs, each block laid out per group (group g in columns (g-1)J+1 .. gJ):
//   drawn_standardized  N x J*C, z-scores of the drawn rows / sqrt(N_g)
//   drawn_data_scale    N x J*C, the drawn rows as they are in Z
//   oob_standardized    n_oob x J*C, the out-of-bag rows of group 1, then
//                       group 2, ..., each in ascending position: their own
//                       z-scores / sqrt(n_oob_g)
//   oob_total           n_oob
//   oob_counts[g-1]     n_oob_g
//   group_count         C
//   drawn_z, oob_z      the z-scores before the division
// Any output array may be null: that output is not made. Without
// drawn_standardized (oob_standardized) the z-scores go straight into
// drawn_z (oob_z), with the same values as beside the divided copy.
// Z-scores use the population standard deviation, 0 taken as 1.
// `scratch` holds the working arrays a caller reuses from sample to sample
// (null: the draw keeps its own for this call).
void mg_draw_bootstrap_sample(const DynArrayF64* Z, const double* row_table,
                              const int32_t* row_table_size, double J,
                              const double* group_sizes, double C, double N,
                              DynArrayF64* drawn_standardized, DynArrayF64* drawn_data_scale,
                              DynArrayF64* oob_standardized, double* oob_total,
                              double* oob_counts, int32_t* group_count, DynArrayF64* drawn_z,
                              DynArrayF64* oob_z, MgDrawScratch* scratch = nullptr);

// Makes `by_rows` the transpose of Z, once per run before its samples, for
// every pass's draw to gather Z's rows from (mg_gather_rows_from).
void mg_rows_of_data(const DynArrayF64* Z, DynArrayF64* by_rows);

// Lets the draws of `scratch` from Z gather its rows from by_rows, the
// transpose of Z made by mg_rows_of_data, which outlives the draws.
void mg_gather_rows_from(MgDrawScratch& scratch, const DynArrayF64* Z, const DynArrayF64* by_rows);

// Records in `kept` that every element of a's block is zero (a block fresh
// from the allocator, nothing written into it yet), so that a tracked draw
// into it clears nothing outside its group blocks.
void mg_note_zeroed_block(MgDrawScratch::BlockZeros& kept, const DynArrayF64* a);

// Takes from the engine's stream every uniform the next draw of these groups
// reads, in the order that draw would read them, and keeps them in `scratch`:
// the draw itself may then run on another thread and gives what it would
// have given from the stream.
void mg_take_draw_uniforms(const int32_t* row_table_size, const double* group_sizes, double C,
                           MgDrawScratch* scratch);

}  // namespace velmora::basic
