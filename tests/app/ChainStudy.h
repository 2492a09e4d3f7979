#pragma once
// Sixty respondents of a short causal chain for the walks through the main
// window: Ability drives Effort, both drive Outcome; two indicators each.

#include <QString>
#include <QStringList>

#include <cmath>

inline QString chainStudyCsv() {
  QString text = "x1,x2,m1,m2,y1,y2\n";
  for (int i = 0; i < 60; ++i) {
    const double a = std::sin(0.9 * i) + 0.4 * std::cos(1.7 * i);
    const double m = 0.7 * a + 0.5 * std::sin(2.3 * i + 1);
    const double y = 0.5 * m + 0.3 * a + 0.5 * std::cos(3.7 * i);
    const double x[6] = {a + 0.2 * std::sin(3.1 * i), a + 0.2 * std::cos(4.3 * i),
                         m + 0.2 * std::sin(5.9 * i), m + 0.2 * std::cos(6.1 * i),
                         y + 0.2 * std::sin(7.7 * i), y + 0.2 * std::cos(8.3 * i)};
    QStringList row;
    for (double v : x) row << QString::number(v, 'f', 3);
    text += row.join(',') + '\n';
  }
  return text;
}
