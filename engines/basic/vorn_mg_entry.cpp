// The one exported function of engine_basic: a whole "Basic VORN" or
// "Nonlinear VORN" analysis inside one synchronous call.
#include <cstdio>
#include <string>
#include <utility>

#include <velmora/api/vorn_mg.h>
#include <velmora/runtime/arrays/block_pool.h>
#include <velmora/runtime/run/input_checks.h>
#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/run/progress.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/run/stop_request.h>

#include "mg_driver.h"
#include "mg_output_copy.h"
#include "mg_progress.h"
#include "mg_records.h"
#include "mg_report.h"
#include "mg_summaries.h"
#include "mg_unpack.h"

namespace velmora::basic {
namespace {

// What the loop's hooks need besides the run itself.
struct EntryContext {
  MgCheckpoint checkpoint;
  runtime::Progress progress;
};

// The context is the EntryContext whose address vorn_mg puts in MgLoopHooks, so the cast holds
// only for hooks built there.
void on_checkpoint(void* context, const char* mark) {
  mg_checkpoint_mark(&static_cast<EntryContext*>(context)->checkpoint, mark);
}

// Observed sample done: its time, its progress line and the result report.
void on_observed(void* context, const MgInputs& in, MgRunState& run, MgRecords& rec) {
  // The path is taken from the run here, since ctx.progress has only its mode set when mg_run
  // starts.
  runtime::Progress& p = static_cast<EntryContext*>(context)->progress;
  p.path = run.progress_path;
  runtime::progress_observed(&p);
  // Progress is reported in every mode, but the result report is written only for a mode above 0;
  // the negated test also turns a NaN mode away.
  if (!(p.mode > 0)) return;
  // The report only borrows from the run, the inputs and the ini record, so it must not outlive
  // this call.
  const MgReportInput report{run.group_codes, run.group_code_count, run.P, run.J,
                             &in.indicator_names, &in.component_names, rec.ini};
  mg_write_results(run.result_base_path, p.mode, report);
}

void on_sample(void* context, MgRunState& run) {
  runtime::progress_sample(&static_cast<EntryContext*>(context)->progress, run.b, run.est);
}

}  // namespace
}  // namespace velmora::basic

