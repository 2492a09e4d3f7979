// Store mode's sample: the arrays of a drawn sample that a later run reuses,
// formed with one arithmetic for the engine that stores them and for the
// program that forms them again from the sample's draws
// (stored_sample_form.h).
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"
#include "velmora/runtime/bootstrap/drawn_sample.h"
#include "velmora/runtime/bootstrap/sample_draw.h"
#include "velmora/runtime/bootstrap/whole_sample_draw.h"

namespace velmora::runtime {

// The stored-sample elements of an engine's Etc record: five three-way
// arrays of a page per sample (N x JC), the out-of-bag counts (a column,
// one per sample) and their groups' (C x samples); and the draws (N x
// samples: group after group, each drawn row's 1-based position within its
// group, in the draw's order), not written where null (a run that keeps its
// draws alone, or a replay of them, writes no array).
struct StoredSampleElements {
  DynArrayF64* drawn_unit = nullptr;
  DynArrayF64* drawn_data = nullptr;
  DynArrayF64* oob_unit = nullptr;
  DynArrayF64* oob_count = nullptr;
  DynArrayF64* oob_group_counts = nullptr;
  DynArrayF64* drawn_z = nullptr;
  DynArrayF64* oob_z = nullptr;
  DynArrayF64* draws = nullptr;
};

// Forms every row array `sample` lends (drawn and out-of-bag rows of both
// kinds and the data scale) from the positions in `work`, as a stored
// sample takes them: no products, no array left to a later step, each
// drawn row at its place in draw order (form_drawn_sample).
void form_stored_rows(const SampleDrawInput& in, DrawnSample& sample, SampleDrawWork& work, bool kept);

// form_stored_rows, then the arrays into page b (1-based) of each element,
// the out-of-bag counts into entry b and the draw (work.all_positions) into
// column b.
void store_drawn_sample(const SampleDrawInput& in, DrawnSample& sample, SampleDrawWork& work, bool kept,
                        const StoredSampleElements& into, int32_t b);

// Engine_multilevel's stored sample, from its draw with the data scale kept
// (draw_whole_sample, out.data_scale): page b of drawn_unit its z (unit
// length over the whole sample), of drawn_data its drawn rows, of oob_unit
// its out-of-bag z, those z times the root of their set's rows in drawn_z
// and oob_z (a product, not a division), the out-of-bag counts and the draw
// (work.all_positions); the arrays are N x J, the group counts C per
// sample. `scaled` is work.
void store_whole_sample(const WholeDrawnSample& s, const WholeSampleWork& work, int64_t N, int32_t C,
                        const StoredSampleElements& into, int32_t b, DynArrayF64* scaled);

}  // namespace velmora::runtime
