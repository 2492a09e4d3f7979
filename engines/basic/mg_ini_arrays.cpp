/*
 * Puts a result record into a known starting state. mg_init_ini_arrays sizes the tables for the
 * model and fills them with zeros or NaN, while mg_clear_ini_fit resets the scalar fit results;
 * neither calls the other, so a full reset takes both.
 */
#include "mg_setup_run.h"

#include <limits>

#include <velmora/runtime.h>

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

void fill(DynArrayF64* a, double v) {
  const int64_t n = element_count(a);
  for (int64_t k = 0; k < n; ++k) a->data[k] = v;
}

void zeros_2d(DynArrayF64* a, int64_t m, int64_t n) {
  resize_2d(a, m, n);
  fill(a, 0.0);
}

void filled_2d(DynArrayF64* a, int64_t m, int64_t n, double v) {
  resize_2d(a, m, n);
  fill(a, v);
}

}  // namespace

void mg_clear_ini_fit(MgIniRecord& ini) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ini.converged = false;
  ini.iterations = ini.tolerance = ini.bootstrap_count = nan;
  ini.FIT = ini.FITm = ini.FITs = ini.AFIT = ini.GFI = ini.SRMR = nan;
}

void mg_init_ini_arrays(MgIniRecord& ini, int32_t N, int32_t J, int32_t P, int32_t NP, int32_t C,
                        int32_t group_count, const double* group_sizes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int64_t JC = int64_t(J) * C, PC = int64_t(P) * C, NPC = int64_t(NP) * C;
  // Each unordered pair of components counts once: P = 4 gives 6, hence 12 HTMT rows for two
  // groups, and P = 1 gives none.
  const int64_t pairs = int64_t(P) * (P - 1) / 2;
  ini.group_count = group_count;
  // Copies kMaxGroups entries whatever group_count is, so group_sizes must be that long even for a
  // single group.
  for (int32_t g = 0; g < kMaxGroups; ++g) ini.group_sizes[g] = group_sizes[g];
  ini.parameter_count = 0;
  zeros_2d(ini.R2M, C, J);
  // NaN marks a cell without a value, which a zero could not be told apart from.
  for (DynArrayF64* a : {ini.AVE, ini.Alpha, ini.rho, ini.Dimension}) filled_2d(a, C, P, nan);
  zeros_2d(ini.FLC, PC, PC);
  resize_3d(ini.VIFm, J, P, C);
  fill(ini.VIFm, nan);
  zeros_2d(ini.R2_s, C, NP);
  zeros_2d(ini.fsquared, NP, NPC);
  resize_3d(ini.VIFs, NP, NP, C);
  fill(ini.VIFs, nan);
  zeros_2d(ini.HTMT, pairs * C, 3);
  zeros_2d(ini.Matrix_HTMT, P, P);
  zeros_2d(ini.Z_imp, N, J);
  zeros_2d(ini.LV_score_std, N, NP);
  zeros_2d(ini.LV_score_cvx, N, NP);
  zeros_2d(ini.LV_MEAN_cvx, C, NP);
  zeros_2d(ini.LV_VAR_cvx, C, NP);
  zeros_2d(ini.latentcorr, NPC, NPC);
  zeros_2d(ini.corr_corres, JC, J);
  zeros_2d(ini.corZr, JC, NP);
}

}  // namespace velmora::basic
