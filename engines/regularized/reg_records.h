// The three result records of one vorn_reg call. The observed-sample record
// is engine_basic's with the cross-validation results added; the bootstrap
// summaries and the series with the stored samples are engine_basic's as
// they are.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_records.h"

namespace velmora::regularized {

using runtime::ArrayHolder;

struct RegIniRecord : basic::MgIniRecord {
  // lambda_W, lambda_C, lambda_B, least prediction error, its 1-based row
  // of cv_table (the last two NaN when no cross-validation ran).
  double cv_choice[5] = {};
  ArrayHolder<double> cv_table;      // grid points x 4 {lambda_W, lambda_C, lambda_B, error}
  ArrayHolder<double> cv_average_w;  // nW x 2 {grid value, mean error}
  ArrayHolder<double> cv_average_c;  // nC x 2
  ArrayHolder<double> cv_average_b;  // nB x 2
};
using RegTableRecord = basic::MgTableRecord;
using RegEtcRecord = basic::MgEtcRecord;

// The records of one call with every array field created empty; their
// arrays are released with them.
struct RegRecords {
  RegIniRecord ini;
  RegTableRecord table;
  RegEtcRecord etc;

  RegRecords();
  ~RegRecords();
  RegRecords(const RegRecords&) = delete;
  RegRecords& operator=(const RegRecords&) = delete;

  // The records as engine_basic's stages address them.
  basic::MgRecords view() { return {&ini, &table, &etc}; }
};

}  // namespace velmora::regularized
