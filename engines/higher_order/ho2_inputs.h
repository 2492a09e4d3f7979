// The engine's own copies of one vorn_mg_ho2 call's inputs: engine_basic's
// inputs plus the second-order weight pattern, the Loadtype of the
// second-order components and their sign-fixing components.
#pragma once

#include <cstdint>
#include <string>

#include "mg_unpack.h"

namespace velmora::higher_order {

using runtime::ArrayHolder;

// W holds the first-order weight pattern (J x P1), B the paths over all NP
// constructs; W2 is P1 x P2, L2 and hi_loc_scale 1 x P2.
struct Ho2Inputs : basic::MgInputs {
  ArrayHolder<double> W2, L2, hi_loc_scale;
};

// Copies the 47 input arguments: engine_basic's as vorn_mg copies them,
// then the three second-order ones.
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
    const double* oob_group_counts, const int32_t* oob_group_counts_size, Ho2Inputs* in);

// With Z of N x J and W of J x P1: W2 is P1 x P2 with P2 the entries of L2,
// C P1 x J, B NP x NP, Loadtype and loc_scale P1 entries, hi_loc_scale P2,
// Vartype J, G has no row or N rows, and the run settings fit. False with
// the reason otherwise.
bool ho2_input_shapes_fit(const Ho2Inputs& in, std::string* why);

}  // namespace velmora::higher_order
