#pragma once
// Sixty rows of two components with two indicators each and a group column
// of 1 and 2 alternating: a small data set the real engines fit quickly.

#include "DataMaker.h"

#include <cmath>

inline Rows twoIndicatorPairs() {
  Rows d;
  for (int i = 0; i < 60; ++i) {
    const double f1 = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double f2 = 0.6 * f1 + 0.5 * std::cos(1.3 * i);
    d.push_back({f1 + 0.2 * std::sin(5.1 * i), f1 + 0.2 * std::cos(3.7 * i), f2 + 0.2 * std::sin(4.3 * i),
                 f2 + 0.2 * std::cos(6.9 * i), double(1 + i % 2)});
  }
  return d;
}
