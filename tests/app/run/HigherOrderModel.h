#pragma once
// The 2nd-order model of the run and report tests: F1 {a, b}, F2 {c, d} and
// F3 {e, f}, H formed from F1 and F2, in two groups of the last column.

#include "ModelFixture.h"
#include "RunFixture.h"

#include <cmath>

// `rows` rows: the tests take 80, a benchmark more.
inline Rows higherOrderData(int rows = 80) {
  Rows d;
  for (int i = 0; i < rows; ++i) {
    const double h = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double f1 = 0.8 * h + 0.4 * std::sin(1.9 * i), f2 = 0.8 * h + 0.4 * std::cos(2.9 * i);
    const double f3 = 0.6 * h + 0.5 * std::cos(1.3 * i);
    d.push_back({f1 + 0.2 * std::sin(5.1 * i), f1 + 0.2 * std::cos(3.7 * i), f2 + 0.2 * std::sin(4.3 * i),
                 f2 + 0.2 * std::cos(6.9 * i), f3 + 0.2 * std::sin(7.7 * i), f3 + 0.2 * std::cos(8.3 * i),
                 double(1 + i % 2)});
  }
  return d;
}

inline const QStringList HigherOrderColumns{"a", "b", "c", "d", "e", "f", "g"};

// H with the given Loadtype, its paths to F1 and F2 and, with `outside`, to F3.
inline void makeHigherOrder(Model_DataBase& R, int loadtype = 1, bool outside = true) {
  R.model_analysis_flag = AnalysisType::SecondOrder;
  addComponent(R, "F1", {"a", "b"});
  addComponent(R, "F2", {"c", "d"});
  addComponent(R, "F3", {"e", "f"});
  addHigher(R, "H", {"F1", "F2"}, loadtype);
  addPath(R, 0, 0, 99, PathType::HigherToComponent);
  addPath(R, 0, 1, 99, PathType::HigherToComponent);
  if (outside) addPath(R, 0, 2, 99, PathType::HigherToComponent);
}
