// The one exported function of engine_higher_order: a whole "2nd-order
// Components" analysis inside one synchronous call.
#include <cstdio>
#include <string>
#include <utility>

#include <velmora/api/higher_order.h>
#include <velmora/runtime/arrays/block_pool.h>
#include <velmora/runtime/run/input_checks.h>
#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/run/progress.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/run/stop_request.h>
#include <velmora/runtime/bootstrap/sample_runner.h>

#include "effect_print.h"
#include "ho2_inputs.h"
#include "ho2_output_copy.h"
#include "ho2_records.h"
#include "ho2_report.h"
#include "ho2_run_state.h"
#include "ho2_sample_loop.h"
#include "ho2_setup_run.h"
#include "ho2_summaries.h"
#include "mg_sample_loop.h"

namespace velmora::higher_order {
namespace {

// Observed sample done: its time, its progress line and the result report,
// converged or not.
void report_observed(void* context, const Ho2Inputs& in, Ho2Run& run, Ho2Records& rec) {
  // The context is the Progress object that vorn_mg_ho2 puts into the hooks; the two must stay of
  // one type.
  runtime::Progress& p = *static_cast<runtime::Progress*>(context);
  // The path is known only once set-up has run, so it is filled in here, before the first progress
  // call that follows.
  p.path = run.progress_path;
  runtime::progress_observed(&p);
  // Written as a negated comparison so that a NaN mode also returns without a report.
  if (!(p.mode > 0)) return;
  // Filled by position, so the order must follow the fields of Ho2ReportInput. It only borrows
  // from in, run and rec, which outlive the call below.
  const Ho2ReportInput report{run.group_codes,      run.group_code_count, run.P1,
                              run.NP,               run.J,                &in.indicator_names,
                              &in.component_names,  rec.mg.ini,           rec.W2};
  ho2_write_results(run.result_base_path, p.mode, report);
}

void report_sample(void* context, Ho2Run& run) {
  runtime::progress_sample(static_cast<runtime::Progress*>(context), run.b, run.R);
}

}  // namespace
}  // namespace velmora::higher_order

// Defined against the header's type: another signature fails to compile.
extern "C" vorn_mg_ho2_t vorn_mg_ho2;

