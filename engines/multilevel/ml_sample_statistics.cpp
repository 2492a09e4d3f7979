/*
 * Derives the per-group estimates and fit indices of one sample from its ALS fit. Averages and
 * deviations are first added up to group values; these are then listed at the nonzero pattern
 * entries, and their variances over the groups are taken. The component products and the fit
 * indices follow from the scores and the residual sums of squares.
 */
#include "ml_sample_statistics.h"

#include <velmora/runtime/stats/blocked_sums.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "ml_als_multilevel.h"
#include "ml_arrays.h"
#include "ml_stack_matrix.h"

namespace velmora::multilevel {

using namespace velmora::runtime;

namespace {

// ml_stack_matrix(avg, C) + dev.
void group_values(const DynArrayF64* avg, const DynArrayF64* dev, int32_t C, DynArrayF64* out) {
  ml_stack_matrix(avg, double(C), out);
  const int64_t n = element_count(out);
  // The second bound leaves entries without a deviation at the average. An average of 0.7 with a
  // deviation of -0.1 gives 0.6.
  for (int64_t e = 0; e < n && e < element_count(dev); ++e) out->data[e] = out->data[e] + dev->data[e];
}

// Row g of `mat` and block g of `vec`: the entries of group g's P-row slice
// of `values` at the nonzero entries of `pattern`, column-major.
void list_group_values(const DynArrayF64* values, const DynArrayF64* pattern, int32_t C,
                       DynArrayF64* vec, DynArrayF64* mat, DynArrayF64* var) {
  const int64_t P = rows(pattern), n = cols(pattern), ld = rows(values);
  int64_t k = 0;
  for (int64_t e = 0; e < P * n; ++e) k += pattern->data[e] != 0;
  filled_2d(vec, 1, k * C, 0.0);
  filled_2d(mat, C, k, 0.0);
  for (int32_t g = 0; g < C; ++g) {
    int64_t i = 0;
    for (int64_t c = 0; c < n; ++c)
      for (int64_t p = 0; p < P; ++p) {
        if (pattern->data[c * P + p] == 0) continue;
        // Group g's slice starts at row g * P of the stacked values: with P = 3, the second group
        // begins at row index 3.
        const double v = values->data[c * ld + g * P + p];
        vec->data[g * k + i] = v;
        mat->data[i * C + g] = v;
        ++i;
      }
  }
  // Groups are the rows of mat, so each column's variance runs over the groups: 0.5 and 0.7 give
  // 0.01.
  column_var_pop(mat, var, SumOrder::Blocked);
}

}  // namespace

void ml_sample_statistics(const MlRunState& run, const MlSampleFit& fit, MlSampleStats& out,
                          const DynArrayF64* cross) {
  const int32_t J = run.J, P = run.P, C = run.C;
  group_values(fit.C_avg, fit.dC, C, out.group_loadings);
  group_values(fit.B_avg, fit.dB, C, out.group_paths);
  list_group_values(out.group_paths, run.B_pattern, C, out.group_path_vec, out.group_path_mat,
                    out.path_var);
  list_group_values(out.group_loadings, run.C_pattern, C, out.group_loading_vec,
                    out.group_loading_mat, out.loading_var);
  if (rows(fit.F.get()) == 0 && cross != nullptr)
    ml_component_products(fit.W, cross, out.L, out.cross_times_w);
  else
    matmul_tn(fit.F, fit.F, out.L);
  // A criterion of 3 with J + P = 8 gives 0.625.
  out.FIT = 1.0 - fit.criterion / double(J + P);
  resize_2d(out.R2m.get(), 1, J);
  resize_2d(out.R2s.get(), 1, P);
  for (int32_t j = 0; j < J; ++j) out.R2m->data[j] = 1.0 - fit.residual_ss->data[j];
  // residual_ss holds J indicator entries first, then P component entries.
  for (int32_t p = 0; p < P; ++p) out.R2s->data[p] = 1.0 - fit.residual_ss->data[J + p];
  out.FITm = sum_row(out.R2m) / double(J);
  out.FITs = sum_row(out.R2s) / double(P);
  // With 600 cells, 30 parameters and FIT 0.6, this is 1 - 0.4 * 600 / 570, about 0.579. The two
  // counts must differ.
  out.AFIT = 1.0 - (1.0 - out.FIT) * run.cell_count / (run.cell_count - run.parameter_count);
}

double ml_deviation_positions(const MlRunState& run) { return double(run.loadings + run.paths); }

void ml_sign_row(const MlRunState& run, DynArrayF64* out) {
  resize_2d(out, 1, run.P);
  for (int32_t p = 0; p < run.P; ++p) out->data[p] = run.sign_indicator->data[p];
}

}  // namespace velmora::multilevel
