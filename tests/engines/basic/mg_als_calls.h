// One calling convention for the four ALS routines, so that a test can run
// the same model through each of them.
#pragma once

#include <cmath>
#include <cstring>
#include <random>

#include "mg_als_fixture.h"
#include "mg_als_impute.h"
#include "mg_als_multigroup.h"
#include "mg_als_nonmetric.h"
#include "mg_als_single_group.h"
#include "mg_als_stacked.h"

namespace velmora::testing {

enum class Routine { single_group, multigroup, impute, nonmetric };

inline const char* name_of(Routine r) {
  switch (r) {
    case Routine::single_group: return "single_group";
    case Routine::multigroup: return "multigroup";
    case Routine::impute: return "impute";
    case Routine::nonmetric: return "nonmetric";
  }
  return "?";
}

// Runs routine r on model m from the start values s (changed in place),
// with the working records of `scratch` when given.
inline void call(Routine r, const Model& m, Start& s, double itmax, double ceps, Fit& out,
                 double missing_value = -999.0, basic::als::StackedScratch* scratch = nullptr) {
  switch (r) {
    case Routine::single_group:
      basic::mg_als_single_group(s.Z, m.wp, m.lpp, s.W, s.A, s.V, m.L, m.T, m.J, m.P, itmax, ceps,
                                 m.loc_scale, out.scores, &out.criterion, out.residual_ss,
                                 &out.iterations, &out.improvement, nullptr, scratch);
      break;
    case Routine::multigroup:
      basic::mg_als_multigroup(s.Z, m.wp, m.lpp, s.W, s.A, s.V, m.L, m.T, m.J, m.P, m.C, itmax,
                               ceps, m.loc_scale, m.table.data(), m.table_size, out.scores,
                               &out.criterion, out.residual_ss, &out.iterations, &out.improvement,
                               nullptr, scratch);
      break;
    case Routine::impute:
      basic::mg_als_impute(s.Z, m.Xb, m.wp, m.lpp, s.W, s.A, s.V, m.L, m.T, m.J, m.P, m.C,
                           missing_value, itmax, ceps, m.loc_scale, m.table.data(), m.table_size,
                           out.scores, &out.criterion, out.residual_ss, &out.iterations,
                           &out.improvement, scratch);
      break;
    case Routine::nonmetric:
      basic::mg_als_nonmetric(s.Z, m.Xb, m.wp, m.lpp, s.W, s.A, s.V, m.L, m.vartype, m.T, m.J, m.P,
                              m.C, m.loc_scale, m.table.data(), m.table_size, m.sizes.data(), itmax,
                              ceps, out.scores, &out.criterion, out.residual_ss, &out.iterations,
                              &out.improvement, scratch);
      break;
  }
}

// Marks about `share` of the cells of every group's block as missing with
// `code` (in raw and Xb) and prepares Z as the missing-data step does for
// least-squares imputation: the group's observed column mean in each missing
// cell, then per-group standardisation.
inline void knock_out(Model& m, double share, double code, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Holder filled;
  copy(m.raw, filled);
  for (int32_t g = 0; g < m.C; ++g) {
    const int32_t f = m.first_row(g), n = m.rows_of(g);
    for (int32_t j = 0; j < m.J; ++j) {
      double sum = 0;
      int32_t kept = 0;
      std::vector<int32_t> gone;
      for (int32_t i = f; i < f + n; ++i) {
        if (u(rng) < share && int32_t(gone.size()) + 2 < n) gone.push_back(i);
        else { sum += cell(m.raw, i, j); ++kept; }
      }
      for (int32_t i : gone) {
        cell(filled, i, j) = sum / kept;
        cell(m.raw, i, j) = code;
        cell(m.Xb, i, int64_t(g) * m.J + j) = code;
      }
    }
  }
  standardise_blocks(m, filled, m.Z);
}

inline bool same_bits(const DynArrayF64* a, const DynArrayF64* b) {
  return runtime::element_count(a) == runtime::element_count(b) &&
         std::memcmp(a->data, b->data, sizeof(double) * size_t(runtime::element_count(a))) == 0;
}
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline double max_abs_diff(const DynArrayF64* a, const DynArrayF64* b) {
  if (runtime::element_count(a) != runtime::element_count(b)) return INFINITY;
  double d = 0;
  for (int64_t k = 0; k < runtime::element_count(a); ++k) d = std::max(d, std::fabs(a->data[k] - b->data[k]));
  return d;
}

}  // namespace velmora::testing
