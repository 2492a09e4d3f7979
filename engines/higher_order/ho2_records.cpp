/*
 * Manages the result records from allocation to release: engine_basic's functions handle the
 * nested records, and the three second-order arrays are treated beside them.
 */
#include "ho2_records.h"

#include <velmora/runtime/run/output_copy.h>

#include "mg_table_setup.h"

namespace velmora::higher_order {

void ho2_alloc_records(Ho2Records* r) { basic::mg_alloc_records(&r->mg); }

void ho2_create_record_arrays(Ho2Records* r) {
  basic::mg_create_record_arrays(&r->mg);
  // A field that already has an array keeps it, so a repeated call does not leak or empty these
  // three.
  for (DynArrayF64** a : {&r->W2, &r->W2_table, &r->MatW2})
    if (*a == nullptr) runtime::create_array_f64(a, 2);
}

void ho2_free_records(Ho2Records* r) {
  basic::mg_free_records(&r->mg);
  for (DynArrayF64** a : {&r->W2, &r->W2_table, &r->MatW2}) runtime::free_array(a);
}

// w2 is left out of the engine_basic call, which has no place for it, and its 7 columns go to
// W2_table separately.
void ho2_init_table_record(const double* fit, const double* fit_s, const double* fit_m,
                           const double* afit, const double* gfi, const double* srmr,
                           const double* ope, const DynArrayF64* htmt, const DynArrayF64* w1,
                           const DynArrayF64* w2, const DynArrayF64* c, const DynArrayF64* b,
                           const DynArrayF64* corf, Ho2Records* records) {
  basic::mg_init_table_record(fit, fit_s, fit_m, afit, gfi, srmr, ope, htmt, w1, c, b, corf,
                              records->mg.table);
  runtime::copy_table_columns(w2, 7, records->W2_table);
}

}  // namespace velmora::higher_order
