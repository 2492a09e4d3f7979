/*
 * Builds from one group's patterns everything the two-level ALS starts from: block patterns, start
 * values, stacked identities, the free-parameter list and the parameter count. ho2_setup_model
 * first clears the loadings and paths that canonical components do not have, joins what is left
 * into the A and V2 patterns, and then repeats these for each group at that group's offsets.
 * ho2_sign_start_weights works on the finished setup, one group at a time, and renews the part of
 * IV_start that depends on the weights whose signs it applies.
 */
#include "ho2_model_setup.h"

#include <velmora/runtime/linalg/products.h>

#include "ho2_numeric.h"
#include "mg_als_common.h"
#include <velmora/runtime/model/free_parameter_list.h>
#include <velmora/runtime/model/start_signs.h>
#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/run/run_rules.h>
#include "mg_setup_run.h"

namespace velmora::higher_order {

using basic::als::at;
using runtime::cols;
using runtime::rows;

namespace {

// Callers form the orders in 64 bits and they are narrowed here, so each must fit int32_t.
void zeros(DynArrayF64* a, int64_t m, int64_t n) { basic::als::fill(a, int32_t(m), int32_t(n), 0.0); }

// Copies src into dst with its first cell at the zero-based (r0, c0). Cells outside that block
// keep their values, so dst must already be sized and zeroed.
void place(const DynArrayF64* src, DynArrayF64* dst, int64_t r0, int64_t c0) {
  for (int32_t j = 0; j < cols(src); ++j)
    for (int32_t i = 0; i < rows(src); ++i) at(dst, r0 + i, c0 + j) = at(src, i, j);
}

// The pattern with its free entries (99) started: 1 each, or one draw each
// in column-major order.
void start_of(const DynArrayF64* pattern, bool draw, DynArrayF64* out, DynArrayF64* draws) {
  runtime::resize_2d(out, rows(pattern), cols(pattern));
  // The free entries are counted first so that exactly one number is drawn for each. A column {99,
  // 0, 99, 1} starts as {1, 0, 1, 1} without draws and as {u1, 0, u2, 1} with them; fixed entries
  // pass through.
  int64_t free = 0;
  for (int64_t k = 0; k < runtime::element_count(pattern); ++k) free += pattern->data[k] == 99.0;
  if (draw) runtime::uniform_column(double(free), draws);
  int64_t next = 0;
  for (int64_t k = 0; k < runtime::element_count(pattern); ++k)
    out->data[k] = pattern->data[k] == 99.0 ? (draw ? draws->data[next++] : 1.0) : pattern->data[k];
}

}  // namespace

void ho2_setup_model(const DynArrayF64* W, const DynArrayF64* W2, const DynArrayF64* C,
                     const DynArrayF64* B, const DynArrayF64* Loadtype, const DynArrayF64* L2,
                     int32_t groups, double ini_flag, Ho2ModelSetup& out) {
  const int32_t J = rows(W), P1 = cols(W), P2 = cols(W2), NP = P1 + P2, JP = J + NP;
  const int32_t G = groups;

  // 1-2. Canonical components: a canonical first-order component has no
  // loadings; a canonical second-order component no paths to its members.
  zeros(out.loading, P1, J);
  for (int32_t p = 0; p < P1; ++p)
    for (int32_t j = 0; j < J; ++j)
      at(out.loading, p, j) = at(Loadtype, 0, p) == 0 ? 0.0 : at(C, p, j);
  zeros(out.path, NP, NP);
  place(B, out.path, 0, 0);
  // Row P1 + h of the path pattern holds the paths leaving second-order component h. Members are
  // recognised by a free weight (99) in W2.
  for (int32_t h = 0; h < P2; ++h)
    if (at(L2, 0, h) == 0)
      for (int32_t i = 0; i < P1; ++i)
        if (at(W2, i, h) == 99.0) at(out.path, P1 + h, i) = 0.0;

  // 3. Extended loadings, the A pattern and the V2 pattern.
  zeros(out.extended_loading, NP, J);
  place(out.loading, out.extended_loading, 0, 0);
  // Rows P1 to NP - 1 of the extended loadings stay zero: second-order components reach the
  // indicators only through their paths.
  zeros(out.A_pattern, NP, JP);
  place(out.extended_loading, out.A_pattern, 0, 0);
  place(out.path, out.A_pattern, 0, J);
  zeros(out.V2_pattern, P1, NP);
  for (int32_t p = 0; p < P1; ++p) at(out.V2_pattern, p, p) = 1.0;
  place(W2, out.V2_pattern, 0, P1);

  // 4. Indicators without a loading, components without an incoming path.
  runtime::resize_2d(out.unloaded.get(), 1, J);
  // Both flags read the cleared patterns, not C and B, so an indicator whose only loadings
  // belonged to canonical components counts as unloaded.
  for (int32_t j = 0; j < J; ++j) {
    bool any = false;
    for (int32_t p = 0; p < P1; ++p) any = any || at(out.loading, p, j) != 0;
    out.unloaded->data[j] = !any;
  }
  runtime::resize_2d(out.exogenous.get(), 1, NP);
  for (int32_t q = 0; q < NP; ++q) {
    bool any = false;
    for (int32_t p = 0; p < NP; ++p) any = any || at(out.path, p, q) != 0;
    out.exogenous->data[q] = !any;
  }

  // 7-8. Block patterns, starts and stacked identities, group by group.
  zeros(out.W1_block, int64_t(J) * G, int64_t(P1) * G);
  zeros(out.V2_block, int64_t(P1) * G, int64_t(NP) * G);
  zeros(out.A_stacked, int64_t(NP) * G, JP);
  zeros(out.W1_start, int64_t(J) * G, int64_t(P1) * G);
  zeros(out.V2_start, int64_t(P1) * G, int64_t(NP) * G);
  zeros(out.A_start, int64_t(NP) * G, JP);
  zeros(out.IV_start, int64_t(J) * G, int64_t(JP) * G);
  zeros(out.S, int64_t(JP) * G, JP);
  const bool draw = ini_flag != 0;
  ArrayHolder<double> w1, v2, a, wv, draws(1);
  // With J = 6, P1 = 3, NP = 4 and JP = 10, group g = 1 has its W1 block at (6, 3), its V2 block
  // at (3, 4), its A rows from 4 and its IV_start block at (6, 10).
  for (int32_t g = 0; g < G; ++g) {
    place(W, out.W1_block, int64_t(g) * J, int64_t(g) * P1);
    place(out.V2_pattern, out.V2_block, int64_t(g) * P1, int64_t(g) * NP);
    place(out.A_pattern, out.A_stacked, int64_t(g) * NP, 0);
    // The draws are taken in the order W1, V2, A within each group; another order would give other
    // starts from the same random stream.
    start_of(W, draw, w1, draws);
    start_of(out.V2_pattern, draw, v2, draws);
    start_of(out.A_pattern, draw, a, draws);
    place(w1, out.W1_start, int64_t(g) * J, int64_t(g) * P1);
    place(v2, out.V2_start, int64_t(g) * P1, int64_t(g) * NP);
    place(a, out.A_start, int64_t(g) * NP, 0);
    runtime::matmul(w1, v2, wv);
    for (int32_t j = 0; j < J; ++j) at(out.IV_start, int64_t(g) * J + j, int64_t(g) * JP + j) = 1.0;
    // Each IV_start block is [I_J | W1 V2], so the product of this group's starts goes J columns
    // in, right after the identity.
    place(wv, out.IV_start, int64_t(g) * J, int64_t(g) * JP + J);
    for (int32_t k = 0; k < JP; ++k) at(out.S, int64_t(g) * JP + k, k) = 1.0;
  }

  // 9-10. Free parameters and their count: engine_basic's rule over the W1
  // block pattern, plus the free second-order weights.
  runtime::list_free_parameters(out.A_stacked, out.equality, &out.labelled_count, &out.largest_label);
  // The identity part of V2 holds ones, not 99, and adds nothing. The sum runs over all groups:
  // three free weights in W2 and two groups add 6.
  double second_order = 0;
  for (int64_t k = 0; k < runtime::element_count(out.V2_block.get()); ++k)
    second_order += out.V2_block->data[k] == 99.0;
  out.parameter_count = runtime::parameter_count(out.equality, out.labelled_count,
                                                  out.largest_label, out.W1_block) + second_order;
}

// Applies the signs to group g's block (g from 0) in both W1_start and ini_W, which must share one
// block layout. IV_start holds the product of the old weights, so W1 V2 is formed again and
// written over it; otherwise the ALS would start from a V that contradicts its W1. V2_start and
// A_start stay as they are.
void ho2_sign_start_weights(const std::vector<double>& signs, int32_t g, int32_t J, int32_t P1, int32_t NP,
                            Ho2ModelSetup& m, DynArrayF64* ini_W) {
  const int64_t r0 = int64_t(g) * J, c0 = int64_t(g) * P1;
  runtime::apply_start_signs(signs, J, P1, m.W1_start.get(), r0, c0);
  runtime::apply_start_signs(signs, J, P1, ini_W, r0, c0);
  ArrayHolder<double> w1, v2, wv;
  zeros(w1, J, P1);
  zeros(v2, P1, NP);
  for (int32_t p = 0; p < P1; ++p)
    for (int32_t j = 0; j < J; ++j) at(w1, j, p) = at(m.W1_start, r0 + j, c0 + p);
  for (int32_t q = 0; q < NP; ++q)
    for (int32_t p = 0; p < P1; ++p) at(v2, p, q) = at(m.V2_start, c0 + p, int64_t(g) * NP + q);
  runtime::matmul(w1, v2, wv);
  place(wv, m.IV_start, r0, int64_t(g) * (J + NP) + J);
}

}  // namespace velmora::higher_order
