#pragma once
// The study file of the walks through every analysis type: 120 respondents
// in three groups, eight indicators.

#include <QString>
#include <QStringList>

#include <cmath>

// 120 respondents in three groups of 40 (column g). A and W are correlated;
// B carries A, W and 0.2 A x W; C follows B. Two indicators each.
inline QString studyCsv() {
  QString text = "a1,a2,w1,w2,b1,b2,c1,c2,g\n";
  for (int i = 0; i < 120; ++i) {
    const int g = 1 + i / 40;
    const double shift = 0.3 * (g - 2);
    const double a = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i) + shift;
    const double w = 0.6 * a + 0.5 * std::cos(1.1 * i) + 0.2 * std::sin(3.3 * i);
    const double b = 0.5 * a + 0.3 * w + 0.2 * a * w + 0.3 * std::sin(1.9 * i) - shift;
    const double c = 0.6 * b + 0.4 * std::cos(2.7 * i);
    const double x[8] = {a + 0.2 * std::sin(2.3 * i), a + 0.2 * std::cos(5.9 * i),
                         w + 0.2 * std::sin(7.7 * i), w + 0.2 * std::cos(4.9 * i),
                         b + 0.2 * std::sin(5.1 * i), b + 0.2 * std::cos(3.7 * i),
                         c + 0.2 * std::sin(4.3 * i), c + 0.2 * std::cos(6.9 * i)};
    QStringList row;
    for (double v : x) row << QString::number(v, 'f', 3);
    row << QString::number(g);
    text += row.join(',') + '\n';
  }
  return text;
}
