#include "mg_output_copy.h"

#include <cstdio>

#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>

namespace velmora::basic {

using runtime::copy_to_buffer;
using runtime::copy_values_to_buffer;

void mg_copy_ini_outputs(const MgIniRecord& s, int32_t* converged, double* const* ini) {
  std::printf("INI start\n");
  if (converged != nullptr) {
    *converged = s.converged ? 1 : 0;
    runtime::write_sample_flags(s.sample_states, converged + 1);
  }
  copy_values_to_buffer(&s.iterations, 1, ini[1]);
  copy_values_to_buffer(&s.tolerance, 1, ini[2]);
  copy_values_to_buffer(&s.group_sizes[0], 1, ini[3]);
  copy_values_to_buffer(&s.parameter_count, 1, ini[4]);
  const DynArrayF64* const ini_fields[] = {
      s.R2M,  s.AVE,         s.Alpha,       s.rho,        s.Dimension,    s.FLC,
      s.R2_s, s.fsquared,    s.HTMT,        s.Matrix_HTMT, s.Z_imp,       s.LV_score_std,
      s.LV_score_cvx, s.LV_MEAN_cvx, s.LV_VAR_cvx, s.latentcorr, s.corr_corres, s.corZr,
      s.VIFm, s.VIFs};
  for (int k = 0; k < 20; ++k) copy_to_buffer(ini_fields[k], ini[5 + k]);
}

void mg_copy_table_outputs(const MgTableRecord& t, double* const* table) {
  std::printf("Table start\n");
  const double* const rows[] = {t.FIT, t.FITs, t.FITm, t.AFIT, t.GFI, t.SRMR};
  for (int k = 0; k < 6; ++k) copy_values_to_buffer(rows[k], 4, table[k]);
  copy_values_to_buffer(t.OPE, 3, table[6]);
  const DynArrayF64* const tables[] = {t.HTMT, t.W, t.C, t.B, t.CORF};
  for (int k = 0; k < 5; ++k) copy_to_buffer(tables[k], table[7 + k]);
}

void mg_copy_series_outputs(const MgEtcRecord& e, double* const* etc) {
  // FITs and FITm trade places: the caller finds FIT, FITs, FITm in 0-2.
  std::printf("Etc start\n");
  copy_to_buffer(e.FIT_series, etc[0]);
  copy_to_buffer(e.FITm_series, etc[2]);
  copy_to_buffer(e.FITs_series, etc[1]);
  copy_to_buffer(e.OPE_series, etc[3]);
  copy_to_buffer(e.OPEm_series, etc[5]);
  copy_to_buffer(e.OPEs_series, etc[4]);
}

void mg_copy_outputs(const MgRecords& rec, const MgOutputBuffers& out) {
  mg_copy_ini_outputs(*rec.ini, out.converged, out.ini);
  mg_copy_table_outputs(*rec.table, out.table);
  const MgEtcRecord& e = *rec.etc;
  mg_copy_series_outputs(e, out.etc);
  const DynArrayF64* const rest[] = {e.MatW,        e.MatC,          e.MatB,
                                     e.boot_samples, e.boot_samples_raw, e.oob_samples,
                                     e.oob_count,   e.oob_group_counts, e.boot_samples_z,
                                     e.oob_samples_z};
  for (int k = 0; k < 10; ++k) copy_to_buffer(rest[k], out.etc[6 + k]);
}

void mg_copy_outputs_vif_at(const MgRecords& rec, int32_t* converged, double* const* ini, int vif_at,
                            double* const* table, double* const* etc) {
  MgOutputBuffers out;
  out.converged = converged;
  for (int k = 1; k <= 22; ++k) out.ini[k] = ini[k];
  out.ini[23] = ini[vif_at];
  out.ini[24] = ini[vif_at + 1];
  for (int k = 0; k < VORN_MG_TABLE_OUTPUTS; ++k) out.table[k] = table[k];
  for (int k = 0; k < VORN_MG_ETC_OUTPUTS; ++k) out.etc[k] = etc[k];
  mg_copy_outputs(rec, out);
}

}  // namespace velmora::basic
