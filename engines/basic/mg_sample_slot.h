// One bootstrap sample in flight; a worker thread keeps its own pass state.
//
// A slot holds only what is the sample's own: the stream's uniforms its
// draw takes in the serial step, and what it leaves for row b of the
// series until its commit. The N-row work arrays live with the worker
// (the set-up values a pass reads, copied once, and the pass's work arrays,
// which keep their blocks from sample to sample): memory grows by one work
// set per thread, not per slot, and a worker keeps finding its arrays warm
// in its own core's caches.
#pragma once

#include "mg_driver_state.h"
#include "mg_sample_scratch.h"
#include "mg_series.h"

namespace velmora::basic {

struct MgSampleSlot {
  MgDrawScratch uniforms;  // only the uniforms taken ahead of the draw
  MgSampleValues values;
};

// Lends the uniforms a slot took to the draw scratch of the pass that
// estimates the sample: its next draw reads them where the slot keeps them
// (the slot is drawn again only after that sample's commit), so the blocks
// of uniforms are one per slot, each written by the draw of its sample.
void mg_hand_over_uniforms(MgDrawScratch& from, MgDrawScratch& to);

// The out-of-bag rows differ in number from sample to sample, so the first
// sample does not size their records for the rest: the draw's out-of-bag
// records, a pass's out-of-bag rows and, when given, those of the other
// kind kept for the stored samples (`cells` elements each, at most N rows)
// get room for every row up front, so that no later sample grows them.
void mg_reserve_out_of_bag_rows(MgDrawScratch& draw, DynArrayF64* oob_rows, DynArrayF64* stored_oob_rows,
                                int64_t N, int64_t cells);

// Copies into `pass` every set-up value and array a bootstrap pass reads
// from its run state. The drawn data, the series and the label tables stay
// with the run. The room of the out-of-bag records is left to
// mg_reserve_pass_records.
void mg_copy_pass_setup(const MgRunState& run, MgRunState& pass);

// Gives the out-of-bag records of a pass set up by mg_copy_pass_setup room
// for every row, once; the worker that owns the pass calls it, so that the
// workers take their room side by side and not one after another on one
// thread.
void mg_reserve_pass_records(MgRunState& pass);

}  // namespace velmora::basic
