// Stored bootstrap samples: sample s is page s of a three-way array whose
// pages hold the most rows any sample has.
#pragma once

#include <cstdint>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// out := rows 1..n of page s (1-based) of the three-way array a, as an
// n x (columns of a) matrix.
void read_slice(const DynArrayF64* a, int64_t s, int64_t n, DynArrayF64* out);

// The matrix src into the first rows of page s of a; rows and columns
// beyond the page are dropped, the rest of the page is left as it is. A
// source of the page's extents that lies in the page is left where it is.
void write_slice(const DynArrayF64* src, int64_t s, DynArrayF64* a);

// The out-of-bag rows of stored sample b (1-based): its oob_count entry cut
// to a whole number in 0..N, so that a stored count never reaches past the
// rows of its page.
int64_t stored_oob_rows(const DynArrayF64* oob_count, int64_t b, int64_t N);

// Sample b of N rows read back from the stored arrays: est_data := its page
// of boot_samples; oob_rows := the first oob_count(b) rows of its page of
// oob_samples (stored_oob_rows of them, kept in *oob_n); data_scale := its
// page of boot_samples_raw when data_scale is given (null: not read).
void reuse_sample(const DynArrayF64* boot_samples, const DynArrayF64* oob_samples,
                  const DynArrayF64* oob_count, const DynArrayF64* boot_samples_raw, int64_t b,
                  int64_t N, DynArrayF64* est_data, DynArrayF64* oob_rows, double* oob_n,
                  DynArrayF64* data_scale = nullptr);

}  // namespace velmora::runtime