// Both ways out return 0; whether the analysis succeeded is told through ini0, not through the
// return value. Arrays arrive as a data pointer followed by its size pointer.
extern "C" int32_t vorn_mg_ho2(
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* W2, const int32_t* W2_size,
    const double* C, const int32_t* C_size, const double* B, const int32_t* B_size,
    const double* Loadtype, const int32_t* Loadtype_size, const double* L2,
    const int32_t* L2_size, const double* Vartype, const int32_t* Vartype_size,
    const double* loc_scale, const int32_t* loc_scale_size, const double* hi_loc_scale,
    const int32_t* hi_loc_scale_size, double nbt, double itmax, double ceps, double moption,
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
    double* table10, double* table11, double* table12, double* etc0, double* etc1, double* etc2,
    double* etc3, double* etc4, double* etc5, double* etc6, double* etc7, double* etc8,
    double* etc9, double* etc10, double* etc11, double* etc12, double* etc13, double* etc14,
    double* etc15, double* etc16, double* etc17) {
  // Every record of the call is freed before this scope ends.
  const velmora::runtime::CallMemoryScope call_memory;
  using namespace velmora::higher_order;
  Ho2OutputBuffers out;
  out.converged = ini0;
  // Place 0 is null because that element holds 32-bit integers and travels as out.converged.
  // Keeping the place makes the index equal to the element number, so ini[15] is ini15.
  double* const ini[] = {nullptr, ini1,  ini2,  ini3,  ini4,  ini5,  ini6,  ini7,  ini8,
                         ini9,    ini10, ini11, ini12, ini13, ini14, ini15, ini16, ini17,
                         ini18,   ini19, ini20, ini21, ini22, ini23, ini24};
  double* const table[] = {table0, table1, table2, table3,  table4,  table5, table6,
                           table7, table8, table9, table10, table11, table12};
  double* const etc[] = {etc0, etc1,  etc2,  etc3,  etc4,  etc5,  etc6,  etc7, etc8,
                         etc9, etc10, etc11, etc12, etc13, etc14, etc15, etc16, etc17};
  // Each local array needs at least as many entries as its constant says: 25, 13 and 18 are listed
  // above.
  for (int k = 0; k < VORN_HO2_INI_OUTPUTS; ++k) out.ini[k] = ini[k];
  for (int k = 0; k < VORN_HO2_TABLE_OUTPUTS; ++k) out.table[k] = table[k];
  for (int k = 0; k < VORN_HO2_ETC_OUTPUTS; ++k) out.etc[k] = etc[k];

  Ho2Records rec;
  // Records are made in two steps: the records here, their arrays only after the inputs have
  // passed the shape check. ho2_free_records therefore also has to cope with records whose arrays
  // were not created.
  ho2_alloc_records(&rec);
  {
    // The inputs, the stop scope and the run end with this block, before the outputs are copied.
    // Whatever the copy needs must be in rec by then.
    Ho2Inputs in;
    ho2_unpack_inputs(Z, Z_size, G, G_size, W, W_size, W2, W2_size, C, C_size, B, B_size,
                      Loadtype, Loadtype_size, L2, L2_size, Vartype, Vartype_size, loc_scale,
                      loc_scale_size, hi_loc_scale, hi_loc_scale_size, nbt, itmax, ceps, moption,
                      missing_value, ini_flag, progress_mode, dirp, dirp_size, nmdl, nmdl_size,
                      nz, nz_size, nr, nr_size, boot_samples, boot_samples_size, boot_samples_raw,
                      boot_samples_raw_size, oob_samples, oob_samples_size, oob_count,
                      oob_count_size, oob_group_counts, oob_group_counts_size, &in);
    // Inputs that do not fit one another are no model: the call reports no
    // convergence and leaves every other output as the caller filled it.
    std::string why;
    if (!ho2_input_shapes_fit(in, &why)) {
      velmora::runtime::print_input_refusal(why);
      *ini0 = 0;
      ho2_free_records(&rec);
      return 0;
    }
    ho2_create_record_arrays(&rec);
    // Derives the path from the inputs because run.progress_path is still empty at this point. The
    // object has to live as long as the loop, so it is declared ahead of the run.
    const velmora::runtime::RunStopScope stop(
        velmora::runtime::interrupt_path_beside(velmora::runtime::progress_path(in.dirp)));
    Ho2Run run;
    // The seven stored-sample buffers fill slots 0 to 6, and the draws take slot 7 after them.
    // This must precede set-up, where init_records passes these pointers and the row buffers on to
    // the records.
    for (int k = 0; k < velmora::api::stored_sample_buffers; ++k)
      run.stored_sample_buffers[k] = etc[velmora::api::vorn_ho2_etc::drawn_samples + k];
    run.stored_sample_buffers[velmora::api::stored_sample_buffers] = etc[velmora::api::vorn_ho2_etc::sample_draws];
    // Takes three neighbouring elements, 15 to 17: the imputed data and the two score matrices.
    for (int k = 0; k < 3; ++k) run.row_output_buffers[k] = ini[velmora::api::ini::imputed_data + k];
    velmora::runtime::Progress progress;
    const Ho2LoopHooks hooks{&progress, report_observed, report_sample};
    // The lambda reads flags, options and sizes that ho2_setup_run fills, so it depends on set-up
    // having finished.
    velmora::basic::mg_run_with_progress(in, rec, run, ho2_setup_run, [&] {
      // A refused run skips the loop and the summaries, but its records still go through the
      // output step below.
      if (run.too_many_groups || run.no_rows) return;
      // Must be set before the loop starts, since report_observed decides by it whether to write
      // the report.
      progress.mode = run.progress_mode;
      ho2_sample_loop(in, rec, run, hooks);
      // Summaries and the closing step both read run.sample_states, so they come before the move
      // that empties it.
      ho2_bootstrap_summaries(run, &rec);
      velmora::runtime::close_sample_run(&progress, run.R, run.sample_states, run.itmax,
                                         run.result_base_path);
      // Moved into the records because the run is destroyed before ho2_copy_outputs is called.
      rec.mg.ini->sample_states = std::move(run.sample_states);
    });
  }
  // Without room nothing is copied, and clearing the flag keeps the caller from taking its
  // untouched buffers for results.
  if (velmora::runtime::results_have_room(Z_size)) ho2_copy_outputs(rec, out);
  else *ini0 = 0;
  // Printed whether or not the outputs were copied. Both matrices belong to rec, so this has to
  // happen before it is freed.
  velmora::effects::print_labelled_matrix("VIFm", rec.mg.ini->VIFm);
  velmora::effects::print_labelled_matrix("VIFs", rec.mg.ini->VIFs);
  ho2_free_records(&rec);
  return 0;
}
