#pragma once
// The project both store-mode benchmarks run: `rows` rows of J = 20
// indicators, five on each of four components, paths F1 -> F3, F2 -> F3 and
// F3 -> F4, Model Comparison: Yes with `samples` bootstrap samples, its one
// model stored.

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstddef>
#include <vector>

#include "DataMaker.h"
#include "ModelFixture.h"

inline Project fourComponentProject(int rows, int samples) {
  constexpr int J = 20;
  QStringList columns;
  for (int j = 0; j < J; ++j) columns << QStringLiteral("x%1").arg(j + 1);
  Rows data(static_cast<std::size_t>(rows), std::vector<double>(J));
  for (int i = 0; i < rows; ++i) {
    const double f[4] = {std::sin(0.7 * i), std::cos(1.3 * i), std::sin(2.9 * i + 1), std::cos(0.37 * i + 2)};
    for (int j = 0; j < J; ++j)
      data[std::size_t(i)][std::size_t(j)] = f[j / 5] + 0.5 * f[(j / 5 + 1) % 4] + 0.3 * std::sin(1.7 * i * (j + 1));
  }
  Project p = makeProject(columns, data);
  for (int c = 0; c < 4; ++c) addComponent(p.R, QStringLiteral("F%1").arg(c + 1), columns.mid(5 * c, 5));
  addPath(p.R, 0, 2);
  addPath(p.R, 1, 2);
  addPath(p.R, 2, 3);
  p.R.Estimation_data[EstimationSlot::nbt] = samples;
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  p.S.AddMdlDB(p.R, 0);
  return p;
}
