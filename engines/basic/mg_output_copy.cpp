#include "mg_output_copy.h"

#include <cstdio>

#include <velmora/runtime/output_copy.h>

namespace velmora::basic {

using runtime::copy_to_buffer;
using runtime::copy_values_to_buffer;

void mg_adopt_buffer(DynArrayF64* a, double* buffer, int64_t count) {
  if (a == nullptr || buffer == nullptr || count < 1 || count > runtime::kMaxElements) return;
  if (a->owns_data && a->data != nullptr) runtime::detail::free_block(a->data);
  a->data = buffer;
  a->allocated_size = int32_t(count);
  a->owns_data = false;
}

void mg_copy_outputs(const MgRecords& rec, const MgOutputBuffers& out) {
  const MgIniRecord& s = *rec.ini;
  std::printf("INI start\n");
  if (out.converged != nullptr) *out.converged = s.converged ? 1 : 0;
  copy_values_to_buffer(&s.iterations, 1, out.ini[1]);
  copy_values_to_buffer(&s.tolerance, 1, out.ini[2]);
  copy_values_to_buffer(&s.group_sizes[0], 1, out.ini[3]);
  copy_values_to_buffer(&s.parameter_count, 1, out.ini[4]);
  const DynArrayF64* const ini_fields[] = {
      s.R2M,  s.AVE,         s.Alpha,       s.rho,        s.Dimension,    s.FLC,
      s.R2_s, s.fsquared,    s.HTMT,        s.Matrix_HTMT, s.Z_imp,       s.LV_score_std,
      s.LV_score_cvx, s.LV_MEAN_cvx, s.LV_VAR_cvx, s.latentcorr, s.corr_corres, s.corZr,
      s.VIFm, s.VIFs};
  for (int k = 0; k < 20; ++k) copy_to_buffer(ini_fields[k], out.ini[5 + k]);

  const MgTableRecord& t = *rec.table;
  std::printf("Table start\n");
  const double* const rows[] = {t.FIT, t.FITs, t.FITm, t.AFIT, t.GFI, t.SRMR};
  for (int k = 0; k < 6; ++k) copy_values_to_buffer(rows[k], 4, out.table[k]);
  copy_values_to_buffer(t.OPE, 3, out.table[6]);
  const DynArrayF64* const tables[] = {t.HTMT, t.W, t.C, t.B, t.CORF};
  for (int k = 0; k < 5; ++k) copy_to_buffer(tables[k], out.table[7 + k]);

  // FITs and FITm trade places: the caller finds FIT, FITs, FITm in 0-2.
  const MgEtcRecord& e = *rec.etc;
  std::printf("Etc start\n");
  copy_to_buffer(e.FIT_series, out.etc[0]);
  copy_to_buffer(e.FITm_series, out.etc[2]);
  copy_to_buffer(e.FITs_series, out.etc[1]);
  copy_to_buffer(e.OPE_series, out.etc[3]);
  copy_to_buffer(e.OPEm_series, out.etc[5]);
  copy_to_buffer(e.OPEs_series, out.etc[4]);
  const DynArrayF64* const rest[] = {e.MatW,        e.MatC,          e.MatB,
                                     e.boot_samples, e.boot_samples_raw, e.oob_samples,
                                     e.oob_count,   e.oob_group_counts, e.boot_samples_z,
                                     e.oob_samples_z};
  for (int k = 0; k < 10; ++k) copy_to_buffer(rest[k], out.etc[6 + k]);
}

}  // namespace velmora::basic
