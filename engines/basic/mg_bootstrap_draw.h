// One stratified bootstrap sample: every group keeps its size and draws its
// rows with replacement from its own rows; the rows a group never drew are
// its out-of-bag rows.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/arrays/row_layout.h>
#include <velmora/runtime/bootstrap/drawn_sample.h>
#include <velmora/runtime/bootstrap/sample_draw.h>

#include "mg_sample_scratch.h"

namespace velmora::basic {

using runtime::DynArrayF64;

// Where a draw takes its rows from (runtime/bootstrap/sample_draw.h).
using MgDrawInput = runtime::SampleDrawInput;

// Group after group, N_g uniforms u of the engine's random stream (or those
// taken ahead, mg_take_draw_uniforms) pick the positions ceil(u * N_g),
// which go into scratch's all_positions and draw_counts.
void mg_draw_positions(const MgDrawInput& in, MgDrawScratch& scratch);

// The positions of a replay's sample b instead: column b of the draws handed
// in (runtime::given_draws_fit holds them to the groups), group after group,
// as mg_draw_positions would leave them. Neither the stream nor any uniform
// taken ahead is read.
void mg_given_positions(const MgDrawInput& in, const DynArrayF64* draws, int32_t b, MgDrawScratch& scratch);

// The positions drawn, and the sample formed from them: what goes into
// `sample` is runtime::form_drawn_sample's. With the data's rows and group
// centres lent to `scratch` (mg_gather_rows_from) the sample can take its
// counts form. `scratch` holds the working arrays a caller reuses from
// sample to sample (null: the draw keeps its own for this call).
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
