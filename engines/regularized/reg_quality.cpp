/*
 * Rescales the observed sample's z-scores and component scores to unit length, group by group, and
 * passes them to engine_basic's quality measures, which work on ini. The rescaled arrays are local
 * to the call. The parameter values are then formed from the run's own estimates, not from the
 * rescaled copies.
 */
#include "reg_quality.h"

#include <cmath>

#include <velmora/runtime/arrays/builders.h>

#include "mg_quality.h"
#include "mg_series.h"

namespace velmora::regularized {

using namespace velmora::runtime;

namespace {

// X (N x K*C, group block layout) with every group's rows divided by sqrt(N_g).
void unit_length(const DynArrayF64* X, const DynArrayF64* row_ranges, int64_t K, int64_t C,
                 DynArrayF64* out) {
  const int64_t N = rows(X);
  resize_zeroed(out, N, K * C);
  for (int64_t g = 0; g < C; ++g) {
    // The ranges are 1-based and inclusive: {1, 4} gives r1 = 0, r2 = 3 and a root of 2. An empty
    // group has root 0, but its row loop does not run, so nothing is divided by it.
    const int64_t r1 = int64_t(elem(row_ranges, g + 1, 1)) - 1, r2 = int64_t(elem(row_ranges, g + 1, 2)) - 1;
    const double root = std::sqrt(double(r2 >= r1 ? r2 - r1 + 1 : 0));
    for (int64_t c = g * K; c < (g + 1) * K; ++c)
      for (int64_t r = r1; r <= r2; ++r) out->data[c * N + r] = X->data[c * N + r] / root;
  }
}

}  // namespace

void reg_observed_quality(const RegInputs& in, RegRunState& run, RegIniRecord& ini) {
  ArrayHolder<double> U, Fu;
  unit_length(run.est_data, run.row_ranges, run.J, run.C, U);
  unit_length(run.F, run.row_ranges, run.P, run.C, Fu);
  basic::MgQualityInput q = basic::mg_quality_input(in, run);
  q.unit_data = U;
  q.unit_scores = Fu;
  // One group's scores are Z W of its z-scores: Z'Z / N gives U'U and U'F_u.
  ArrayHolder<double> UtU;
  // F has P columns for each group, so a width of exactly P admits a single group; in the other
  // cases unit_cross stays null.
  const bool cross = run.moption <= 1 && rows(run.F.get()) == run.N && cols(run.F.get()) == run.P &&
                     basic::mg_unit_cross_of_z_scores(run.scratch.fit, run.b, run.J, run.C, run.N, UtU);
  q.unit_cross = cross ? UtU.get() : nullptr;
  q.unit_data_standardise_grouped = cross;
  q.fornell_larcker = false;
  q.convex_variance = basic::MgVarianceDivisor::sample;
  basic::mg_quality_measures(q, ini);
  basic::mg_parameter_values(run, run.Wb, run.Ab, run.FtF, run.est_W, run.est_C, run.est_B, run.est_CORF);
}

}  // namespace velmora::regularized
