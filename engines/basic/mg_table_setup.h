// Gives the run's bootstrap summary record its starting contents and the
// final shapes of its tables before the sample loop.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_records.h"

namespace velmora::basic {

using runtime::DynArrayF64;

// Copies the six fit rows of 4 values into FIT, FITs, FITm, AFIT, GFI and
// SRMR, the 3 out-of-bag values into OPE (OPE_size {1, 3}), htmt into HTMT
// with its own sizes, and w, c, b, corf into W, C, B, CORF as rows x 7.
// The record's table records are resized and filled, never replaced.
void mg_init_table_record(const double* fit, const double* fit_s, const double* fit_m,
                          const double* afit, const double* gfi, const double* srmr,
                          const double* ope, const DynArrayF64* htmt, const DynArrayF64* w,
                          const DynArrayF64* c, const DynArrayF64* b, const DynArrayF64* corf,
                          MgTableRecord* table);

}  // namespace velmora::basic
