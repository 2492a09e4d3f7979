// The set-up values that every bootstrap pass reads and that engine_basic's
// run state shares, field for field, with the run states built on it.
#pragma once

#include <algorithm>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_records.h"

namespace velmora::basic {

// Options, sizes, groups and the table positions of the loadings, paths and
// correlations; each engine copies the fields of its own after this.
template <class Run>
void mg_copy_shared_pass_setup(const Run& run, Run& pass) {
  pass.moption = run.moption;
  pass.ceps = run.ceps;
  pass.itmax = run.itmax;
  pass.missing_value = run.missing_value;
  pass.store_samples = run.store_samples;
  pass.stored_arrays = run.stored_arrays;
  pass.draws_out = run.draws_out;
  pass.draws_given = run.draws_given;
  pass.given_draws = run.given_draws;
  pass.reuse_samples = run.reuse_samples;
  pass.est = run.est;
  pass.N = run.N;
  pass.J = run.J;
  pass.C = run.C;
  pass.d0 = run.d0;
  std::copy(run.group_sizes, run.group_sizes + api::kGroupSlots, pass.group_sizes);
  pass.group_size_count = run.group_size_count;
  runtime::copy_like(run.row_ranges.get(), pass.row_ranges.get());
  runtime::copy_like(run.pos_C.get(), pass.pos_C.get());
  runtime::copy_like(run.pos_B.get(), pass.pos_B.get());
  runtime::copy_like(run.pos_CORF.get(), pass.pos_CORF.get());
}

}  // namespace velmora::basic
