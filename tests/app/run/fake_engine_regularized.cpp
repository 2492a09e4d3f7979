// The stand-in of engine_regularized: records what vorn_reg receives and fills its buffers.
#include "fake_engine.h"

#include "velmora/api/regularized.h"

extern "C" VELMORA_ENGINE_EXPORT int32_t vorn_reg(
    const double* Z,
    const int32_t* Z_size,
    const double* G,
    const int32_t* G_size,
    const double* W,
    const int32_t* W_size,
    const double* C,
    const int32_t* C_size,
    const double* B,
    const int32_t* B_size,
    const double* Loadtype,
    const int32_t* Loadtype_size,
    const double* loc_scale,
    const int32_t* loc_scale_size,
    double nbt,
    double itmax,
    double ceps,
    double moption,
    double missing_value,
    double lnorm,
    double ini_flag,
    double progress_mode,
    double nfold,
    const double* lambda_W_grid,
    const int32_t* lambda_W_grid_size,
    const double* lambda_C_grid,
    const int32_t* lambda_C_grid_size,
    const double* lambda_B_grid,
    const int32_t* lambda_B_grid_size,
    const char* dirp,
    const int32_t* dirp_size,
    const char* nmdl,
    const int32_t* nmdl_size,
    char* nz,
    const int32_t* nz_size,
    char* nr,
    const int32_t* nr_size,
    const double* boot_samples,
    const int32_t* boot_samples_size,
    const double* boot_samples_raw,
    const int32_t* boot_samples_raw_size,
    const double* oob_samples,
    const int32_t* oob_samples_size,
    const double* oob_count,
    const int32_t* oob_count_size,
    const double* oob_group_counts,
    const int32_t* oob_group_counts_size,
    int32_t* ini0,
    double* ini1,
    double* ini2,
    double* ini3,
    double* ini4,
    double* ini5,
    double* ini6,
    double* ini7,
    double* ini8,
    double* ini9,
    double* ini10,
    double* ini11,
    double* ini12,
    double* ini13,
    double* ini14,
    double* ini15,
    double* ini16,
    double* ini17,
    double* ini18,
    double* ini19,
    double* ini20,
    double* ini21,
    double* ini22,
    double* ini23,
    double* ini24,
    double* ini25,
    double* ini26,
    double* ini27,
    double* ini28,
    double* ini29,
    double* table0,
    double* table1,
    double* table2,
    double* table3,
    double* table4,
    double* table5,
    double* table6,
    double* table7,
    double* table8,
    double* table9,
    double* table10,
    double* table11,
    double* etc0,
    double* etc1,
    double* etc2,
    double* etc3,
    double* etc4,
    double* etc5,
    double* etc6,
    double* etc7,
    double* etc8,
    double* etc9,
    double* etc10,
    double* etc11,
    double* etc12,
    double* etc13,
    double* etc14,
    double* etc15) {
  FakeInputs f{};
  f.Z = Z;
  f.Z_size = Z_size;
  f.G = G;
  f.G_size = G_size;
  f.W = W;
  f.W_size = W_size;
  f.C = C;
  f.C_size = C_size;
  f.B = B;
  f.B_size = B_size;
  f.Loadtype = Loadtype;
  f.Loadtype_size = Loadtype_size;
  f.loc_scale = loc_scale;
  f.loc_scale_size = loc_scale_size;
  f.nbt = nbt;
  f.itmax = itmax;
  f.ceps = ceps;
  f.moption = moption;
  f.missing_value = missing_value;
  f.lnorm = lnorm;
  f.ini_flag = ini_flag;
  f.progress_mode = progress_mode;
  f.nfold = nfold;
  f.lw = lambda_W_grid;
  f.lw_size = lambda_W_grid_size;
  f.lc = lambda_C_grid;
  f.lc_size = lambda_C_grid_size;
  f.lb = lambda_B_grid;
  f.lb_size = lambda_B_grid_size;
  f.dirp = dirp;
  f.dirp_size = dirp_size;
  f.nmdl = nmdl;
  f.nmdl_size = nmdl_size;
  f.nz = nz;
  f.nz_size = nz_size;
  f.nr = nr;
  f.nr_size = nr_size;
  f.sb[0] = boot_samples;
  f.sb_size[0] = boot_samples_size;
  f.sb[1] = boot_samples_raw;
  f.sb_size[1] = boot_samples_raw_size;
  f.sb[2] = oob_samples;
  f.sb_size[2] = oob_samples_size;
  f.sb[3] = oob_count;
  f.sb_size[3] = oob_count_size;
  f.sb[4] = oob_group_counts;
  f.sb_size[4] = oob_group_counts_size;
  f.ini0 = ini0;
  f.ini[1] = ini1;
  f.ini[2] = ini2;
  f.ini[3] = ini3;
  f.ini[4] = ini4;
  f.ini[5] = ini5;
  f.ini[6] = ini6;
  f.ini[7] = ini7;
  f.ini[8] = ini8;
  f.ini[9] = ini9;
  f.ini[10] = ini10;
  f.ini[11] = ini11;
  f.ini[12] = ini12;
  f.ini[13] = ini13;
  f.ini[14] = ini14;
  f.ini[15] = ini15;
  f.ini[16] = ini16;
  f.ini[17] = ini17;
  f.ini[18] = ini18;
  f.ini[19] = ini19;
  f.ini[20] = ini20;
  f.ini[21] = ini21;
  f.ini[22] = ini22;
  f.ini[23] = ini23;
  f.ini[24] = ini24;
  f.ini[25] = ini25;
  f.ini[26] = ini26;
  f.ini[27] = ini27;
  f.ini[28] = ini28;
  f.ini[29] = ini29;
  f.table[0] = table0;
  f.table[1] = table1;
  f.table[2] = table2;
  f.table[3] = table3;
  f.table[4] = table4;
  f.table[5] = table5;
  f.table[6] = table6;
  f.table[7] = table7;
  f.table[8] = table8;
  f.table[9] = table9;
  f.table[10] = table10;
  f.table[11] = table11;
  f.etc[0] = etc0;
  f.etc[1] = etc1;
  f.etc[2] = etc2;
  f.etc[3] = etc3;
  f.etc[4] = etc4;
  f.etc[5] = etc5;
  f.etc[6] = etc6;
  f.etc[7] = etc7;
  f.etc[8] = etc8;
  f.etc[9] = etc9;
  f.etc[10] = etc10;
  f.etc[11] = etc11;
  f.etc[12] = etc12;
  f.etc[13] = etc13;
  f.etc[14] = etc14;
  f.etc[15] = etc15;
  fake_engine(5, f);
  return 7;
}
