// Model set-up of a run with second-order components: the canonical rules,
// the single-group patterns, the per-group block patterns and starting
// values the ALS routines take, the free-parameter matrix and the parameter
// count. Nothing is estimated here.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::higher_order {

using runtime::ArrayHolder;
using runtime::DynArrayF64;

struct Ho2ModelSetup {
  // One group: C (P1 x J) after the canonical rule, the extended loading
  // pattern (NP x J), B (NP x NP) after the canonical rule, the A pattern
  // [extended loadings | paths] and the V2 pattern [I_P1 | W2].
  ArrayHolder<double> loading, extended_loading, path, A_pattern, V2_pattern;
  // True where no component loads on the indicator, where no path ends at the component.
  ArrayHolder<uint8_t> unloaded, exogenous;
  // Over the C groups: W1 and V2 block-diagonal, A stacked, their starts,
  // IV = [I_J | W1_g V2_g] per block and the stacked identities.
  ArrayHolder<double> W1_block, V2_block, A_stacked, W1_start, V2_start, A_start, IV_start, S;
  ArrayHolder<double> equality;  // over the estimated entries of the A stacked pattern
  double labelled_count = 0, largest_label = 0, parameter_count = 0;
};

// W J x P1, W2 P1 x P2, C P1 x J, B NP x NP, Loadtype 1 x P1, L2 1 x P2.
// ini_flag 0 starts every free entry at 1; otherwise each group draws its
// W1, then its V2, then its A starts from the engine's stream.
void ho2_setup_model(const DynArrayF64* W, const DynArrayF64* W2, const DynArrayF64* C,
                     const DynArrayF64* B, const DynArrayF64* Loadtype, const DynArrayF64* L2,
                     int32_t groups, double ini_flag, Ho2ModelSetup& out);

// Turns group g's (0-based) first-order start weights to the signs of its
// blocks (J x P1, runtime model/start_signs) in W1_start, in the weight part
// of IV_start (W1_g V2_g formed anew) and in ini_W, which holds the start
// until the observed sample replaces it.
void ho2_sign_start_weights(const std::vector<double>& signs, int32_t g, int32_t J, int32_t P1, int32_t NP,
                            Ho2ModelSetup& m, DynArrayF64* ini_W);

}  // namespace velmora::higher_order
