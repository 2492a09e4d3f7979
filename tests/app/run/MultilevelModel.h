#pragma once
// The multilevel model of the run and report tests: two groups with their
// own means and slopes, F1 behind x1, x3 and x5 and F2 behind x2, x4 and x6
// (interleaved, so that an indicator's number among the used columns is not
// its component's order), and the path F1 -> F2.

#include "RunFixture.h"

#include <cmath>

inline const QStringList kMultilevelColumns{"x1", "x2", "x3", "x4", "x5", "x6", "g"};

inline Rows multilevelData(int N = 80) {
  Rows d;
  for (int i = 0; i < N; ++i) {
    const int g = i % 2;
    const double f1 = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i) + 0.5 * g;
    const double f2 = (0.5 + 0.3 * g) * f1 + 0.5 * std::cos(1.3 * i);
    d.push_back({f1 + 0.2 * std::sin(5.1 * i), f2 + 0.2 * std::cos(3.7 * i), f1 + 0.25 * std::sin(4.3 * i),
                 f2 + 0.2 * std::cos(6.9 * i), f1 + 0.3 * std::cos(7.7 * i), f2 + 0.25 * std::sin(8.3 * i),
                 double(1 + g)});
  }
  return d;
}

inline Project multilevelProject(int N = 80) { return makeProject(kMultilevelColumns, multilevelData(N)); }

// `outcome`: F2's indicators (x6 left out, the five indicators are no
// multiple of the two groups).
inline Model_DataBase multilevelModel(const Project& p, int nbt, bool comparison = false,
                                      const QStringList& outcome = {"x2", "x4", "x6"}) {
  Model_DataBase R = p.R;
  R.model_analysis_flag = AnalysisType::Multilevel;
  addComponent(R, "F1", {"x1", "x3", "x5"});
  addComponent(R, "F2", outcome);
  addPath(R, 0, 1);
  setGroupColumn(R, 6);
  R.Estimation_data[EstimationSlot::nbt] = nbt;
  R.Estimation_data[EstimationSlot::ModelComparison] = comparison ? 1 : 0;
  return R;
}
