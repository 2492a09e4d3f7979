/*
 * Fills the table record from results computed elsewhere: short fit vectors, the HTMT array and
 * the bootstrap tables, each copied into the record's own field.
 */
#include "ml_records.h"

#include <velmora/runtime/run/output_copy.h>

#include "ml_arrays.h"

namespace velmora::multilevel {

using runtime::copy_table_columns;
using runtime::copy_values_to_buffer;

// The array arguments share one type, so two swapped at a call would still compile; their order
// must match this signature.
void ml_init_table_record(const double* fit, const double* fit_s, const double* fit_m,
                          const double* afit, const double* ope, const DynArrayF64* htmt,
                          const DynArrayF64* w, const DynArrayF64* c, const DynArrayF64* b,
                          const DynArrayF64* corf, const DynArrayF64* mls,
                          const DynArrayF64* group_paths, const DynArrayF64* mvls,
                          const DynArrayF64* group_paths_var, MlTableRecord* table) {
  // The lengths are fixed here, so each fit source must supply four values, while ope supplies
  // three.
  copy_values_to_buffer(fit, 4, table->FIT);
  copy_values_to_buffer(fit_s, 4, table->FITs);
  copy_values_to_buffer(fit_m, 4, table->FITm);
  copy_values_to_buffer(afit, 4, table->AFIT);
  copy_values_to_buffer(ope, 3, table->OPE);
  copy_array(htmt, table->HTMT);
  // HTMT above is copied as it stands, whereas these eight tables go through a copy told to take
  // seven columns.
  copy_table_columns(w, 7, table->W);
  copy_table_columns(c, 7, table->C);
  copy_table_columns(b, 7, table->B);
  copy_table_columns(corf, 7, table->CORF);
  copy_table_columns(mls, 7, table->mls);
  copy_table_columns(group_paths, 7, table->group_paths);
  copy_table_columns(mvls, 7, table->mvls);
  copy_table_columns(group_paths_var, 7, table->group_paths_var);
}

}  // namespace velmora::multilevel
