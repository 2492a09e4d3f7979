/*
 * Carries one call from the raw arguments to the filled output table. The inputs are opened, the
 * request parsed, the tables checked, the patterns numbered, the factors resolved, and the
 * products summarised and copied out. A step that fails a check prints its reason and ends the
 * call with the output buffer untouched. The request text and the patterns may already have been
 * changed by then.
 */
#include "effect_run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <velmora/runtime/run/engine_state.h>

#include "effect_factors.h"
#include "effect_print.h"
#include "effect_request.h"
#include "effect_routines.h"
#include "effect_summary.h"

namespace velmora::effects {

using namespace velmora::runtime;

namespace {

const char* entry_name(EffectForm form) {
  return form == EffectForm::kIndirect ? "id_effect" : "md_effect";
}

// A request or table that fails a check gives no result: `out` keeps the
// caller's content and the reason goes to the trace.
void refuse(EffectForm form, const std::string& reason) {
  std::printf("%s: no effect table, %s\n", entry_name(form), reason.c_str());
}

void trace_inputs(const EffectInputs& in) {
  print_labelled_matrix("W00", in.pattern[kWeights]);
  print_labelled_matrix("C00", in.pattern[kLoadings]);
  print_labelled_matrix("B00", in.pattern[kPaths]);
  print_labelled_matrix("MatW", in.boot[kWeights]);
  print_labelled_matrix("Matload", in.boot[kLoadings]);
  print_labelled_matrix("Matbeta", in.boot[kPaths]);
}

void trace_result(EffectForm form, const DynArrayF64* table, const DynArrayCellF64* paths) {
  if (form == EffectForm::kConditional) {
    md_print_result_table("Table id", table);
    std::printf("end");
    return;
  }
  print_labelled_matrix("Table_id", table);
  for (int64_t s = 0; s < element_count(paths); ++s) print_labelled_matrix("LIST", paths->data[s]);
}

// Everything after the inputs were wrapped.
void compute(const EffectArguments& a, EffectForm form, EffectInputs* in) {
  const bool indirect = form == EffectForm::kIndirect;
  const char* reason = nullptr;
  ArrayHolder<DynArrayF64*> paths(1);
  const bool parsed = indirect ? parse_id_request(a.request, in->paths, paths.get(), &reason)
                               : parse_md_request(a.request, in->paths, paths.get(), &reason);
  // refuse builds a std::string from reason, so it must not be null here; the parsers set it
  // before each false return.
  if (!parsed) {
    refuse(form, reason);
    return;
  }
  // Printed before numbering, so the trace shows the patterns as the caller passed them.
  if (indirect) trace_inputs(*in);

  EngineState& state = engine_state();
  if (!state.initialized) {
    effect_init_nan();
    state.initialized = true;
  }

  if (!check_effect_tables(in, &reason)) {
    refuse(form, reason);
    return;
  }
  number_effect_patterns(in, indirect);
  std::vector<EffectFactor> factors;
  std::string why;
  if (!resolve_effect_factors(*in, paths.get(), &factors, &why)) {
    refuse(form, why);
    return;
  }

  ArrayHolder<double> est(2), reps(3), table(2);
  effect_products(*in, factors, est.get(), reps.get());
  effect_summary_table(est.get(), reps.get(), table.get());
  trace_result(form, table.get(), paths.get());
  // The caller's buffer must have room for S * G rows of 6 columns, written column by column: 2
  // paths and 3 groups need 36 values.
  std::copy_n(table->data, element_count(table.get()), a.out);
}

} // namespace

void run_effect_engine(const EffectArguments& a, EffectForm form) {
  if (form == EffectForm::kIndirect) std::printf("start\n");
  EffectInputs in;
  const char* reason = nullptr;
  if (!open_effect_inputs(a, &in, &reason)) refuse(form, reason);
  else compute(a, form, &in);
  // Also runs after a refusal, because opening can fail when some of the records already exist.
  close_effect_inputs(&in);
  std::fflush(stdout);
}

} // namespace velmora::effects
