// The result report of a regularized run's observed sample: engine_basic's
// report with the cross-validation's lambda lines and tables.
#pragma once

#include <string>

#include "mg_report.h"
#include "reg_inputs.h"
#include "reg_records.h"
#include "reg_run_state.h"

namespace velmora::regularized {

// The cross-validation part of the report of ini; the marked row of each
// average table is its first least mean, NaN means skipped.
basic::MgCrossValidationReport reg_cross_validation_report(const RegIniRecord& ini);

// The report input of the run, pointing at cv.
basic::MgReportInput reg_report_input(const RegInputs& in, const RegRunState& run,
                                      const RegIniRecord& ini,
                                      const basic::MgCrossValidationReport* cv);

// The files of the report (none for an empty base path) and, in progress
// mode 2, its aligned layout on standard output.
void reg_write_results(const std::string& base_path, double progress_mode, const RegRunState& run,
                       const RegInputs& in, const RegIniRecord& ini);

}  // namespace velmora::regularized
