// engine_regularized estimates on plain per-group z-scores, so its draw is
// engine_basic's with the z-scores as the sample and the unit-length rows as
// the stored and out-of-bag samples.
#include "reg_sample_stages.h"

#include <velmora/runtime/stats/reductions.h>

#include "mg_bootstrap_draw.h"
#include "mg_table_setup.h"

namespace velmora::regularized {

// The view addresses ini as engine_basic's record, so this creates the inherited arrays, while the
// cross-validation arrays that RegIniRecord adds are managed by their own holders.
RegRecords::RegRecords() {
  basic::MgRecords v = view();
  basic::mg_create_record_arrays(&v);
}

// The arrays are released while the three members still exist, since members are destroyed after
// this body. Copying is deleted so that two records cannot release the same arrays.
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

void reg_draw_bootstrap_sample(const DynArrayF64* Z, const double* row_ranges,
                               const int32_t* row_ranges_size, double J, const double* group_sizes,
                               double C, double N, DynArrayF64* boot_samples_z,
                               DynArrayF64* boot_samples_raw, DynArrayF64* oob_samples_z,
                               double* oob_count, double* oob_group_counts, int32_t* group_count,
                               DynArrayF64* boot_samples, DynArrayF64* oob_samples,
                               basic::MgDrawScratch* scratch) {
  // The argument order differs from this function's own: engine_basic's main sample slots take the
  // unit-length arrays, and the z-scores go last, before the scratch. All are of the same type, so
  // a swap would compile unnoticed and the fit would run on rows scaled by 1 / sqrt(N_g): in a
  // group of 25 rows, a z-score of 2 would arrive as 0.4.
  basic::mg_draw_bootstrap_sample(Z, row_ranges, row_ranges_size, J, group_sizes, C, N, boot_samples,
                                  boot_samples_raw, oob_samples, oob_count, oob_group_counts,
                                  group_count, boot_samples_z, oob_samples_z, scratch);
}

}  // namespace velmora::regularized
