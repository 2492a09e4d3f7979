// The one exported function of engine_regularized: a whole "Regularized
// VORN" analysis inside one synchronous call.
#include <algorithm>
#include <cstdio>
#include <string>

#include <velmora/api/regularized.h>
#include <velmora/runtime/arrays/block_pool.h>
#include <velmora/runtime/run/input_checks.h>
#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/run/progress.h>

#include "mg_entry_run.h"
#include "mg_output_copy.h"
#include "mg_progress.h"
#include "mg_report.h"
#include "reg_driver.h"
#include "reg_inputs.h"
#include "reg_records.h"
#include "reg_report.h"

namespace velmora::regularized {
namespace {

// engine_basic's check without indicator types (every indicator of this
// engine is continuous), and penalties of at least 0.
bool inputs_fit(const RegInputs& in, std::string* why) {
  return runtime::input_shapes_fit(in, false, why) && runtime::penalty_grid_fits(in.lambda_W_grid, why) &&
         runtime::penalty_grid_fits(in.lambda_C_grid, why) && runtime::penalty_grid_fits(in.lambda_B_grid, why);
}

// Observed sample done: its progress line and the result report.
void on_observed(void* context, const RegInputs& in, RegRunState& run, RegRecords& rec) {
  runtime::progress_observed_then_report(context, run, [&](double mode) {
    reg_write_results(run.result_base_path, mode, run, in, rec.ini);
  });
}

// The shared IniOutputs and the VIF arrays are engine_basic's, the VIF
// arrays moved behind the cross-validation results.
// The cross-validation tables go out in the rows the grids the caller sent
// give (`sent`: their lengths): an empty grid stands for {0} inside the
// engine, but its caller's buffers have no row for it.
void copy_outputs(RegRecords& rec, int32_t* converged, double* const* ini, double* const* table,
                  double* const* etc, const int64_t (&sent)[3]) {
  namespace out = api::vorn_reg_ini;
  basic::mg_copy_outputs_vif_at(rec.view(), converged, ini, out::vif_measurement, table, etc);
  const RegIniRecord& s = rec.ini;
  runtime::copy_values_to_buffer(s.cv_choice, 5, ini[out::cv_choice]);
  runtime::copy_rows_to_buffer(s.cv_table, sent[0] * sent[1] * sent[2], ini[out::cv_errors]);
  runtime::copy_rows_to_buffer(s.cv_average_w, sent[0], ini[out::cv_average_weight]);
  runtime::copy_rows_to_buffer(s.cv_average_c, sent[1], ini[out::cv_average_loading]);
  runtime::copy_rows_to_buffer(s.cv_average_b, sent[2], ini[out::cv_average_path]);
}

int64_t sent_length(const int32_t* size) {
  return size == nullptr ? 0 : int64_t(std::max(size[0], 0)) * int64_t(std::max(size[1], 0));
}

}  // namespace
}  // namespace velmora::regularized

extern "C" int32_t vorn_reg(
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* Loadtype, const int32_t* Loadtype_size,
    const double* loc_scale, const int32_t* loc_scale_size, double nbt, double itmax, double ceps,
    double moption, double missing_value, double lnorm, double ini_flag, double progress_mode,
    double nfold, const double* lambda_W_grid, const int32_t* lambda_W_grid_size,
    const double* lambda_C_grid, const int32_t* lambda_C_grid_size, const double* lambda_B_grid,
    const int32_t* lambda_B_grid_size, const char* dirp, const int32_t* dirp_size,
    const char* nmdl, const int32_t* nmdl_size, char* nz, const int32_t* nz_size, char* nr,
    const int32_t* nr_size, const double* boot_samples, const int32_t* boot_samples_size,
    const double* boot_samples_raw, const int32_t* boot_samples_raw_size,
    const double* oob_samples, const int32_t* oob_samples_size, const double* oob_count,
    const int32_t* oob_count_size, const double* oob_group_counts,
    const int32_t* oob_group_counts_size, int32_t* ini0, double* ini1, double* ini2,
    double* ini3, double* ini4, double* ini5, double* ini6, double* ini7, double* ini8,
    double* ini9, double* ini10, double* ini11, double* ini12, double* ini13, double* ini14,
    double* ini15, double* ini16, double* ini17, double* ini18, double* ini19, double* ini20,
    double* ini21, double* ini22, double* ini23, double* ini24, double* ini25, double* ini26,
    double* ini27, double* ini28, double* ini29, double* table0, double* table1,
    double* table2, double* table3, double* table4, double* table5, double* table6,
    double* table7, double* table8, double* table9, double* table10, double* table11,
    double* etc0, double* etc1, double* etc2, double* etc3, double* etc4, double* etc5,
    double* etc6, double* etc7, double* etc8, double* etc9, double* etc10, double* etc11,
    double* etc12, double* etc13, double* etc14, double* etc15, double* etc16) {
  // Every record of the call is freed before this scope ends.
  const velmora::runtime::CallMemoryScope call_memory;
  using namespace velmora::regularized;
  double* const ini[] = {nullptr, ini1,  ini2,  ini3,  ini4,  ini5,  ini6,  ini7,  ini8,  ini9,
                         ini10,   ini11, ini12, ini13, ini14, ini15, ini16, ini17, ini18, ini19,
                         ini20,   ini21, ini22, ini23, ini24, ini25, ini26, ini27, ini28, ini29};
  double* const table[] = {table0, table1, table2, table3, table4,  table5,
                           table6, table7, table8, table9, table10, table11};
  double* const etc[] = {etc0, etc1, etc2,  etc3,  etc4,  etc5,  etc6,  etc7,
                         etc8, etc9, etc10, etc11, etc12, etc13, etc14, etc15, etc16};
  std::printf("Start\n");
  RegRecords rec;
  {
    RegInputs in;
    reg_unpack_inputs(Z, Z_size, G, G_size, W, W_size, C, C_size, B, B_size, Loadtype,
                      Loadtype_size, loc_scale, loc_scale_size, nbt, itmax, ceps, moption,
                      missing_value, lnorm, ini_flag, progress_mode, nfold, lambda_W_grid,
                      lambda_W_grid_size, lambda_C_grid, lambda_C_grid_size, lambda_B_grid,
                      lambda_B_grid_size, dirp, dirp_size, nmdl, nmdl_size, nz, nz_size, nr,
                      nr_size, boot_samples, boot_samples_size, boot_samples_raw,
                      boot_samples_raw_size, oob_samples, oob_samples_size, oob_count,
                      oob_count_size, oob_group_counts, oob_group_counts_size, &in);
    std::string why;
    if (!inputs_fit(in, &why)) {
      velmora::runtime::print_input_refusal(why);
      *ini0 = 0;
      return 0;
    }
    velmora::basic::mg_run_with_progress<RegRunState, RegLoopHooks>(in, rec, ini, etc, reg_run, on_observed);
  }
  const int64_t sent[3] = {sent_length(lambda_W_grid_size), sent_length(lambda_C_grid_size),
                           sent_length(lambda_B_grid_size)};
  if (velmora::runtime::results_have_room(Z_size)) copy_outputs(rec, ini0, ini, table, etc, sent);
  else *ini0 = 0;
  // engine_basic's dimension lines are a progress trace here, like the
  // cross-validation's time line: a quiet run prints neither.
  if (progress_mode > 0) velmora::basic::mg_print_dimensions(rec.view());
  return 0;
}
