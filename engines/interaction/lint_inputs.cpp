/*
 * Copies the call's arguments into the engine's own holders and checks their shapes against each
 * other before a model is sized from them. lint_unpack_inputs hands the common arguments to
 * unpack_inputs and adds the interaction and penalty ones itself. lint_input_shapes_fit takes N, J
 * and P from the data and weights, tests the rest against them and stops at the first misfit.
 */
#include "lint_inputs.h"

#include <reg_stages.h>
#include <cmath>

#include <velmora/runtime/run/engine_inputs.h>
#include <velmora/runtime/run/input_checks.h>

namespace velmora::interaction {

using namespace velmora::runtime;

void lint_unpack_inputs(
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* IA, const int32_t* IA_size,
    const double* Loadtype, const int32_t* Loadtype_size, const double* lambda_B_grid,
    const int32_t* lambda_B_grid_size, const double* loc_scale, const int32_t* loc_scale_size,
    double nbt, double itmax, double ceps, double moption, double missing_value, double lnorm,
    double ini_flag, double progress_mode, double nfold, const char* dirp,
    const int32_t* dirp_size, const char* nmdl, const int32_t* nmdl_size, char* nz,
    const int32_t* nz_size, char* nr, const int32_t* nr_size, const double* boot_samples,
    const int32_t* boot_samples_size, const double* boot_samples_raw,
    const int32_t* boot_samples_raw_size, const double* oob_samples,
    const int32_t* oob_samples_size, const double* oob_count, const int32_t* oob_count_size,
    const double* oob_group_counts, const int32_t* oob_group_counts_size, LintInputs* in) {
  // The two nulls fill the place of an argument pair this engine does not take; the order of the
  // others has to match unpack_inputs.
  unpack_inputs(Z, Z_size, G, G_size, W, W_size, C, C_size, B, B_size, Loadtype,
                Loadtype_size, nullptr, nullptr, loc_scale, loc_scale_size, nbt, itmax,
                ceps, moption, missing_value, ini_flag, progress_mode, dirp, dirp_size,
                nmdl, nmdl_size, nz, nz_size, nr, nr_size, boot_samples,
                boot_samples_size, boot_samples_raw, boot_samples_raw_size, oob_samples,
                oob_samples_size, oob_count, oob_count_size, oob_group_counts,
                oob_group_counts_size, in);
  copy_matrix(IA, IA_size, 2, in->IA);
  copy_matrix(lambda_B_grid, lambda_B_grid_size, 2, in->lambda_B_grid);
  // An empty grid acts as the one value 0 from here on: no cross-validation.
  regularized::reg_fill_empty_grid(in->lambda_B_grid);
  in->lnorm = lnorm;
  in->nfold = nfold;
}

bool lint_input_shapes_fit(const LintInputs& in, std::string* why) {
  int64_t N = 0, J = 0, P = 0;
  // Fills N, J and P, which the later checks use, so it has to run first.
  if (!data_and_weights_fit(in, &N, &J, &P, why) || !loadings_fit(in, P, J, why)) return false;
  const DynArrayF64* IA = in.IA.get();
  // An empty IA of whatever shape counts as no terms, and B must then be P x P.
  const int64_t I = element_count(IA) == 0 ? 0 : rows(IA);
  if (I > 0 && !is_matrix(IA, I, 2))
    return input_refused(why, "The interaction list IA does not hold two components per term.");
  // With P = 3 and I = 2, B must be 5 x 5.
  if (!is_matrix(in.B.get(), P + I, P + I))
    return input_refused(why, "The path pattern B does not have one row and one column per component and interaction term.");
  if (!loadtype_fits(in, P, why) || !sign_indicators_fit(in, P, why)) return false;
  for (int64_t k = 0; k < I * 2; ++k) {
    // The negated test also refuses NaN, for which the comparisons are false; with P = 3, the
    // values 2.5 and 4 are refused too.
    const double a = IA->data[k];
    if (!(a >= 1 && a <= double(P) && a == std::floor(a)))
      return input_refused(why, "The interaction list IA names a component the model does not have.");
  }
  if (!group_variable_fits(in, N, why) || !run_settings_fit(in, why)) return false;
  // The grid is read only with a penalty.
  return !(in.lnorm == 1 || in.lnorm == 2) || penalty_grid_fits(in.lambda_B_grid, why);
}

}  // namespace velmora::interaction
