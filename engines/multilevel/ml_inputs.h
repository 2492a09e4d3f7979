// The engine's own copies of one vorn_multilevel call's inputs.
#pragma once

#include <cstdint>

#include <velmora/runtime/dyn_array.h>
#include <velmora/runtime/engine_inputs.h>

namespace velmora::multilevel {

using runtime::ArrayHolder;
using runtime::NameList;

struct MlInputs {
  ArrayHolder<double> Z, G, W, C, B, Loadtype, loc_scale;
  double nbt = 0, itmax = 0, ceps = 0, moption = 0, missing_value = 0;
  double ini_flag = 0, progress_mode = 0;
  ArrayHolder<char> dirp, nmdl;
  ArrayHolder<double> boot_samples{3}, boot_samples_raw{3}, oob_samples{3};
  ArrayHolder<double> oob_count{2}, oob_group_counts{2};
  NameList indicator_names, component_names;
};

// Copies the 39 input arguments of vorn_multilevel in argument order between
// "Fill variable start" and "Fill variable end", then splits the name texts
// in place.
void ml_unpack_inputs(
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* Loadtype, const int32_t* Loadtype_size,
    const double* loc_scale, const int32_t* loc_scale_size, double nbt, double itmax, double ceps,
    double moption, double missing_value, double ini_flag, double progress_mode, const char* dirp,
    const int32_t* dirp_size, const char* nmdl, const int32_t* nmdl_size, char* nz,
    const int32_t* nz_size, char* nr, const int32_t* nr_size, const double* boot_samples,
    const int32_t* boot_samples_size, const double* boot_samples_raw,
    const int32_t* boot_samples_raw_size, const double* oob_samples,
    const int32_t* oob_samples_size, const double* oob_count, const int32_t* oob_count_size,
    const double* oob_group_counts, const int32_t* oob_group_counts_size, MlInputs* in);

}  // namespace velmora::multilevel
