// Alternating least squares of a model with second-order components over
// one or more groups: continuous data, least-squares imputation of missing
// cells, and optimal scaling of nominal and ordinal indicators. Each is
// engine_basic's stacked ALS with a second weight level: group g's weights
// are W1_g V2_g, V2_g = [I_P1 | W2_g]. Without second-order components the
// one-level routines run as they stand.
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::basic {
struct MgGroupCrossProducts;  // engines/basic/mg_group_cross_products.h
namespace als {
class StackedScratch;  // engines/basic/mg_als_stacked.h
}
}  // namespace velmora::basic

namespace velmora::higher_order {

using runtime::DynArrayF64;

// Each routine takes an optional scratch whose working records outlive the
// call: a run driver that keeps one per thread allocates no records from
// sample to sample once the first call has sized them.

// Z N x JC in the group block layout; W1 JC x P1C and V2 P1C x NPC block-
// diagonal with their patterns (99 free); A NPC x (J+NP) stacked with its
// pattern (>= 1 estimated); V JC x (J+NP)C with I_J in every block; S the C
// stacked identities of order J+NP; equality over the free list of A;
// loc_scale P1 entries (indicator 1..J), hi_loc_scale P2 entries
// (first-order component 1..P1); the group row table (first_g at element g,
// last_g at element T + g, size {T, 2}). Outputs: W_full = W1 V2, the scores
// Gamma on the reduced rows, f, residual_ss C x (J+NP), it, improvement;
// when cross_products is given, every group's Z_g'Z_g as the ALS summed it.
void ho2_als_multigroup(const DynArrayF64* Z, const DynArrayF64* W1_pattern,
                        const DynArrayF64* V2_pattern, const DynArrayF64* A_pattern,
                        DynArrayF64* W1, DynArrayF64* V2, DynArrayF64* A, DynArrayF64* V,
                        const DynArrayF64* S, const DynArrayF64* equality, double J, double P1,
                        double NP, double C, double itmax, double ceps,
                        const DynArrayF64* loc_scale, const DynArrayF64* hi_loc_scale,
                        const double* group_ranges, const int32_t* group_ranges_size,
                        DynArrayF64* W_full, DynArrayF64* Gamma, double* f,
                        DynArrayF64* residual_ss, double* it, double* improvement,
                        basic::als::StackedScratch* scratch = nullptr,
                        basic::MgGroupCrossProducts* cross_products = nullptr);

// As ho2_als_multigroup on all N rows, the cells of Xb equal to
// missing_value (NaN cells when it is NaN) re-estimated in every pass; Z is
// changed in place and Gamma has N rows.
void ho2_als_impute(DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* W1_pattern,
                    const DynArrayF64* V2_pattern, const DynArrayF64* A_pattern,
                    DynArrayF64* W1, DynArrayF64* V2, DynArrayF64* A, DynArrayF64* V,
                    const DynArrayF64* S, const DynArrayF64* equality, double J, double P1,
                    double NP, double C, double missing_value, double itmax, double ceps,
                    const DynArrayF64* loc_scale, const DynArrayF64* hi_loc_scale,
                    const double* group_ranges, const int32_t* group_ranges_size,
                    DynArrayF64* W_full, DynArrayF64* Gamma, double* f,
                    DynArrayF64* residual_ss, double* it, double* improvement,
                    basic::als::StackedScratch* scratch = nullptr);

// As ho2_als_multigroup on all N rows, the nominal and ordinal columns of Z
// (Vartype 1 and 2) quantified from the data-scale rows Xb in every pass;
// group_sizes N_1 .. N_C. Z comes back as quantified in the last pass.
void ho2_als_nonmetric(DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* W1_pattern,
                       const DynArrayF64* V2_pattern, const DynArrayF64* A_pattern,
                       DynArrayF64* W1, DynArrayF64* V2, DynArrayF64* A, DynArrayF64* V,
                       const DynArrayF64* S, const DynArrayF64* Vartype,
                       const DynArrayF64* equality, double J, double P1, double NP, double C,
                       const double* group_sizes, const DynArrayF64* loc_scale,
                       const DynArrayF64* hi_loc_scale, const double* group_ranges,
                       const int32_t* group_ranges_size, double itmax, double ceps,
                       DynArrayF64* W_full, DynArrayF64* Gamma, double* f,
                       DynArrayF64* residual_ss, double* it, double* improvement,
                       basic::als::StackedScratch* scratch = nullptr);

}  // namespace velmora::higher_order
