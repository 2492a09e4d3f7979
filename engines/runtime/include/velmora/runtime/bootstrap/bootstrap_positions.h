// The index step of a stratified bootstrap draw: which row positions of a
// group a sample draws, from the engine's random stream, and which it
// leaves out of the bag.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"
#include "velmora/runtime/run/engine_state.h"

namespace velmora::runtime {

// Positions ceil(u * group_size) of the group_size draws of one group, in
// draw order: from the `draws` uniforms at `taken`, taken from the stream
// ahead of time, or, when `taken` is null, from the stream now through the
// work column `u`.
void draw_positions(double group_size, const double* taken, int64_t draws, DynArrayF64* u,
                    DynArrayI32* positions);

// out[k] := ceil(u[k] * group_size), the positions draw_positions makes of
// `count` uniforms.
void positions_of_uniforms(double group_size, const double* u, int64_t count, int32_t* out);

// The positions of the next `draws` uniforms of the stream, drawn for a
// group of group_size rows, into out: the same as draw_positions from the
// stream, through a small work block instead of a column of uniforms.
void take_positions(double group_size, int64_t draws, int32_t* out);
// The same from a copy of the stream, which it moves on (uniform_values_from).
void take_positions_from(RandomState& r, double group_size, int64_t draws, int32_t* out);

// oob := the positions 1 .. count that no entry of `drawn` picked, ascending;
// `left_out` is the work mask.
void out_of_bag_positions(const DynArrayI32* drawn, int64_t count, DynArrayBool* left_out,
                          DynArrayI32* oob);

}  // namespace velmora::runtime
