// The three result records of one vorn_lint call. The observed-sample record
// is engine_basic's with the choice of the path penalty added; the bootstrap
// summaries and the series with the stored samples are engine_basic's as
// they are (fields 9-15 hold the same draw outputs in both engines). Over
// the structural variables (the P components, then the I product terms) the
// record holds B, R2_s, fsquared, VIFs and latentcorr; the measurement
// fields stay over the P components.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_records.h"

namespace velmora::interaction {

using runtime::ArrayHolder;

struct LintIniRecord : basic::MgIniRecord {
  // lambda_W, lambda_C (both 0), lambda_B, least prediction error and its
  // 1-based row of cv_table (the last two NaN without cross-validation).
  double cv_choice[5] = {};
  ArrayHolder<double> cv_table;  // grid values x 4 {lambda_W, lambda_C, lambda_B, error}
};
using LintTableRecord = basic::MgTableRecord;
using LintEtcRecord = basic::MgEtcRecord;

// The records of one call with every array field created empty; their
// arrays are released with them.
struct LintRecords {
  LintIniRecord ini;
  LintTableRecord table;
  LintEtcRecord etc;

  LintRecords();
  ~LintRecords();
  LintRecords(const LintRecords&) = delete;
  LintRecords& operator=(const LintRecords&) = delete;

  // The records as engine_basic's stages address them.
  basic::MgRecords view() { return {&ini, &table, &etc}; }
};

}  // namespace velmora::interaction
