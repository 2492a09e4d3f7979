// The engine's own copies of the inputs of one vorn_lint call: engine_basic's
// inputs (no Vartype: every indicator is continuous) with the pair list of
// the product terms, the path-penalty grid, the penalty type and the number
// of folds of its cross-validation.
#pragma once

#include <cstdint>
#include <string>

#include "mg_unpack.h"

namespace velmora::interaction {

using runtime::ArrayHolder;

struct LintInputs : basic::MgInputs {
  ArrayHolder<double> IA;             // I x 2 component pairs, 1-based
  ArrayHolder<double> lambda_B_grid;  // 1 x L; a grid without any value is {0}
  double lnorm = 0;                   // 1 lasso, 2 ridge, anything else no penalty
  double nfold = 0;                   // folds of the cross-validation
};

// Copies the 45 input arguments of vorn_lint, in argument order; the
// indicator names and the names of the components and product terms are
// split in place.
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
    const double* oob_group_counts, const int32_t* oob_group_counts_size, LintInputs* in);

// engine_basic's check over this engine's inputs: with Z of N x J and W of
// J x P, C is P x J, IA is I x 2 and names components 1..P, B is
// (P + I) x (P + I), Loadtype and loc_scale hold P entries in one row, G has
// no row or N rows, the run settings fit, and with a penalty every grid
// value is at least 0. False with the reason in *why.
bool lint_input_shapes_fit(const LintInputs& in, std::string* why);

}  // namespace velmora::interaction
