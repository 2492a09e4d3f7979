// The models of engine_basic's ALS tests on this engine's data scale, and one
// call of each penalized fit with its outputs.
#pragma once

#include <cmath>
#include <vector>

#include "mg_als_calls.h"
#include "reg_als_penalized.h"

namespace velmora::testing {

// Per-group z-scores of `raw` (population deviation, 0 taken as 1) in each
// group's block: engine_basic's data times sqrt(N_g).
inline void z_score_blocks(const Model& m, const DynArrayF64* raw, DynArrayF64* Z) {
  zeros(Z, m.N, int64_t(m.J) * m.C);
  for (int32_t g = 0; g < m.C; ++g) {
    const int32_t f = m.first_row(g), n = m.rows_of(g);
    for (int32_t j = 0; j < m.J; ++j) {
      double mean = 0.0, ss = 0.0;
      for (int32_t i = 0; i < n; ++i) mean += cell(raw, f + i, j);
      mean /= n;
      for (int32_t i = 0; i < n; ++i) ss += (cell(raw, f + i, j) - mean) * (cell(raw, f + i, j) - mean);
      const double sd = std::sqrt(ss / n);
      for (int32_t i = 0; i < n; ++i)
        cell(Z, f + i, int64_t(g) * m.J + j) = (cell(raw, f + i, j) - mean) / (sd > 0 ? sd : 1.0);
    }
  }
}

struct Penalties {
  double lnorm = 2, lambda_W = 0, lambda_C = 0, lambda_B = 0;
};

// The group sizes as the 100-entry table the routines read.
inline std::vector<double> size_table(const Model& m) {
  std::vector<double> t(100, 0.0);
  for (int32_t g = 0; g < m.C; ++g) t[size_t(g)] = m.sizes[size_t(g)];
  return t;
}

inline void call_penalized(const Model& m, const DynArrayF64* Z, Start& s, double itmax, double ceps,
                           const Penalties& pen, Fit& out) {
  const std::vector<double> sizes = size_table(m);
  regularized::reg_als_penalized(Z, m.wp, m.lpp, s.W, s.A, s.V, m.L, m.T, m.J, m.P, m.C, sizes.data(),
                                 itmax, ceps, pen.lnorm, pen.lambda_W, pen.lambda_C, pen.lambda_B,
                                 m.loc_scale, m.table.data(), m.table_size, out.scores,
                                 &out.criterion, out.residual_ss, &out.iterations, &out.improvement);
}

// s.Z holds the prepared data and comes back completed.
inline void call_penalized_impute(const Model& m, Start& s, double missing_value, double itmax,
                                  double ceps, const Penalties& pen, Fit& out) {
  const std::vector<double> sizes = size_table(m);
  regularized::reg_als_penalized_impute(s.Z, m.Xb, m.wp, m.lpp, s.W, s.A, s.V, m.L, m.T, m.J, m.P, m.C,
                                        sizes.data(), missing_value, itmax, ceps, pen.lnorm,
                                        pen.lambda_W, pen.lambda_C, pen.lambda_B, m.loc_scale,
                                        m.table.data(), m.table_size, out.scores, &out.criterion,
                                        out.residual_ss, &out.iterations, &out.improvement);
}

// Start values with the data on this engine's scale.
inline Start reg_start(const Model& m) {
  Start s(m);
  z_score_blocks(m, m.raw, s.Z);
  return s;
}

}  // namespace velmora::testing
