// The stages of the regularized run driver that engine_interaction links
// too: the bootstrap draw, the imputed cells on the data scale, the sample
// variance of columns, and the set-up of the bootstrap summary record.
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

// One stratified bootstrap sample of Z (N x J, group order): N_g uniforms of
// the engine's stream per group, group after group. Outputs:
//   boot_samples_z    N x J*C, z-scores of the drawn rows (the sample fitted)
//   boot_samples_raw  N x J*C, the drawn rows on the data scale (may be null)
//   oob_samples_z     n x J*C, the out-of-bag rows as z-scores over their
//                     group's out-of-bag rows, group after group (may be null)
//   oob_count, oob_group_counts (C values), group_count
//   boot_samples      boot_samples_z / sqrt(N_g) (may be null)
//   oob_samples       oob_samples_z / sqrt(n_g) (may be null)
// `scratch` keeps the draw's working arrays from sample to sample and may
// hold uniforms taken ahead (mg_take_draw_uniforms).
void reg_draw_bootstrap_sample(const DynArrayF64* Z, const double* row_ranges,
                               const int32_t* row_ranges_size, double J, const double* group_sizes,
                               double C, double N, DynArrayF64* boot_samples_z,
                               DynArrayF64* boot_samples_raw, DynArrayF64* oob_samples_z,
                               double* oob_count, double* oob_group_counts, int32_t* group_count,
                               DynArrayF64* boot_samples, DynArrayF64* oob_samples,
                               basic::MgDrawScratch* scratch = nullptr);

}  // namespace velmora::regularized
