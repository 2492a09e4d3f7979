// Least-squares imputation inside the interaction iterations. With
// H = [V | 0] - [W | 0] A (J x M) and U = [0 | T] A - [0 | T] (N x M) the
// residual is Psi - Gamma A = Z H - U, so a missing cell (n, j) takes the
// value that minimises row n of that residual with the rest of the row held:
// ((U - Z_(-j) H) h_j)(n) / h_j'h_j. Only the missing rows of that vector are
// formed; columns are visited in order, each seeing the new values of the
// columns before it.
#include <cmath>

#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "lint_als_core.h"
#include "lint_terms.h"
#include "mg_als_common.h"
#include "mg_product_nonzero.h"

namespace velmora::interaction {

using basic::als::at;
using basic::als::copy_block;

void lint_impute_cells(DynArrayF64* Z, const DynArrayF64* H, const DynArrayF64* A,
                       const DynArrayF64* scores, int32_t P,
                       const std::vector<std::vector<int32_t>>& missing_rows,
                       DynArrayF64* hv, DynArrayF64* hh, DynArrayF64* ah) {
  const int32_t N = runtime::rows(Z), J = runtime::rows(H), M = runtime::cols(H);
  const int32_t K = runtime::cols(scores) - P;
  for (int32_t j = 0; j < J && size_t(j) < missing_rows.size(); ++j) {
    const std::vector<int32_t>& missing = missing_rows[size_t(j)];
    if (missing.empty()) continue;
    runtime::resize_1d(hv, M);
    double d = 0.0;
    for (int32_t i = 0; i < M; ++i) {
      hv->data[i] = at(H, j, i);
      d += hv->data[i] * hv->data[i];
    }
    runtime::matvec(H, hv, hh);  // H h_j (J)
    runtime::matvec(A, hv, ah);  // A h_j (Q)
    for (int32_t n : missing) {
      double uh = 0.0;
      for (int32_t k = 0; k < K; ++k)
        uh += at(scores, n, P + k) * (ah->data[P + k] - hv->data[J + P + k]);
      double zh = 0.0;
      for (int32_t l = 0; l < J; ++l)
        if (l != j) zh += at(Z, n, l) * hh->data[l];
      at(Z, n, j) = (uh - zh) / d;
    }
    double ss = 0.0;
    for (int32_t n = 0; n < N; ++n) ss += at(Z, n, j) * at(Z, n, j);
    const double s = std::sqrt(ss / double(N));
    for (int32_t n = 0; n < N; ++n) at(Z, n, j) /= s;
  }
}

void InteractionAls::impute() {
  DynArrayF64* Z = m_.Z_writable;
  // H from the weights of this iteration's weight step.
  copy_block(m_.A, 0, 0, P_, M_, ad_);
  runtime::matmul(m_.W, ad_, h_);
  for (int32_t i = 0; i < M_; ++i)
    for (int32_t j = 0; j < J_; ++j)
      at(h_, j, i) = (i < J_ + P_ ? at(m_.V, j, i) : 0.0) - at(h_, j, i);
  // The product terms are those of the start of the iteration.
  lint_impute_cells(Z, h_, m_.A, G_, P_, missing_rows_, hv_, col_, ah_);
  for (const std::vector<int32_t>& rows_j : missing_rows_)
    if (!rows_j.empty()) z_changed_ = true;
  // Weights re-standardised on the updated data, V rebuilt around them.
  basic::matmul_nonzero_terms(Z, m_.W, wz_);
  lint_column_std_pop(wz_, sd_);
  for (int32_t p = 0; p < P_; ++p)
    for (int32_t j = 0; j < J_; ++j) at(m_.W, j, p) /= sd_->data[p];
  for (int32_t c = 0; c < J_ + P_; ++c)
    for (int32_t j = 0; j < J_; ++j)
      at(m_.V, j, c) = c < J_ ? (j == c ? 1.0 : 0.0) : at(m_.W, j, c - J_);
  if (z_changed_) {
    sum_data_cross_products();
    z_changed_ = false;
  }
}

}  // namespace velmora::interaction
