// The cross-validation lines of a penalized run's report: the chosen
// penalties under the fit lines, the failure line when every grid point
// failed, and per group block the prediction-error table and the three
// average tables.
#pragma once

#include <cstdint>

#include "mg_report_writer.h"

namespace velmora::basic {

// What the report shows of a cross-validation; nothing is owned.
struct MgCrossValidationReport {
  const double* choice = nullptr;         // lambda_W, lambda_C, lambda_B, least error, its row
  const DynArrayF64* table = nullptr;     // rows x 4 {lambda_W, lambda_C, lambda_B, error}
  const DynArrayF64* averages[3] = {};    // n x 2 {grid value, mean error} for W, C, B
  int32_t average_marks[3] = {1, 1, 1};   // 1-based row of the first least mean of each
};

namespace report {

// The three lambda lines when the table has a row, then the failure line
// when the cross-validation ran (two rows or more) and found no finite error.
void cv_head_lines(Writer& w, const MgCrossValidationReport& cv);

// The prediction-error table when its first error is a number, then each
// average table whose first mean is a number.
void cv_sections(Writer& w, const MgCrossValidationReport& cv);

}  // namespace report
}  // namespace velmora::basic
