/*
 * Settles the three penalty values before the observed sample is fitted. A grid of a single point
 * is taken as it is; a larger one goes through cross-validation on copies of the start values.
 * Either way the choice is first written to ini.cv_choice and then copied into run, where the fits
 * find it.
 */
#include "reg_penalties.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/run/stop_request.h>

#include "reg_cross_validate.h"

namespace velmora::regularized {

using namespace velmora::runtime;

namespace {

// Resizes dst to the shape of src and copies cell by cell, so later writes to dst leave src
// untouched.
void copy_into(const DynArrayF64* src, DynArrayF64* dst) {
  resize_2d(dst, rows(src), cols(src));
  for (int64_t k = 0; k < element_count(src); ++k) dst->data[k] = src->data[k];
}

void fill_nan(DynArrayF64* a, int64_t m, int64_t n) {
  resize_2d(a, m, n);
  for (int64_t k = 0; k < element_count(a); ++k) a->data[k] = nan_value();
}

// Reads the first cell of each grid, so no grid may be empty. The error slots are NaN because
// nothing was cross-validated.
void single_value_choice(const RegInputs& in, RegIniRecord& ini) {
  const double nan = nan_value();
  const double w = in.lambda_W_grid->data[0], c = in.lambda_C_grid->data[0], b = in.lambda_B_grid->data[0];
  const double choice[5] = {w, c, b, nan, nan};
  for (int k = 0; k < 5; ++k) ini.cv_choice[k] = choice[k];
  resize_2d(ini.cv_table.get(), 1, 4);
  const double row[4] = {w, c, b, nan};
  for (int k = 0; k < 4; ++k) ini.cv_table->data[k] = row[k];
  for (DynArrayF64* a : {ini.cv_average_w.get(), ini.cv_average_c.get(), ini.cv_average_b.get()})
    fill_nan(a, 1, 2);
}

}  // namespace

void reg_print_elapsed() {
  std::printf("Elapsed time is %f seconds\n", timer_elapsed());
  std::fflush(stdout);
}

void reg_select_penalties(const RegInputs& in, RegRunState& run, RegIniRecord& ini) {
  // All three grids must have one column; sizes 1, 1 and 5 already lead to the cross-validation.
  const bool one_point = cols(in.lambda_W_grid.get()) == 1 && cols(in.lambda_C_grid.get()) == 1 &&
                         cols(in.lambda_B_grid.get()) == 1;
  if (one_point) {
    single_value_choice(in, ini);
  } else {
    // The cross-validation works on copies, so the fit still starts from
    // the set-up's start values.
    ArrayHolder<double> W, A, V;
    // The grid's own progress text, on the clock started after the set-up.
    runtime::Progress grid;
    grid.mode = in.progress_mode;
    grid.path = run.progress_path;
    // These three are handed over as writable start values.
    copy_into(run.start_W, W);
    copy_into(run.start_A, A);
    copy_into(run.ext_start_W, V);
    reg_cross_validate(run.est_data, run.block_W_pattern, run.stacked_A_pattern, W, A, V, run.layout,
                       run.parameter_matrix, run.J, run.P, run.C, run.N, run.lnorm, in.lambda_W_grid,
                       in.lambda_C_grid, in.lambda_B_grid, run.nfold, run.group_sizes, ini.cv_choice,
                       ini.cv_table, ini.cv_average_w, ini.cv_average_c, ini.cv_average_b,
                       interrupt_path_beside(run.progress_path), &grid);
    // Without progress the clock was never started.
    if (in.progress_mode > 0) reg_print_elapsed();
    // This test belongs inside the cross-validation branch: a single-value choice also has NaN in
    // slot 3, and its given penalties would be replaced by zeros.
    if (std::isnan(ini.cv_choice[3])) {
      // Every grid point failed: no penalty.
      const double nan = nan_value();
      const double fallback[5] = {0, 0, 0, nan, nan};
      for (int k = 0; k < 5; ++k) ini.cv_choice[k] = fallback[k];
    }
  }

  // Both branches meet here, after any fallback, so run and the record agree on the penalties.
  run.lambda_W = ini.cv_choice[0];
  run.lambda_C = ini.cv_choice[1];
  run.lambda_B = ini.cv_choice[2];
}

}  // namespace velmora::regularized
