// The rows of one stratified bootstrap sample formed from its positions:
// every group keeps its size and draws its rows with replacement from its
// own rows; the rows a group never drew are its out-of-bag rows. The draw
// of basic, higher-order, regularized and interaction, and the routine that
// forms a stored sample from its draws (stored_sample_form.h), take it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velmora/runtime/arrays/dyn_array.h"
#include "velmora/runtime/bootstrap/drawn_sample.h"
#include "velmora/runtime/run/engine_state.h"

namespace velmora::runtime {

// Where a draw takes its rows from: Z, N x J data with rows sorted by
// group; the row table as element block with its size {R, 2};
// group_sizes[g-1] = N_g of the C groups.
struct SampleDrawInput {
  const DynArrayF64* Z = nullptr;
  const double* row_table = nullptr;
  const int32_t* row_table_size = nullptr;
  double J = 0, C = 0, N = 0;
  const double* group_sizes = nullptr;
};

// The working arrays of one stratified draw, kept from sample to sample.
struct SampleDrawWork {
  ArrayHolder<double> cols, rows, group, drawn, oob, z, oob_rows;
  ArrayHolder<double> u{1};
  ArrayHolder<int32_t> positions{1}, oob_positions{1}, all_positions{1};
  std::vector<int64_t> draw_counts;  // draws of each group
  // The out-of-bag positions of every group, found once in the draw.
  ArrayHolder<int32_t> all_oob{1};
  std::vector<int64_t> oob_position_counts;
  ArrayHolder<uint8_t> left_out{1};
  // The stream as it stood where the uniforms taken ahead of the draw
  // begin (group after group, taken_counts[g-1] each): the next draw forms
  // their positions from this copy instead of the stream. The calling
  // thread, which draws every sample of a run on many threads, only copies
  // the stream's words and moves the stream on; the worker forms the
  // uniforms and their positions.
  std::unique_ptr<RandomState> taken_from;
  std::unique_ptr<RandomState> stream;  // the draw's copy of a lent taken_from
  std::vector<int64_t> taken_counts;
  bool uniforms_taken = false;
  // The scratch whose taken uniforms the next draw reads in place of these
  // (basic/mg_sample_slot.h, mg_hand_over_uniforms); null: its own.
  const SampleDrawWork* lent = nullptr;
  // Where an output of the draw may hold nonzeros: every cell of its block
  // (data, rows x cols) is zero but group g's columns at rows first[g] ..
  // first[g] + count[g] - 1. A draw that finds its output where it left it
  // clears only what the new layout no longer covers.
  // Only the first `clean` elements of the block are known to be so; the
  // rest is cleared when a layout first reaches into it.
  struct BlockZeros {
    const double* data = nullptr;
    int64_t rows = 0, cols = 0, clean = 0;
    std::vector<int64_t> first, count;
  };
  // Set by an engine whose passes write nothing outside the group blocks of
  // the draw's outputs between two draws: then the cells outside the blocks
  // are cleared once, not in every sample.
  bool keep_block_zeros = false;
  BlockZeros zeros[5];  // drawn standardized, data scale, z; out-of-bag standardized, z
  std::vector<int64_t> layout_first, layout_count;  // the layout of the draw in hand
  // The run's data with each row contiguous (the transpose of `rows_of`),
  // made once per run and only read: the draw from `rows_of` gathers its
  // rows from it. Borrowed; null: the draw reads the columns.
  const runtime::DynArrayF64* by_rows = nullptr;
  const runtime::DynArrayF64* rows_of = nullptr;
  // The observed groups' column means, J per group, lent with by_rows.
  const std::vector<double>* centre = nullptr;
  std::vector<int64_t> group_first, group_size, position_first;  // the counts form's groups
  // The pass's drawn sample: the arrays it asks for and its counts form.
  runtime::DrawnSample sample;
};

// Forms `sample` from the positions the work holds: group g's
// draw_counts[g-1] positions (1-based within the group) at the next place
// of all_positions, group after group. Into `sample` go the row arrays it
// asks for, each laid out per group (group g in columns (g-1)J+1 .. gJ):
//   drawn.unit_length     N x J*C, z-scores of the drawn rows / sqrt(N_g)
//   drawn.z               N x J*C, the z-scores
//   data_scale            N x J*C, the drawn rows as they are in Z
//   out_of_bag.*          n_oob x J*C, the out-of-bag rows of group 1, then
//                         group 2, ..., each in ascending position, by
//                         their own means and deviations
// and oob_total, oob_group_counts and group_count. Z-scores use the
// population standard deviation, 0 taken as 1.
// With the data's rows and group centres lent to the work (by_rows,
// rows_of, centre) and every group drawing within its own rows, the
// sample also gets its counts form, and the arrays are formed from it; with
// products_wanted and products that factorise, the drawn rows of the
// products' kind (drawn.unit_length or drawn.z) are not formed. Otherwise
// the z-scores of the gathered rows are formed. `kept`: the work is the
// caller's, kept from sample to sample (its block zeros may be tracked).
void form_drawn_sample(const SampleDrawInput& in, DrawnSample& sample, SampleDrawWork& work, bool kept);

// The observed groups' column means (J per group, group after group), once
// per run, for the draws' counts form to centre its sums on.
void group_centres(const SampleDrawInput& in, std::vector<double>& centre);

// Records in `kept` that every element of a's block is zero (a block fresh
// from the allocator, nothing written into it yet), so that a tracked draw
// into it clears nothing outside its group blocks.
void note_zeroed_block(SampleDrawWork::BlockZeros& kept, const DynArrayF64* a);

}  // namespace velmora::runtime
