// The stages of the regularized run driver that engine_interaction links
// too: the imputed cells on the data scale, the sample variance of columns,
// and the set-up of the bootstrap summary record.
// Samples are per-group z-scores with the population deviation, in the
// group block layout (group g in columns (g-1)J+1..gJ).
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_sample_scratch.h"
#include "reg_records.h"

namespace velmora::regularized {

using runtime::DynArrayF64;

// The six fit rows (FIT, FITs, FITm, AFIT, GFI, SRMR; 4 values each), the 3
// out-of-bag values, the HTMT table with its own columns and the W, C, B and
// CORF tables as rows x 7.
void reg_init_table_record(const double* fit, const double* fit_s, const double* fit_m,
                           const double* afit, const double* gfi, const double* srmr,
                           const double* ope, const DynArrayF64* htmt, const DynArrayF64* w,
                           const DynArrayF64* c, const DynArrayF64* b, const DynArrayF64* corf,
                           RegTableRecord* table);

// out[0..2] = x, y, z.
void reg_pack3(double x, double y, double z, double* out);

// out 1 x k: the variance of every column of X (m x k) with divisor m - 1,
// mean first, then the squared deviations; no rows give NaN, one row 0
// (NaN when not finite).
void reg_column_var_sample(const DynArrayF64* X, DynArrayF64* out);

}  // namespace velmora::regularized
