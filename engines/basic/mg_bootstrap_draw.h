// One stratified bootstrap sample: every group keeps its size and draws its
// rows with replacement from its own rows; the rows a group never drew are
// its out-of-bag rows.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/arrays/row_layout.h>
#include <velmora/runtime/bootstrap/drawn_sample.h>

#include "mg_sample_scratch.h"

namespace velmora::basic {

using runtime::DynArrayF64;

// Where a draw takes its rows from: Z, N x J data with rows sorted by
// group; the row table as element block with its size {R, 2};
// group_sizes[g-1] = N_g of the C groups.
struct MgDrawInput {
  const DynArrayF64* Z = nullptr;
  const double* row_table = nullptr;
  const int32_t* row_table_size = nullptr;
  double J = 0, C = 0, N = 0;
  const double* group_sizes = nullptr;
};

// Group after group, N_g uniforms u of the engine's random stream pick the
// positions ceil(u * N_g). Into `sample` go the row arrays it asks for,
// each laid out per group (group g in columns (g-1)J+1 .. gJ):
//   drawn.unit_length     N x J*C, z-scores of the drawn rows / sqrt(N_g)
//   drawn.z               N x J*C, the z-scores
//   data_scale            N x J*C, the drawn rows as they are in Z
//   out_of_bag.*          n_oob x J*C, the out-of-bag rows of group 1, then
//                         group 2, ..., each in ascending position, by
//                         their own means and deviations
// and oob_total, oob_group_counts and group_count. Z-scores use the
// population standard deviation, 0 taken as 1.
// With the data's rows and group centres lent to `scratch`
// (mg_gather_rows_from) and every group drawing within its own rows, the
// sample also gets its counts form, and the arrays are formed from it; with
// products_wanted and products that factorise, the drawn rows of the
// products' kind (drawn.unit_length or drawn.z) are not formed. Otherwise
// the z-scores of the gathered rows are formed.
// `scratch` holds the working arrays a caller reuses from sample to sample
// (null: the draw keeps its own for this call).
void mg_draw_sample(const MgDrawInput& in, runtime::DrawnSample& sample, MgDrawScratch* scratch = nullptr);

// The observed groups' column means (J per group, group after group), once
// per run, for the draws' counts form to centre its sums on.
void mg_group_centres(const MgDrawInput& in, std::vector<double>& centre);

// Starts the layout of the run's grouped data with each row contiguous,
// which the sample runner's threads write before their first sample
// (run.row_layout). Its room is the observed fit's residual block, free
// once the quality measures have used it, so that a first call takes no
// pages new to the process for it. `Run` has MgRunState's fields of the
// same names.
template <class Run>
void mg_start_row_layout(Run& run) {
  run.scratch.fit.E = ArrayHolder<double>();
  run.row_layout = runtime::start_row_layout(run.grouped_data, run.grouped_rows);
}

// Lets the draws of `scratch` from Z gather its rows from by_rows, the
// transpose of Z (runtime::rows_of_data, or laid out by the sample runner's
// threads from runtime::start_row_layout), and centre their sums on
// `centre` (mg_group_centres); both outlive the draws.
void mg_gather_rows_from(MgDrawScratch& scratch, const DynArrayF64* Z, const DynArrayF64* by_rows,
                         const std::vector<double>* centre);

// Records in `kept` that every element of a's block is zero (a block fresh
// from the allocator, nothing written into it yet), so that a tracked draw
// into it clears nothing outside its group blocks.
void mg_note_zeroed_block(MgDrawScratch::BlockZeros& kept, const DynArrayF64* a);

// Takes from the engine's stream every uniform the next draw of these groups
// reads, in the order that draw would read them, and keeps the positions
// they draw in `scratch`: the draw itself may then run on another thread
// and gives what it would have given from the stream.
void mg_take_draw_uniforms(const int32_t* row_table_size, const double* group_sizes, double C,
                           MgDrawScratch* scratch);

}  // namespace velmora::basic
