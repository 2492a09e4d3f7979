/*
 * Turns a drawn sample's per-group product matrices and column sums into the three out-of-bag
 * errors without reading a row. The first function checks every shape, folds loadings and paths
 * into one table of score coefficients, points one block per group at the existing arrays and
 * leaves the summing to the runtime's oob_product_errors. The results are written only after that
 * call succeeds, so a false return leaves them untouched. The second function then rebuilds the
 * rows for the row-based errors.
 */
#include "mg_oob_products.h"

#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap/centred_moments.h>

namespace velmora::basic {

using namespace velmora::runtime;

bool mg_prediction_errors_of_products(const DrawnSample& s, const DynArrayF64* W, const DynArrayF64* A,
                                      const DynArrayF64* L, double Jd, double Pd, double Cd, double* overall,
                                      double* structural, double* measurement, MgOobScratch& scratch) {
  const int64_t J = int64_t(Jd), P = int64_t(Pd), C = int64_t(Cd), JP = J + P, S = P * C;
  // The groups' J x J products are stacked into J*C rows; these sizes bound the pointer offsets
  // taken below.
  if (!s.oob_products_formed || !s.counts_form || s.group_count != C || C < 1 || J < 1 || P < 1 ||
      int64_t(s.oob_count.size()) != C || !(s.oob_total > 0) || rows(s.oob_products.get()) != J * C ||
      cols(s.oob_products.get()) != J || int64_t(s.oob_column_sums.size()) != J * C)
    return false;
  if (rows(W) != J * C || cols(W) != S || rows(A) != S || cols(A) < JP || rows(L) != JP * C || cols(L) < JP)
    return false;
  // Score (g, p) enters variable q's error through L's row of the group's
  // component and, less, through A: the same terms on every group's rows.
  std::vector<double>& K = scratch.score_terms;
  // One column of S entries per variable. With J=2, P=1, C=2, entry g=1, p=0, q=2 is K[5]: L's row
  // 5 less A's row 1, both in column 2.
  K.resize(size_t(S * JP));
  const int64_t ldl = rows(L), lda = rows(A);
  for (int64_t q = 0; q < JP; ++q)
    for (int64_t g = 0; g < C; ++g)
      for (int64_t p = 0; p < P; ++p)
        K[size_t(q * S + g * P + p)] = L->data[q * ldl + g * JP + J + p] - A->data[q * lda + g * P + p];
  std::vector<OobProductBlock>& blocks = scratch.product_blocks;
  blocks.resize(size_t(C));
  for (int64_t g = 0; g < C; ++g) {
    OobProductBlock& b = blocks[size_t(g)];
    // Blocks only borrow pointers, so nothing they point at may be resized before
    // oob_product_errors returns. The leading dimensions are those of the whole stacks, not of one
    // group's part.
    b.gram = s.oob_products->data + g * J;
    b.ld_gram = J * C;
    b.column_sums = s.oob_column_sums.data() + g * J;
    b.rows = double(s.oob_count[size_t(g)]);
    b.weights = W->data + g * J;
    b.ld_weights = rows(W);
    b.observed = L->data + g * JP;
    b.ld_observed = ldl;
    b.scores = K.data();
    b.ld_scores = S;
  }
  std::vector<double>& d = scratch.errors;
  d.assign(size_t(JP), 0.0);
  if (!oob_product_errors(blocks.data(), int32_t(C), J, S, JP, OobScoreScaling{true, true}, d.data(),
                          scratch.product_work))
    return false;
  double sum_m = 0, sum_s = 0, sum_all = 0;
  // With J=2, P=1, C=2 and sums 4, 2, 6, the shares are 2, 1, 3: measurement 1.5, structural 3,
  // overall 2.
  for (int64_t v = 0; v < JP; ++v) {
    const double dv = d[size_t(v)] / Cd;
    sum_all += dv;
    (v < J ? sum_m : sum_s) += dv;
  }
  *measurement = sum_m / Jd;
  *structural = sum_s / Pd;
  *overall = sum_all / double(JP);
  return true;
}

void mg_counts_out_of_bag_rows_of_groups(const DrawnSample& s, const double* by_rows, DynArrayF64* out) {
  const int64_t C = s.group_count, J = C > 0 ? int64_t(s.oob_offsets.size()) / C : 0;
  const int64_t n = int64_t(s.oob_total);
  // Zeroed first because each group fills only its own block; its columns must read 0 on other
  // groups' rows.
  resize_zeroed(out, n, J * C);
  for (int64_t g = 0; g < C; ++g) {
    // o0 is both the group's start in out_of_bag_rows and its first output row. With n=10, J=3,
    // g=1, o0=6, writing starts at element 3*10+6=36.
    const int64_t at = g * J, o0 = s.oob_first[size_t(g)], no = s.oob_count[size_t(g)];
    scaled_rows(by_rows, J, J, s.out_of_bag_rows.data() + o0, 0, no, &s.oob_centre[size_t(at)],
                &s.oob_offsets[size_t(at)], &s.oob_unit_coefficients[size_t(at)], out->data + at * n + o0, n);
  }
}

}  // namespace velmora::basic
