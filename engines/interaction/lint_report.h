// The result report of an interaction run's observed sample: engine_basic's
// report with the penalty lines and table, its paths and the measures read
// over them shown for the components and the product terms.
#pragma once

#include <string>

#include "lint_inputs.h"
#include "lint_records.h"
#include "lint_run_state.h"
#include "mg_report.h"

namespace velmora::interaction {

// The cross-validation part of the report of ini: the choice and its table,
// no average tables.
basic::MgCrossValidationReport lint_cross_validation_report(const LintIniRecord& ini);

// The report input of the run, pointing at cv; components and terms carry
// the engine's own labels.
basic::MgReportInput lint_report_input(const LintInputs& in, const LintRunState& run,
                                       const LintIniRecord& ini,
                                       const basic::MgCrossValidationReport* cv);

// The files of the report (none for an empty base path) and, in progress
// mode 2, its aligned layout on standard output.
void lint_write_results(const std::string& base_path, double progress_mode, const LintRunState& run,
                        const LintInputs& in, const LintIniRecord& ini);

}  // namespace velmora::interaction
