// A small run for the indirect engine: indicators x1..x3, components A, B,
// C with x1, x2 -> A and x3 -> B, loadings A -> x1, A -> x2, B -> x3 and the
// paths A -> B, A -> C, B -> C; estimates and replicates that differ for
// every parameter, group and replicate.
#pragma once

#include "effect_library.h"

namespace velmora::effects::testing {

// Rows of the three tables within a group block, in pattern numbering order.
enum : int { kWx1A = 1, kWx2A = 2, kWx3B = 3 };
enum : int { kCAx1 = 1, kCAx2 = 2, kCBx3 = 3 };
enum : int { kBAB = 1, kBAC = 2, kBBC = 3 };

inline double estimate_of(int kind, int row, int group) {
  return 0.3 + 0.2 * kind + 0.05 * row + 0.01 * group;
}
inline double replicate_of(int kind, int row, int group, int k) {
  return estimate_of(kind, row, group) * (1.0 + 0.02 * double((7 * k + 3 * row + kind) % 13 - 6));
}

// Block rows per group: `extra_rows` rows beyond the pattern's entries.
inline EffectCall chain_call(const std::string& request, int paths, int groups, int replicates,
                             int extra_rows = 0) {
  EffectCall c;
  c.request = request;
  c.paths = paths;
  c.groups = groups;
  c.W = zeros(3, 3);
  c.W.at(1, 1) = c.W.at(2, 1) = c.W.at(3, 2) = 99;
  c.C = zeros(3, 3);
  c.C.at(1, 1) = c.C.at(1, 2) = c.C.at(2, 3) = 99;
  c.B = zeros(3, 3);
  c.B.at(1, 2) = c.B.at(1, 3) = c.B.at(2, 3) = 99;
  const int n = 3 + extra_rows;
  Matrix* est[3] = {&c.W_est, &c.C_est, &c.B_est};
  Matrix* boot[3] = {&c.W_boot, &c.C_boot, &c.B_boot};
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<double> e;
    for (int g = 1; g <= groups; ++g)
      for (int r = 1; r <= n; ++r) e.push_back(r <= 3 ? estimate_of(kind, r, g) : NAN);
    *est[kind] = estimate_table(e);
    *boot[kind] = boot_matrix(n * groups, replicates, [&](int row, int k) {
      const int g = (row - 1) / n + 1, r = (row - 1) % n + 1;
      return r <= 3 ? replicate_of(kind, r, g, k) : NAN;
    });
  }
  return c;
}

} // namespace velmora::effects::testing
