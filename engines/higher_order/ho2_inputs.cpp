/*
 * Turns the raw pointer-and-size arguments of a call into the engine's own arrays and then decides
 * whether their shapes fit together. ho2_unpack_inputs lets the shared unpacking fill the
 * inherited part of Ho2Inputs, then adds the three second-order arrays. ho2_input_shapes_fit reads
 * only that filled record, so unpacking has to come first. It takes N, J and P1 from the data and
 * first-order weights and P2 from L2, holds the other arrays against them, and returns at the
 * first mismatch.
 */
#include "ho2_inputs.h"

#include <cstdio>

#include <velmora/runtime/run/engine_inputs.h>
#include <velmora/runtime/run/input_checks.h>

namespace velmora::higher_order {

using namespace velmora::runtime;

void ho2_unpack_inputs(
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* W2, const int32_t* W2_size,
    const double* C, const int32_t* C_size, const double* B, const int32_t* B_size,
    const double* Loadtype, const int32_t* Loadtype_size, const double* L2,
    const int32_t* L2_size, const double* Vartype, const int32_t* Vartype_size,
    const double* loc_scale, const int32_t* loc_scale_size, const double* hi_loc_scale,
    const int32_t* hi_loc_scale_size, double nbt, double itmax, double ceps, double moption,
    double missing_value, double ini_flag, double progress_mode, const char* dirp,
    const int32_t* dirp_size, const char* nmdl, const int32_t* nmdl_size, char* nz,
    const int32_t* nz_size, char* nr, const int32_t* nr_size, const double* boot_samples,
    const int32_t* boot_samples_size, const double* boot_samples_raw,
    const int32_t* boot_samples_raw_size, const double* oob_samples,
    const int32_t* oob_samples_size, const double* oob_count, const int32_t* oob_count_size,
    const double* oob_group_counts, const int32_t* oob_group_counts_size, Ho2Inputs* in) {
  runtime::unpack_inputs(
      Z, Z_size, G, G_size, W, W_size, C, C_size, B, B_size, Loadtype, Loadtype_size, Vartype,
      Vartype_size, loc_scale, loc_scale_size, nbt, itmax, ceps, moption, missing_value, ini_flag,
      progress_mode, dirp, dirp_size, nmdl, nmdl_size, nz, nz_size, nr, nr_size, boot_samples,
      boot_samples_size, boot_samples_raw, boot_samples_raw_size, oob_samples, oob_samples_size,
      oob_count, oob_count_size, oob_group_counts, oob_group_counts_size, in, false);
  copy_matrix(W2, W2_size, 2, in->W2);
  copy_matrix(L2, L2_size, 2, in->L2);
  copy_matrix(hi_loc_scale, hi_loc_scale_size, 2, in->hi_loc_scale);
  std::printf("Fill variable end\n");
}

bool ho2_input_shapes_fit(const Ho2Inputs& in, std::string* why) {
  int64_t N = 0, J = 0, P1 = 0;
  if (!data_and_weights_fit(in, &N, &J, &P1, why)) return false;
  // L2 alone sets the number of second-order components; W2, B and hi_loc_scale must agree with
  // it. An empty L2 gives P2 = 0 and NP = P1.
  const int64_t P2 = element_count(in.L2.get()), NP = P1 + P2;
  if (!is_row(in.L2.get(), P2)) return input_refused(why, "L2 is not one row.");
  // Without second-order components an empty W2 of other orders, such as 0 x 0, passes too.
  if (!is_matrix(in.W2.get(), P1, P2) && !(P2 == 0 && element_count(in.W2.get()) == 0))
    return input_refused(why, "The second-order weight pattern W2 does not have one row per component and one column per second-order component.");
  if (!loadings_fit(in, P1, J, why)) return false;
  if (!is_matrix(in.B.get(), NP, NP))
    return input_refused(why, "The path pattern B does not have one row and one column per component and second-order component.");
  if (!loadtype_fits(in, P1, why) || !sign_indicators_fit(in, P1, why)) return false;
  if (!is_row(in.hi_loc_scale.get(), P2))
    return input_refused(why, "hi_loc_scale does not hold one entry per second-order component.");
  if (element_count(in.Vartype.get()) != J) return input_refused(why, "Vartype does not hold one entry per indicator.");
  for (int64_t k = 0; k < P1; ++k) {
    const double s = in.loc_scale->data[k];
    // Zero names no indicator; otherwise the entry must be a whole number in 1..J. The range is
    // tested before the cast, so int64_t(s) only sees values it can hold, and NaN fails the
    // comparisons and is refused. With J = 6, 6 passes, but 2.5 (cast to 2) and 7 do not.
    if (!(s == 0 || (s >= 1 && s <= double(J) && s == double(int64_t(s)))))
      return input_refused(why, "loc_scale names an indicator the model does not have.");
  }
  for (int64_t k = 0; k < P2; ++k) {
    // These codes count first-order components, so the bound is P1: with J = 6 and P1 = 3, a 4 is
    // refused here though loc_scale may hold it. The sign alignment of the bootstrap uses the code
    // less 1 as a component index.
    const double s = in.hi_loc_scale->data[k];
    if (!(s == 0 || (s >= 1 && s <= double(P1) && s == double(int64_t(s)))))
      return input_refused(why, "hi_loc_scale names a component the model does not have.");
  }
  return group_variable_fits(in, N, why) && run_settings_fit(in, why);
}

}  // namespace velmora::higher_order
