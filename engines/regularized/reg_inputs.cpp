/*
 * Builds the engine's own input record for one call. The shared unpacking fills the fields
 * inherited from basic::MgInputs, then the penalty type, the number of folds and the three grids
 * are added here. Later steps can rely on each grid holding at least one value.
 */
#include "reg_inputs.h"

#include <velmora/runtime/builders.h>

#include "reg_stages.h"


namespace velmora::regularized {

using namespace velmora::runtime;

// Reads the column count of the unpacked Z, so it must run after reg_unpack_inputs.
void reg_mark_continuous(RegInputs* in) {
  resize_zeroed(in->Vartype, 1, cols(in->Z.get()));
}

// The two null pointers passed on stand for Vartype and its size, which this call does not take;
// reg_mark_continuous creates the array separately.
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
    const int32_t* oob_group_counts_size, RegInputs* in) {
  // Every indicator of this engine is continuous: no Vartype.
  runtime::unpack_inputs(
      Z, Z_size, G, G_size, W, W_size, C, C_size, B, B_size, Loadtype, Loadtype_size, nullptr,
      nullptr, loc_scale, loc_scale_size, nbt, itmax, ceps, moption, missing_value, ini_flag,
      progress_mode, dirp, dirp_size, nmdl, nmdl_size, nz, nz_size, nr, nr_size, boot_samples,
      boot_samples_size, boot_samples_raw, boot_samples_raw_size, oob_samples, oob_samples_size,
      oob_count, oob_count_size, oob_group_counts, oob_group_counts_size, in);
  // The shared unpacking has no parameters for these two or for the grids, so they are set on the
  // derived record afterwards.
  in->lnorm = lnorm;
  in->nfold = nfold;
  copy_matrix(lambda_W_grid, lambda_W_grid_size, 2, in->lambda_W_grid);
  copy_matrix(lambda_C_grid, lambda_C_grid_size, 2, in->lambda_C_grid);
  copy_matrix(lambda_B_grid, lambda_B_grid_size, 2, in->lambda_B_grid);
  // Must follow the copies. Three empty grids each become {0}, which reg_select_penalties sees as
  // a single grid point: it skips the cross-validation and takes 0 for all three penalties.
  for (DynArrayF64* grid : {in->lambda_W_grid.get(), in->lambda_C_grid.get(), in->lambda_B_grid.get()})
    reg_fill_empty_grid(grid);
}

}  // namespace velmora::regularized
