// The one exported function of engine_multilevel: a whole "Multilevel VORN"
// analysis inside one synchronous call.
#include <string>
#include <utility>

#include <velmora/api/multilevel.h>
#include <velmora/runtime/arrays/block_pool.h>
#include <velmora/runtime/run/input_checks.h>
#include <velmora/runtime/run/progress.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/run/stop_request.h>

#include "ml_bootstrap.h"
#include "ml_inputs.h"
#include "ml_observed.h"
#include "ml_output_copy.h"
#include "ml_records.h"
#include "ml_report.h"
#include "ml_run_state.h"
#include "ml_setup_run.h"
#include "ml_summaries.h"

// Control runs through an inner block and a closing part. The block unpacks and checks the inputs,
// sets the model up, fits the observed sample, runs the bootstrap if that fit converged, and
// summarises into rec; the closing part copies rec to the caller's arrays. The return value is 0
// on both exits, so a caller must read *ini0 for the outcome.
extern "C" int32_t vorn_multilevel(
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* Loadtype,
    const int32_t* Loadtype_size, const double* loc_scale, const int32_t* loc_scale_size,
    double nbt, double itmax, double ceps, double moption, double missing_value,
    double ini_flag, double progress_mode, const char* dirp, const int32_t* dirp_size,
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
    double* ini27, double* ini28, double* ini29, double* ini30, double* table0, double* table1,
    double* table2, double* table3, double* table4, double* table5, double* table6,
    double* table7, double* table8, double* table9, double* table10, double* table11,
    double* table12, double* table13, double* table14, double* table15, double* etc0,
    double* etc1, double* etc2, double* etc3, double* etc4, double* etc5, double* etc6,
    double* etc7, double* etc8, double* etc9, double* etc10, double* etc11, double* etc12,
    double* etc13, double* etc14, double* etc15, double* etc16, double* etc17, double* etc18) {
  // Every record of the call is freed before this scope ends.
  const velmora::runtime::CallMemoryScope call_memory;
  using namespace velmora::multilevel;
  // Gathered this early because some of these buffers are handed to run before the set-up; the
  // full list is used again for the final copy.
  double* const etc[] = {etc0, etc1,  etc2,  etc3,  etc4,  etc5,  etc6,  etc7,  etc8,
                         etc9, etc10, etc11, etc12, etc13, etc14, etc15, etc16, etc17, etc18};
  // Declared after call_memory, so it is destroyed before that scope closes, and outside the inner
  // block, because ml_copy_outputs reads it after the inputs and the run state are gone.
  MlRecords rec;
  bool rows_left = true;
  {
    MlInputs in;
    // No indicator types: the Vartype record stays empty.
    velmora::runtime::unpack_inputs(
        Z, Z_size, G, G_size, W, W_size, C, C_size, B, B_size, Loadtype, Loadtype_size, nullptr,
        nullptr, loc_scale, loc_scale_size, nbt, itmax, ceps, moption, missing_value, ini_flag,
        progress_mode, dirp, dirp_size, nmdl, nmdl_size, nz, nz_size, nr, nr_size, boot_samples,
        boot_samples_size, boot_samples_raw, boot_samples_raw_size, oob_samples, oob_samples_size,
        oob_count, oob_count_size, oob_group_counts, oob_group_counts_size, &in);
    // Inputs that do not fit one another are no model: the call reports no
    // convergence and leaves every other output as the caller filled it.
    std::string why;
    if (!velmora::runtime::input_shapes_fit(in, false, &why)) {
      velmora::runtime::print_input_refusal(why);
      *ini0 = 0;
      return 0;
    }
    // Held until the inner block ends, so it spans set-up, observed fit, bootstrap and summaries,
    // but not the final copy.
    const velmora::runtime::RunStopScope stop(
        velmora::runtime::interrupt_path_beside(velmora::runtime::progress_path(in.dirp)));
    MlRunState run;
    for (int k = 0; k < velmora::api::stored_sample_buffers; ++k)
      run.stored_sample_buffers[k] = etc[velmora::api::etc::drawn_samples + k];
    // The loop fills slots 0 to stored_sample_buffers - 1; this one comes after them, so the array
    // in run needs one element more than the constant.
    run.stored_sample_buffers[velmora::api::stored_sample_buffers] = etc[velmora::api::vorn_multilevel_etc::sample_draws];
    // These are the caller's own arrays, put in place before ml_setup_run so that the set-up and
    // the later steps find them in run.
    run.row_output_buffers[0] = ini15;
    run.row_output_buffers[1] = ini16;
    run.row_output_buffers[2] = ini17;
    const std::string progress_file = velmora::runtime::progress_path(in.dirp);
    velmora::runtime::progress_preparing(in.progress_mode, progress_file);
    ml_setup_run(in, rec, run);
    velmora::runtime::progress_estimating(in.progress_mode, progress_file);
    velmora::runtime::Progress progress;
    // Read from run, so this has to follow ml_setup_run; the two progress calls above use in and a
    // locally built path instead.
    progress.mode = run.progress_mode;
    progress.path = run.progress_path;
    if (!run.refused()) {
      MlSampleFit fit;
      MlSampleStats stats;
      const bool converged = ml_run_observed(run, rec, fit, stats);
      velmora::runtime::progress_observed(&progress);
      if (run.progress_mode > 0) {
        // Holds pointers into in and rec.ini, so it must be used while both are alive. It is
        // written before the bootstrap starts and so reports the observed fit alone.
        const MlReportInput report{run.group_codes, run.group_code_count, run.P, run.J,
                                   &in.indicator_names, &in.component_names, &rec.ini};
        ml_write_results(run.result_base_path, run.progress_mode, report);
      }
      // The bootstrap samples run only after a converged observed sample.
      if (converged) ml_run_bootstrap(in, run, rec, &progress);
      ml_bootstrap_summaries(run, rec);
    }
    // Outside the branch, so a refused run closes its progress too. It reads run.sample_states and
    // must therefore come before the move that follows.
    velmora::runtime::close_sample_run(&progress, run.est, run.sample_states, run.itmax,
                                       run.result_base_path);
    rec.ini.sample_states = std::move(run.sample_states);
    // run ends with this block, so the flag is carried out in a local.
    rows_left = !run.no_rows;
  }

  MlOutputBuffers out;
  out.converged = ini0;
  // Slot 0 is null because ini0 is an int32_t pointer and travels as out.converged; the padding
  // keeps index and parameter number equal, so ini[15] is ini15.
  double* const ini[] = {nullptr, ini1,  ini2,  ini3,  ini4,  ini5,  ini6,  ini7,
                         ini8,    ini9,  ini10, ini11, ini12, ini13, ini14, ini15,
                         ini16,   ini17, ini18, ini19, ini20, ini21, ini22, ini23,
                         ini24,   ini25, ini26, ini27, ini28, ini29, ini30};
  double* const table[] = {table0, table1, table2,  table3,  table4,  table5,  table6,  table7,
                           table8, table9, table10, table11, table12, table13, table14, table15};
  // The three output counts must not exceed the lengths of the lists: 31, 16 and 19.
  for (int k = 0; k < VORN_MULTILEVEL_INI_OUTPUTS; ++k) out.ini[k] = ini[k];
  for (int k = 0; k < VORN_MULTILEVEL_TABLE_OUTPUTS; ++k) out.table[k] = table[k];
  for (int k = 0; k < VORN_MULTILEVEL_ETC_OUTPUTS; ++k) out.etc[k] = etc[k];
  // Works on the filled pointer lists, so it belongs after the loops and before ml_copy_outputs,
  // which takes out.
  if (!rows_left) ml_skip_group_wise_outputs(&out);
  ml_print_sizes(rec);
  ml_copy_outputs(rec, out);
  return 0;
}
