#include "ml_output_copy.h"

#include <cstdio>

#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>
#include <velmora/runtime/arrays/scalar.h>

namespace velmora::multilevel {

using runtime::print_dims;

using runtime::copy_to_buffer;
using runtime::copy_values_to_buffer;

void ml_skip_group_wise_outputs(MlOutputBuffers* out) {
  for (int e : {23, 24, 29, 30}) out->ini[e] = nullptr;
  for (int e : {12, 13}) out->table[e] = nullptr;
  for (int e : {13, 16, 17}) out->etc[e] = nullptr;
}

void ml_print_sizes(const MlRecords& rec) {
  const MlIniRecord& s = rec.ini;
  print_dims("R2m", s.R2m.get());
  print_dims("Z imp", s.Z_imp.get());
  print_dims("cor cor", s.corr_corres.get());
  print_dims("cor zr", s.corZr.get());
  print_dims("mls", s.mls.get());
  print_dims("mvls", s.mvls.get());
  print_dims("var c", s.var_c.get());
  print_dims("vifm", s.vifm.get());
  std::printf("\n");
  const MlTableRecord& t = rec.table;
  print_dims("W", t.W.get());
  print_dims("C", t.C.get());
  print_dims("mls", t.mls.get());
  print_dims("mvls", t.mvls.get());
  std::printf("\n");
  const MlEtcRecord& e = rec.etc;
  print_dims("MATw", e.MATw.get());
  print_dims("MATload", e.MATload.get());
  print_dims("z0_ib_norm", e.z0_ib_norm.get());
  print_dims("mls", e.mls.get());
}

void ml_copy_outputs(const MlRecords& rec, const MlOutputBuffers& out) {
  const MlIniRecord& s = rec.ini;
  std::printf("INI start\n");
  if (out.converged != nullptr) {
    *out.converged = s.converged ? 1 : 0;
    runtime::write_sample_flags(s.sample_states, out.converged + 1);
  }
  copy_values_to_buffer(&s.iterations, 1, out.ini[1]);
  copy_values_to_buffer(&s.tolerance, 1, out.ini[2]);
  copy_values_to_buffer(&s.group_sizes[0], 1, out.ini[3]);
  copy_values_to_buffer(&s.parameter_count, 1, out.ini[4]);
  const DynArrayF64* const ini_fields[] = {
      s.R2m,        s.AVE,          s.Alpha,        s.rho,         s.Dimension,   s.FLC,
      s.R2_s,       s.fsquared,     s.HTMT,         s.Matrix_HTMT, s.Z_imp,       s.LV_score_std,
      s.LV_score_cvx, s.LV_MEAN_cvx, s.LV_VAR_cvx,  s.latentcorr,  s.corr_corres, s.corZr,
      s.group_paths, s.mls,         s.group_paths_var, s.mvls,     s.var_b,       s.var_c,
      s.vifm,       s.VIFs};
  for (int k = 0; k < 26; ++k) copy_to_buffer(ini_fields[k], out.ini[5 + k]);

  const MlTableRecord& t = rec.table;
  std::printf("Table start\n");
  copy_values_to_buffer(t.FIT, 4, out.table[0]);
  copy_values_to_buffer(t.FITs, 4, out.table[1]);
  copy_values_to_buffer(t.FITm, 4, out.table[2]);
  copy_values_to_buffer(t.AFIT, 4, out.table[3]);
  copy_values_to_buffer(t.OPE, 3, out.table[6]);
  const DynArrayF64* const tables[] = {t.HTMT, t.W,           t.C,    t.B,
                                       t.CORF, t.group_paths, t.mls,  t.group_paths_var,
                                       t.mvls};
  for (int k = 0; k < 9; ++k) copy_to_buffer(tables[k], out.table[7 + k]);

  // FITs and FITm trade places, and the group-wise replicates follow the
  // stored samples.
  const MlEtcRecord& e = rec.etc;
  std::printf("Etc start\n");
  const DynArrayF64* const etc_fields[] = {
      e.FIT_series,  e.FITs_series,      e.FITm_series, e.OPE_series,       e.OPEs_series,
      e.OPEm_series, e.MATw,             e.MATload,     e.MatB,             e.z0_ib_norm,
      e.boot_samples_raw, e.oob_samples, e.oob_count,   e.oob_group_counts, e.boot_samples_z,
      e.oob_samples_z, e.group_paths_series, e.mls};
  for (int k = 0; k < 18; ++k) copy_to_buffer(etc_fields[k], out.etc[k]);
}

}  // namespace velmora::multilevel
