#include "reg_sample_stages.h"

#include <velmora/runtime/stats/reductions.h>

#include "mg_table_setup.h"

namespace velmora::regularized {

RegRecords::RegRecords() {
  basic::MgRecords v = view();
  basic::mg_create_record_arrays(&v);
}

RegRecords::~RegRecords() {
  basic::MgRecords v = view();
  basic::mg_free_record_arrays(&v);
}

void reg_init_table_record(const double* fit, const double* fit_s, const double* fit_m,
                           const double* afit, const double* gfi, const double* srmr,
                           const double* ope, const DynArrayF64* htmt, const DynArrayF64* w,
                           const DynArrayF64* c, const DynArrayF64* b, const DynArrayF64* corf,
                           RegTableRecord* table) {
  basic::mg_init_table_record(fit, fit_s, fit_m, afit, gfi, srmr, ope, htmt, w, c, b, corf, table);
}

void reg_pack3(double x, double y, double z, double* out) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void reg_column_var_sample(const DynArrayF64* X, DynArrayF64* out) { runtime::column_var_sample(X, out); }

}  // namespace velmora::regularized
