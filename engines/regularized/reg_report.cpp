/*
 * Turns the cross-validation results kept in ini into the form engine_basic's report takes, then
 * has that report written. Each average table is searched for its least mean so that its row can
 * be marked. The report structures refer to arrays owned by ini and run, which therefore have to
 * outlive them.
 */
#include "reg_report.h"

#include "reg_stages.h"

namespace velmora::regularized {

using namespace velmora::runtime;

basic::MgCrossValidationReport reg_cross_validation_report(const RegIniRecord& ini) {
  basic::MgCrossValidationReport cv;
  cv.choice = ini.cv_choice;
  cv.table = ini.cv_table;
  const DynArrayF64* const averages[3] = {ini.cv_average_w, ini.cv_average_c, ini.cv_average_b};
  ArrayHolder<double> means;
  for (int k = 0; k < 3; ++k) {
    cv.averages[k] = averages[k];
    const int64_t n = rows(averages[k]);
    // A grid without averages keeps the mark it was constructed with.
    if (n < 1 || cols(averages[k]) < 2) continue;
    resize_2d(means.get(), n, 1);
    for (int64_t r = 1; r <= n; ++r) elem(means.get(), r, 1) = elem(averages[k], r, 2);
    double least = 0;
    // The search reads one column by its row count, hence the copy of column 2. Means {0.9, 0.7,
    // 0.7} give mark 2: the position is 1-based and a tie keeps the earlier row.
    reg_min_with_index(means, &least, &cv.average_marks[k]);
  }
  return cv;
}

basic::MgReportInput reg_report_input(const RegInputs& in, const RegRunState& run,
                                      const RegIniRecord& ini,
                                      const basic::MgCrossValidationReport* cv) {
  basic::MgReportInput report{run.group_codes, run.group_code_count, run.P, run.J,
                              &in.indicator_names, &in.component_names, &ini};
  report.cv = cv;
  return report;
}

void reg_write_results(const std::string& base_path, double progress_mode, const RegRunState& run,
                       const RegInputs& in, const RegIniRecord& ini) {
  // This local must stay alive until the write returns, because the report input holds its
  // address.
  const basic::MgCrossValidationReport cv = reg_cross_validation_report(ini);
  basic::mg_write_results(base_path, progress_mode, reg_report_input(in, run, ini, &cv));
}

}  // namespace velmora::regularized
