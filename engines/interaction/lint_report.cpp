#include "lint_report.h"

namespace velmora::interaction {

basic::MgCrossValidationReport lint_cross_validation_report(const LintIniRecord& ini) {
  basic::MgCrossValidationReport cv;
  cv.choice = ini.cv_choice;
  cv.table = ini.cv_table;
  return cv;
}

basic::MgReportInput lint_report_input(const LintInputs& in, const LintRunState& run,
                                       const LintIniRecord& ini,
                                       const basic::MgCrossValidationReport* cv) {
  basic::MgReportInput report{run.group_codes, run.group_code_count, run.P, run.J,
                              &in.indicator_names, &run.labels, &ini};
  report.cv = cv;
  report.NP = run.NP;
  report.structural_names = &run.labels;
  return report;
}

void lint_write_results(const std::string& base_path, double progress_mode, const LintRunState& run,
                        const LintInputs& in, const LintIniRecord& ini) {
  const basic::MgCrossValidationReport cv = lint_cross_validation_report(ini);
  // Without a penalty no cross-validation ran: its grid table holds only the
  // placeholder rows, and lambda lines or a failure line would report one.
  const bool penalised = in.lnorm == 1 || in.lnorm == 2;
  basic::mg_write_results(base_path, progress_mode, lint_report_input(in, run, ini, penalised ? &cv : nullptr));
}

}  // namespace velmora::interaction
