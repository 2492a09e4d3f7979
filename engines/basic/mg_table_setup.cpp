/*
 * Fills the summary record in place before any sample is drawn: fixed rows are copied by length,
 * tables are resized to their source and then filled.
 */
#include "mg_table_setup.h"

#include <algorithm>
#include <cstdint>

#include <velmora/runtime/run/output_copy.h>

namespace velmora::basic {

using runtime::elem;
using runtime::element_count;

namespace {

inline constexpr int64_t kParameterTableColumns = 7;

void copy_row(const double* from, int n, double* to) { std::copy(from, from + n, to); }

void copy_parameter_table(const DynArrayF64* from, DynArrayF64* to) {
  runtime::copy_table_columns(from, kParameterTableColumns, to);
}

// The resize comes first because the copy runs over one linear 1-based index, which matches cell
// for cell only when both arrays have the same shape.
void copy_table(const DynArrayF64* from, DynArrayF64* to) {
  runtime::resize_2d(to, runtime::rows(from), runtime::cols(from));
  const int64_t n = element_count(from);
  for (int64_t k = 1; k <= n; ++k) elem(to, k) = elem(from, k);
}

}  // namespace

void mg_init_table_record(const double* fit, const double* fit_s, const double* fit_m,
                          const double* afit, const double* gfi, const double* srmr,
                          const double* ope, const DynArrayF64* htmt, const DynArrayF64* w,
                          const DynArrayF64* c, const DynArrayF64* b, const DynArrayF64* corf,
                          MgTableRecord* table) {
  copy_row(fit, 4, table->FIT);
  copy_row(fit_s, 4, table->FITs);
  copy_row(fit_m, 4, table->FITm);
  copy_row(afit, 4, table->AFIT);
  copy_row(gfi, 4, table->GFI);
  copy_row(srmr, 4, table->SRMR);
  copy_row(ope, 3, table->OPE);
  // The values start as one row of three; mg_bootstrap_summaries changes the size to {3, 1} when
  // it fills the means, so readers must go by OPE_size.
  table->OPE_size[0] = 1;
  table->OPE_size[1] = 3;
  copy_table(htmt, table->HTMT);
  copy_parameter_table(w, table->W);
  copy_parameter_table(c, table->C);
  copy_parameter_table(b, table->B);
  copy_parameter_table(corf, table->CORF);
}

}  // namespace velmora::basic