// Allocates the records, unpacks and checks the inputs, runs the samples, summarizes them and
// copies the records into the caller's buffers. The return value is 0 on every path, so a caller
// learns about failure from ini0 and not from the result.
extern "C" int32_t vorn_mg(
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* Loadtype, const int32_t* Loadtype_size,
    const double* Vartype, const int32_t* Vartype_size, const double* loc_scale,
    const int32_t* loc_scale_size, double nbt, double itmax, double ceps, double moption,
    double missing_value, double ini_flag, double progress_mode, const char* dirp,
    const int32_t* dirp_size, const char* nmdl, const int32_t* nmdl_size, char* nz,
    const int32_t* nz_size, char* nr, const int32_t* nr_size, const double* boot_samples,
    const int32_t* boot_samples_size, const double* boot_samples_raw,
    const int32_t* boot_samples_raw_size, const double* oob_samples,
    const int32_t* oob_samples_size, const double* oob_count, const int32_t* oob_count_size,
    const double* oob_group_counts, const int32_t* oob_group_counts_size, int32_t* ini0,
    double* ini1, double* ini2, double* ini3, double* ini4, double* ini5, double* ini6,
    double* ini7, double* ini8, double* ini9, double* ini10, double* ini11, double* ini12,
    double* ini13, double* ini14, double* ini15, double* ini16, double* ini17, double* ini18,
    double* ini19, double* ini20, double* ini21, double* ini22, double* ini23, double* ini24,
    double* table0, double* table1, double* table2, double* table3, double* table4,
    double* table5, double* table6, double* table7, double* table8, double* table9,
    double* table10, double* table11, double* etc0, double* etc1, double* etc2, double* etc3,
    double* etc4, double* etc5, double* etc6, double* etc7, double* etc8, double* etc9,
    double* etc10, double* etc11, double* etc12, double* etc13, double* etc14, double* etc15, double* etc16) {
  // Every record of the call is freed before this scope ends.
  const velmora::runtime::CallMemoryScope call_memory;
  using namespace velmora::basic;
  MgOutputBuffers out;
  out.converged = ini0;
  // Convergence is the one int32_t output and travels apart from the double buffers. Slot 0 of ini
  // stays null so that index k still means output ini<k>.
  double* const ini[] = {nullptr, ini1,  ini2,  ini3,  ini4,  ini5,  ini6,  ini7,  ini8,
                         ini9,    ini10, ini11, ini12, ini13, ini14, ini15, ini16, ini17,
                         ini18,   ini19, ini20, ini21, ini22, ini23, ini24};
  double* const table[] = {table0, table1, table2, table3, table4,  table5,
                           table6, table7, table8, table9, table10, table11};
  double* const etc[] = {etc0, etc1, etc2,  etc3,  etc4,  etc5,  etc6,  etc7,
                         etc8, etc9, etc10, etc11, etc12, etc13, etc14, etc15, etc16};
  // The three local arrays hold 25, 12 and 17 pointers; the output counts must not exceed these,
  // or the loops read past their ends.
  for (int k = 0; k < VORN_MG_INI_OUTPUTS; ++k) out.ini[k] = ini[k];
  for (int k = 0; k < VORN_MG_TABLE_OUTPUTS; ++k) out.table[k] = table[k];
  for (int k = 0; k < VORN_MG_ETC_OUTPUTS; ++k) out.etc[k] = etc[k];
  EntryContext ctx;
  mg_checkpoint_open(&ctx.checkpoint);
  std::printf("Start\n");
  MgRecords rec;
  // The records exist before the inputs are checked, so both exits can release them the same way.
  mg_alloc_records(&rec);
  {
    // The inputs, the run state and the stop scope end with this block, before the outputs are
    // copied. Whatever the copy needs must be in rec by then.
    MgInputs in;
    velmora::runtime::unpack_inputs(
        Z, Z_size, G, G_size, W, W_size, C, C_size, B, B_size, Loadtype, Loadtype_size, Vartype,
        Vartype_size, loc_scale, loc_scale_size, nbt, itmax, ceps, moption, missing_value, ini_flag,
        progress_mode, dirp, dirp_size, nmdl, nmdl_size, nz, nz_size, nr, nr_size, boot_samples,
        boot_samples_size, boot_samples_raw, boot_samples_raw_size, oob_samples, oob_samples_size,
        oob_count, oob_count_size, oob_group_counts, oob_group_counts_size, &in);
    // Inputs that do not fit one another are no model: the call reports no
    // convergence and leaves every other output as the caller filled it.
    std::string why;
    // This return skips the closing steps at the end of the function, so it closes the checkpoint
    // and frees the records itself. The record arrays have not been created yet, so
    // mg_free_records must also accept records in that state.
    if (!velmora::runtime::input_shapes_fit(in, true, &why)) {
      velmora::runtime::print_input_refusal(why);
      *ini0 = 0;
      mg_checkpoint_close(&ctx.checkpoint);
      mg_free_records(&rec);
      return 0;
    }
    mg_create_record_arrays(&rec);
    // The stop scope is a named object so that it lasts through the run and the summaries; an
    // unnamed temporary would end on this statement.
    const velmora::runtime::RunStopScope stop(
        velmora::runtime::interrupt_path_beside(velmora::runtime::progress_path(in.dirp)));
    mg_checkpoint_mark(&ctx.checkpoint, "001\n");
    std::printf("FILENAME : %s, FUNCNAME : %s, LINE NO : %d\n", __FILE__, "vorn_mg", 584);

    ctx.progress.mode = in.progress_mode;
    MgRunState run;
    // Consecutive etc outputs from drawn_samples onward fill the first slots, and the sample_draws
    // output goes into the slot right after them. The run's array therefore needs
    // stored_sample_buffers + 1 entries, all set before mg_run starts.
    for (int k = 0; k < velmora::api::stored_sample_buffers; ++k)
      run.stored_sample_buffers[k] = out.etc[velmora::api::etc::drawn_samples + k];
    run.stored_sample_buffers[velmora::api::stored_sample_buffers] = out.etc[velmora::api::etc::sample_draws];
    // Three neighbouring ini outputs, starting at imputed_data, are handed to the run directly.
    for (int k = 0; k < 3; ++k) run.row_output_buffers[k] = out.ini[velmora::api::ini::imputed_data + k];
    // The initializer is positional: context, checkpoint, observed, sample. The hooks point at
    // ctx, which outlives the run.
    const MgLoopHooks hooks{&ctx, on_checkpoint, on_observed, on_sample};
    mg_run(in, rec, run, hooks);

    // The summaries read the run's series and, through a pointer, its sample_states. They must
    // come before the states are moved out and before the run ends.
    mg_bootstrap_summaries(run, &rec);
    // Setting the path again keeps the closing step independent of whether on_observed was called.
    ctx.progress.path = run.progress_path;
    velmora::runtime::close_sample_run(&ctx.progress, run.est, run.sample_states, run.itmax,
                                       run.result_base_path);
    // The states move into the record only after the summaries and close_sample_run have read
    // them; the run itself ends with this block.
    rec.ini->sample_states = std::move(run.sample_states);
    mg_checkpoint_mark(&ctx.checkpoint, "004\n");
  }

  // Without room for the results the record copy is skipped as a whole and ini0 is set to 0.
  if (velmora::runtime::results_have_room(Z_size)) mg_copy_outputs(rec, out);
  else *ini0 = 0;
  mg_checkpoint_mark(&ctx.checkpoint, "005\n");
  mg_checkpoint_close(&ctx.checkpoint);
  // The dimensions are read from the records, so they are printed before the records are freed.
  mg_print_dimensions(rec);
  mg_free_records(&rec);
  return 0;
}
