// The copy of the output elements every engine writes alike, from any
// engine's records: the fields an engine's records hold under the same
// names are listed here once, each beside the element it goes to.
#pragma once

#include <velmora/api/output_elements.h>

#include "velmora/runtime/run/output_copy.h"

namespace velmora::runtime {

// IniOutputs from the iterations to the indicator-component correlations;
// `indicator_r2` is the one field the engines name apart.
template <class IniRecord>
void copy_shared_ini(const IniRecord& s, const DynArrayF64* indicator_r2, double* const* ini) {
  namespace e = api::ini;
  copy_values_to_buffer(&s.iterations, 1, ini[e::iterations]);
  copy_values_to_buffer(&s.tolerance, 1, ini[e::tolerance]);
  copy_values_to_buffer(&s.group_sizes[0], 1, ini[e::group_sizes]);
  copy_values_to_buffer(&s.parameter_count, 1, ini[e::parameter_count]);
  const struct {
    int element;
    const DynArrayF64* values;
  } fields[] = {{e::indicator_r2, indicator_r2},
                {e::ave, s.AVE},
                {e::alpha, s.Alpha},
                {e::rho, s.rho},
                {e::dimensionality, s.Dimension},
                {e::fornell_larcker, s.FLC},
                {e::structural_r2, s.R2_s},
                {e::f_squared, s.fsquared},
                {e::htmt, s.HTMT},
                {e::htmt_matrix, s.Matrix_HTMT},
                {e::imputed_data, s.Z_imp},
                {e::scores_standardized, s.LV_score_std},
                {e::scores_unstandardized, s.LV_score_cvx},
                {e::score_means, s.LV_MEAN_cvx},
                {e::score_variances, s.LV_VAR_cvx},
                {e::component_correlations, s.latentcorr},
                {e::indicator_correlations, s.corr_corres},
                {e::indicator_component_correlations, s.corZr}};
  for (const auto& f : fields) copy_to_buffer(f.values, ini[f.element]);
}

// TableOutputs: the fit rows but GFI and SRMR (not every engine has them),
// the prediction errors and the tables of the HTMT, weights, loadings, paths
// and component correlations.
template <class TableRecord>
void copy_shared_table(const TableRecord& t, double* const* table) {
  namespace e = api::table;
  const struct {
    int element;
    const double* row;
  } rows[] = {{e::fit, t.FIT}, {e::fit_structural, t.FITs}, {e::fit_measurement, t.FITm}, {e::afit, t.AFIT}};
  for (const auto& r : rows) copy_values_to_buffer(r.row, 4, table[r.element]);
  copy_values_to_buffer(t.OPE, 3, table[e::prediction_errors]);
  const struct {
    int element;
    const DynArrayF64* values;
  } tables[] = {{e::htmt, t.HTMT},
                {e::weights, t.W},
                {e::loadings, t.C},
                {e::paths, t.B},
                {e::component_correlations, t.CORF}};
  for (const auto& f : tables) copy_to_buffer(f.values, table[f.element]);
}

// EtcOutputs: the six bootstrap series.
template <class EtcRecord>
void copy_shared_series(const EtcRecord& s, double* const* etc) {
  namespace e = api::etc;
  const struct {
    int element;
    const DynArrayF64* values;
  } series[] = {{e::fit_series, s.FIT_series},
                {e::fit_structural_series, s.FITs_series},
                {e::fit_measurement_series, s.FITm_series},
                {e::ope_series, s.OPE_series},
                {e::ope_structural_series, s.OPEs_series},
                {e::ope_measurement_series, s.OPEm_series}};
  for (const auto& f : series) copy_to_buffer(f.values, etc[f.element]);
}

}  // namespace velmora::runtime
