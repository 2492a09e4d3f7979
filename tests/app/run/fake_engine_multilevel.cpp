// The stand-in of engine_multilevel: records what vorn_multilevel receives and fills its buffers
// (the between-group tables 14 and 15 stand for standard deviations, which Main stores rounded).
#include "fake_engine.h"

#include "velmora/api/multilevel.h"

extern "C" VELMORA_ENGINE_EXPORT int32_t vorn_multilevel(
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
    double ini_flag,
    double progress_mode,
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
    double* ini30,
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
    double* table12,
    double* table13,
    double* table14,
    double* table15,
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
    double* etc15,
    double* etc16,
    double* etc17) {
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
  f.ini_flag = ini_flag;
  f.progress_mode = progress_mode;
  f.dirp = dirp;
  f.dirp_size = dirp_size;
  f.nmdl = nmdl;
  f.nmdl_size = nmdl_size;
  f.nz = nz;
  f.nz_size = nz_size;
  f.nr = nr;
  f.nr_size = nr_size;
  keep_in_order(f.sb, boot_samples, boot_samples_raw, oob_samples, oob_count, oob_group_counts);
  keep_in_order(f.sb_size, boot_samples_size, boot_samples_raw_size, oob_samples_size, oob_count_size, oob_group_counts_size);
  f.ini0 = ini0;
  keep_in_order(f.ini + 1, ini1, ini2, ini3, ini4, ini5, ini6, ini7, ini8, ini9, ini10, ini11, ini12, ini13, ini14, ini15, ini16, ini17, ini18, ini19, ini20, ini21, ini22, ini23, ini24, ini25, ini26, ini27, ini28, ini29, ini30);
  keep_in_order(f.table, table0, table1, table2, table3, table4, table5, table6, table7, table8, table9, table10, table11, table12, table13, table14, table15);
  keep_in_order(f.etc, etc0, etc1, etc2, etc3, etc4, etc5, etc6, etc7, etc8, etc9, etc10, etc11, etc12, etc13, etc14, etc15, etc16, etc17);
  fake_engine(4, f);
  return 7;
}
