#pragma once
// The regularized model of the run and report tests: F1 {a, b} -> F2 {c, d}
// in the groups of one column, ridge penalties chosen by three-fold
// cross-validation over lambda_W 0, 0.5, 1 and lambda_B 0, 0.1.

#include "RunFixture.h"

inline void makeRegularized(Project& p, int groupColumn, int nbt) {
  p.R.model_analysis_flag = AnalysisType::Regularized;
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"c", "d"});
  addPath(p.R, 0, 1);
  setGroupColumn(p.R, groupColumn);
  p.R.Estimation_data[EstimationSlot::nbt] = nbt;
  p.R.run_input_add2[0] = Value::numbers({0, 0.5, 1});
  p.R.run_input_add2[1] = Value::numbers({0, 0, 0});
  p.R.run_input_add2[2] = Value::numbers({0, 0.1, 0.1});
  p.R.run_input_add2[3] = 3;  // folds
  p.R.run_input_add2[4] = 2;  // ridge
}
