#include "ml_records.h"

#include "ml_arrays.h"

namespace velmora::multilevel {

namespace {

void copy_values(const double* from, int n, double* to) {
  for (int k = 0; k < n; ++k) to[k] = from[k];
}

// rows(src) x width, the first rows x width values of src in column-major order.
void copy_table(const DynArrayF64* src, int32_t width, DynArrayF64* dst) {
  const int64_t m = runtime::rows(src);
  runtime::resize_2d(dst, m, width);
  const int64_t n = m * width;
  for (int64_t k = 0; k < n && k < runtime::element_count(src); ++k) dst->data[k] = src->data[k];
}

}  // namespace

void ml_init_table_record(const double* fit, const double* fit_s, const double* fit_m,
                          const double* afit, const double* ope, const DynArrayF64* htmt,
                          const DynArrayF64* w, const DynArrayF64* c, const DynArrayF64* b,
                          const DynArrayF64* corf, const DynArrayF64* mls,
                          const DynArrayF64* group_paths, const DynArrayF64* mvls,
                          const DynArrayF64* group_paths_var, MlTableRecord* table) {
  copy_values(fit, 4, table->FIT);
  copy_values(fit_s, 4, table->FITs);
  copy_values(fit_m, 4, table->FITm);
  copy_values(afit, 4, table->AFIT);
  copy_values(ope, 3, table->OPE);
  copy_array(htmt, table->HTMT);
  copy_table(w, 7, table->W);
  copy_table(c, 7, table->C);
  copy_table(b, 7, table->B);
  copy_table(corf, 7, table->CORF);
  copy_table(mls, 7, table->mls);
  copy_table(group_paths, 7, table->group_paths);
  copy_table(mvls, 7, table->mvls);
  copy_table(group_paths_var, 7, table->group_paths_var);
}

}  // namespace velmora::multilevel
