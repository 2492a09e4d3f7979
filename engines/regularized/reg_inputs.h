// The engine's own copies of the inputs of one vorn_reg call: engine_basic's
// inputs (no Vartype: every indicator is continuous) with the penalty type,
// the number of folds and the three penalty grids.
#pragma once

#include <cstdint>

#include "mg_unpack.h"
#include "reg_stages.h"

namespace velmora::regularized {

using runtime::ArrayHolder;

struct RegInputs : basic::MgInputs {
  double lnorm = 0;  // 1 lasso, 2 ridge
  double nfold = 0;  // folds of the cross-validation
  // 1 x n each; a grid without any value is {0}.
  ArrayHolder<double> lambda_W_grid, lambda_C_grid, lambda_B_grid;
};

// Copies the 47 input arguments of vorn_reg, in argument order; the name
// texts are split in place.
void reg_unpack_inputs(
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* Loadtype, const int32_t* Loadtype_size,
    const double* loc_scale, const int32_t* loc_scale_size, double nbt, double itmax, double ceps,
    double moption, double missing_value, double lnorm, double ini_flag, double progress_mode,
    double nfold, const double* lambda_W_grid, const int32_t* lambda_W_grid_size,
    const double* lambda_C_grid, const int32_t* lambda_C_grid_size, const double* lambda_B_grid,
    const int32_t* lambda_B_grid_size, const char* dirp, const int32_t* dirp_size,
    const char* nmdl, const int32_t* nmdl_size, char* nz, const int32_t* nz_size, char* nr,
    const int32_t* nr_size, const double* boot_samples, const int32_t* boot_samples_size,
    const double* boot_samples_raw, const int32_t* boot_samples_raw_size,
    const double* oob_samples, const int32_t* oob_samples_size, const double* oob_count,
    const int32_t* oob_count_size, const double* oob_group_counts,
    const int32_t* oob_group_counts_size, RegInputs* in);

// Vartype becomes 1 x J zeros (J the columns of Z): every indicator of this
// engine is continuous.
void reg_mark_continuous(RegInputs* in);

}  // namespace velmora::regularized
