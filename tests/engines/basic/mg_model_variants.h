// Variants of the generated models that whole-analysis tests run: every
// third indicator nominal or ordinal (five categories of its own values),
// and cells gone missing for the missing-data options.
#pragma once

#include <algorithm>
#include <cmath>

#include "../support/vorn_mg_library.h"

namespace velmora::basic::testing {

// vartype: 0 keeps every indicator continuous, 1 nominal, 2 ordinal;
// moption above 0 marks a spread of cells with the missing value -9999.
inline void make_variant(MgModel& m, double vartype, double moption) {
  for (int j = 2; j < m.J; j += 3) {
    m.Vartype[j] = vartype;
    if (vartype == 0) continue;
    for (int n = 0; n < m.N; ++n) {
      double& z = m.Z[size_t(j) * m.N + n];
      z = std::clamp(std::floor(z + 3), 1.0, 5.0);
    }
  }
  if (moption > 0)
    for (int n = 3; n < m.N; n += 17) m.Z[size_t(n % m.J) * m.N + n] = -9999;
}

}  // namespace velmora::basic::testing
