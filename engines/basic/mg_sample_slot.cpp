#include "mg_sample_slot.h"

#include "mg_bootstrap_draw.h"
#include "mg_pass_setup.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

// Room for `count` elements, the record's extents left as they are.
template <class T>
void reserve(DynArray<T>* a, int64_t count) {
  if (count <= a->allocated_size || a->num_dimensions < 1) return;
  const int64_t old_count = element_count(a);
  int32_t saved[3] = {};
  const int32_t dims = a->num_dimensions < 3 ? a->num_dimensions : 3;
  if (dims < a->num_dimensions) return;
  std::copy(a->size, a->size + dims, saved);
  a->size[0] = int32_t(std::min<int64_t>(count, INT32_MAX));
  for (int32_t d = 1; d < dims; ++d) a->size[d] = 1;
  ensure_capacity(a, old_count);
  std::copy(saved, saved + dims, a->size);
}

// The out-of-bag rows differ in number from sample to sample, so the first
// sample does not size their records for the rest: they, and their
// prediction-error scores, get room for every row up front. A drawn
// one-group sample of engine_basic forms its out-of-bag rows a block at a
// time, its scores in F0 alone, and lists no out-of-bag position (the
// counts form finds the rows itself): those records get room only where a
// sample falls back on them. Room reserved and never written would take,
// at a later call, a kept block whose pages a record that writes them needs.
void reserve_out_of_bag_rows(MgRunState& pass) {
  const int64_t N = pass.N > 0 ? pass.N : 0;
  const bool blocks = pass.oob_rows_in_blocks && !pass.store_samples && !pass.reuse_samples;
  if (!blocks)
    mg_reserve_out_of_bag_rows(pass.scratch.draw, pass.oob_rows, pass.store_samples ? pass.stored_oob_rows.get() : nullptr,
                               N, N * int64_t(pass.J) * pass.C);
  const int64_t scores = N * int64_t(pass.P) * pass.C;
  reserve(pass.scratch.oob.F0.get(), scores);
  if (!blocks) reserve(pass.scratch.oob.F.get(), scores);
}

// reserve() for a record of the draw's out-of-bag outputs: one that holds
// nothing yet takes its room as the allocator's zeros, and the draw is told
// so, so that its first sample clears none of it.
void reserve_zeroed(DynArrayF64* a, int64_t count, MgDrawScratch::BlockZeros& kept) {
  const bool fresh = count > a->allocated_size && element_count(a) == 0;
  reserve(a, count);
  if (fresh) mg_note_zeroed_block(kept, a);
}

}  // namespace

void mg_reserve_out_of_bag_rows(MgDrawScratch& draw, DynArrayF64* oob_rows, DynArrayF64* stored_oob_rows,
                                int64_t N, int64_t cells) {
  reserve_zeroed(oob_rows, cells, draw.zeros[3]);
  if (stored_oob_rows != nullptr) reserve_zeroed(stored_oob_rows, cells, draw.zeros[4]);
  // The draw's list of out-of-bag row numbers holds at most N of them.
  reserve(draw.oob_rows.get(), N);
  for (DynArrayI32* a : {draw.oob_positions.get(), draw.all_oob.get()}) reserve(a, N);
}

void mg_hand_over_uniforms(MgDrawScratch& from, MgDrawScratch& to) {
  to.lent = &from;
  to.uniforms_taken = from.uniforms_taken;
  from.uniforms_taken = false;
}

void mg_copy_pass_setup(const MgRunState& run, MgRunState& pass) {
  mg_copy_shared_pass_setup(run, pass);
  pass.nonmetric = run.nonmetric;
  pass.P = run.P;
  pass.KW = run.KW;
  pass.KL = run.KL;
  pass.KB = run.KB;
  pass.NC = run.NC;
  pass.parameter_count = run.parameter_count;
  std::copy(run.group_codes, run.group_codes + api::kGroupSlots, pass.group_codes);
  pass.group_code_count = run.group_code_count;
  copy_like(run.block_W_pattern.get(), pass.block_W_pattern.get());
  copy_like(run.stacked_A_pattern.get(), pass.stacked_A_pattern.get());
  copy_like(run.start_W.get(), pass.start_W.get());
  copy_like(run.start_A.get(), pass.start_A.get());
  copy_like(run.ext_start_W.get(), pass.ext_start_W.get());
  copy_like(run.layout.get(), pass.layout.get());
  copy_like(run.parameter_matrix.get(), pass.parameter_matrix.get());
  copy_like(run.pos_W.get(), pass.pos_W.get());
  pass.reserve_pending = true;
}

void mg_reserve_pass_records(MgRunState& pass) {
  if (!pass.reserve_pending) return;
  pass.reserve_pending = false;
  reserve_out_of_bag_rows(pass);
}

}  // namespace velmora::basic
