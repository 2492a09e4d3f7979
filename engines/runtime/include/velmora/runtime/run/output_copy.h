// The copy of an engine's result records into the caller's buffers: every
// field over its own element count, never over the buffer's, and every NaN
// the one NaN of the engine state (0xFFF8000000000000), so the bits the
// caller gets never depend on the vector width that computed them.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// out[0 .. n-1] := the record's elements in storage order; nothing for a
// null record or buffer.
void copy_to_buffer(const DynArrayF64* a, double* out);
// The caller's buffer holds `rows` rows of the record's columns: out gets
// the first min(rows, rows of a) rows of every column at that row stride, so
// a record longer than the shape the caller derived from its inputs never
// writes past the buffer.
void copy_rows_to_buffer(const DynArrayF64* a, int64_t rows, double* out);
// out[0 .. n-1] := v[0 .. n-1]; nothing for a null buffer.
void copy_values_to_buffer(const double* v, int n, double* out);

// Whether a call's results go to the caller's buffers: not when its data
// have no rows. A caller counts no group in a group column of no rows and
// gives every group-wise output no room, where an engine's records of such a
// call hold one group; with nothing estimated, every output but the
// converged flag stays as the caller filled it.
inline bool results_have_room(const int32_t* Z_size) { return Z_size != nullptr && Z_size[0] > 0; }

// Lets record `a` live in the caller's buffer of `count` elements: its
// resizes up to that count write there, and the output copy finds nothing
// left to copy. The buffer stays the caller's.
void adopt_buffer(DynArrayF64* a, double* buffer, int64_t count);

// Gives record `a` m x n extents with every cell zero, without a pass over
// the cells when it lives in the caller's buffer (adopt_buffer) and fits
// there: that buffer comes zero-filled, and the set-up that shapes it is
// the first to touch it. Otherwise as resize_zeroed.
void shape_adopted_zeros(DynArrayF64* a, int64_t m, int64_t n);

// Gives a stored-sample cube its m x n x p extents with every cell zero, but
// without a pass over the cells where they are zeros already: a caller's
// buffer (adopted) comes zero-filled, and a block the record grows from
// nothing comes from calloc. A store-mode cube is hundreds of megabytes, and
// each drawn sample writes its own slice on the worker that draws it; a
// serial fill here would be the one step of the run no core could share.
void shape_stored_samples(DynArrayF64* a, int64_t m, int64_t n, int64_t p);

// to := the rows of from with its first (up to) `width` columns; a narrower
// source leaves zeros in the remaining columns, a wider one is cut.
void copy_table_columns(const DynArrayF64* from, int64_t width, DynArrayF64* to);

}  // namespace velmora::runtime
