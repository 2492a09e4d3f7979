/*
 * Fits weights common to all groups, with loadings and paths that vary by group, by alternating
 * least squares. Two public entry points, one taking data rows and one taking ready group
 * cross-products, pass their arguments to a single routine. It binds the arrays to a working
 * state, forms the cross-products, scales the start values and repeats passes until the stop rule
 * ends them. Residuals, scores and component signs follow from the last pass, in that order. The
 * working state is either the caller's, kept between fits, or a local one.
 */
#include "ml_als_multilevel.h"

#include <algorithm>
#include <optional>

#include <velmora/runtime/linalg/product_nonzero.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/run/stop_rule.h>

#include "ml_als_core.h"

namespace velmora::multilevel {

using namespace velmora::runtime;
using detail::MultilevelAls;
using detail::Vec;
using detail::at;

MlAlsWork::MlAlsWork() : state_(std::make_unique<MultilevelAls>()) {}
// Defined here, where MultilevelAls is a complete type: the unique_ptr must see the full class to
// delete it, and the header only declares it.
MlAlsWork::~MlAlsWork() = default;

// Gives the sum left by the latest fit, so it must be read before the same work object is used
// again. Both matrices are stored by column, which lets the elements be copied straight across.
void MlAlsWork::cross_products(DynArrayF64* out) const {
  const detail::Mat& s = state_->S_all;
  runtime::resize_2d(out, s.m, s.n);
  std::copy(s.v.begin(), s.v.end(), out->data);
}

namespace {

// The fit of either form: the rows Z, or the group products `given`.
void fit(const DynArrayF64* Z, const MlSampleProducts* given, const DynArrayF64* W_pattern,
         const DynArrayF64* A_pattern, const DynArrayF64* D_pattern, DynArrayF64* W, DynArrayF64* A,
         DynArrayF64* D, DynArrayF64* V, double K, const DynArrayF64* equality, double J, double P,
         double group_total, const double* group_sizes, double itmax, double ceps, const DynArrayF64* loc_scale,
         DynArrayF64* C_avg, DynArrayF64* B_avg, DynArrayF64* dC, DynArrayF64* dB, DynArrayF64* F,
         double* criterion, DynArrayF64* residual_ss, DynArrayF64* residual_cross, double* iterations,
         double* improvement, MlAlsWork* work) {
  std::optional<MultilevelAls> own;
  // The local state is built only when the caller brings none, and it lives to the end of the
  // function because m refers to it.
  if (work == nullptr) own.emplace();
  MultilevelAls& m = work != nullptr ? work->state() : *own;
  // Set on every call, null included, since a reused state still holds the pointers of the fit
  // before.
  m.given = given;
  m.Z = Z; m.Wp = W_pattern; m.Ap = A_pattern; m.Dp = D_pattern; m.equality = equality;
  m.W = W; m.A = A; m.D = D; m.V = V;
  m.bind(J, P, group_total, K, group_sizes);
  const int64_t Jn = m.J, Pn = m.P, C = m.C;
  *iterations = 0;
  *criterion = 0;

  m.cross_products();
  // The start mean lives in the state, so its memory is reused by the next fit.
  Vec& mean = m.start_mean;
  m.scale_start(mean);
  m.start_pass(mean);
  *improvement = detail::kStartImprovement;
  double previous = detail::kStartPrevious;

  while (runtime::keep_iterating_unless_stopped(*iterations, itmax, *improvement, ceps)) {
    *iterations = *iterations + 1;
    m.pass();
    // A sample given by its products takes the criterion from the pass's moments.
    const double f = given != nullptr ? m.criterion_of_moments() : m.criterion();
    *criterion = f;
    *improvement = previous - f;
    previous = f;
  }

  // Final values: the residuals as quadratic forms in S_g.
  m.copy_out(C_avg, B_avg, dC, dB);
  filled_2d(residual_ss, 1, Jn + Pn, 0.0);
  if (residual_cross != nullptr) filled_2d(residual_cross, Jn, Jn, 0.0);
  // In group g the residual of indicator c is Z_g times column c of this matrix, so its sum of
  // squares is op_c' S_g op_c and needs no rows. With one indicator, W = 0.5, C_g = 0.6 and S_g =
  // 4, op is 0.7 and the sum is 1.96.
  detail::Mat& op = m.residual_block;  // I - W C_g
  op.shape(Jn, Jn);
  Vec& col = m.residual_column;
  Vec& Scol = m.s_times_column;
  col.resize(size_t(Jn));
  Scol.resize(size_t(Jn));
  const bool live = m.sparse();
  for (int64_t g = 0; g < C; ++g) {
    for (int64_t c = 0; c < Jn; ++c)
      for (int64_t j = 0; j < Jn; ++j) {
        double acc = 0.0;
        for (int64_t p : m.weight_terms(live, j)) acc += at(W, j, p) * (at(C_avg, p, c) + at(dC, g * Pn + p, c));
        op(j, c) = (j == c ? 1.0 : 0.0) - acc;
      }
    const detail::Mat& s = m.S[size_t(g)];
    // S op, all columns at once: the same sums as column by column.
    Vec& Sop_all = m.s_times_block;
    Sop_all.resize(size_t(Jn * Jn));
    MultilevelAls::times_block(s, op.v.data(), Jn, Sop_all.data());
    for (int64_t c = 0; c < Jn; ++c) {
      const double* op_c = &op.v[size_t(c * Jn)];
      // Column c of S op starts at element c * J of the block. Scol holds it for the
      // cross-products and, with sparse weights, for the sum of squares too.
      std::copy(Sop_all.begin() + c * Jn, Sop_all.begin() + (c + 1) * Jn, Scol.begin());
      if (residual_cross != nullptr)
        for (int64_t a = 0; a < Jn; ++a) {
          // Entry (a, c) of op' S_g op, added up over the groups, gives the residual
          // cross-products between indicators a and c.
          double acc = 0.0;
          for (int64_t j = 0; j < Jn; ++j) acc += op(j, a) * Scol[size_t(j)];
          at(residual_cross, a, c) = at(residual_cross, a, c) + acc;
        }
      // Both branches evaluate the same quadratic form; the sparse one finishes it from the
      // product already in Scol.
      at(residual_ss, 0, c) = at(residual_ss, 0, c) +
                              (live ? MultilevelAls::form_of(Scol.data(), op_c, Jn) : MultilevelAls::form(s, op_c, op_c));
    }
    // The residual of component q is Z_g W (e_q - B_g(:, q)), so col holds W times that
    // difference. For q = 0, a weight row (1, 0.5) and path column (0, 0.4) give 1 - 0.5 * 0.4 =
    // 0.8.
    for (int64_t q = 0; q < Pn; ++q) {
      for (int64_t j = 0; j < Jn; ++j) {
        double acc = 0.0;
        for (int64_t p : m.weight_terms(live, j))
          acc += at(W, j, p) * ((p == q ? 1.0 : 0.0) - (at(B_avg, p, q) + at(dB, g * Pn + p, q)));
        col[size_t(j)] = acc;
      }
      double f = 0.0;
      if (live) {
        MultilevelAls::times_by_columns(s, col.data(), Scol.data());
        f = MultilevelAls::form_of(Scol.data(), col.data(), Jn);
      } else {
        f = MultilevelAls::form(s, col.data(), col.data());
      }
      // Components follow the J indicators: with J = 3, component 0 goes to entry 3.
      at(residual_ss, 0, Jn + q) = at(residual_ss, 0, Jn + q) + f;
    }
  }
  // The scores over the live weights: finite cross-products mean finite data.
  if (given != nullptr) {
    // There are no rows to score in this form, so F gets its P columns and no rows.
    resize_2d(F, 0, Pn);
  } else {
    // Cleared first because the list belongs to the state and may hold the previous sample's
    // column addresses.
    m.z_columns.clear();
    for (int64_t j = 0; j < Jn; ++j) m.z_columns.push_back(Z->data + j * m.N);
    // Skipping zero weights matches the full product only for finite data, since zero times an
    // infinite or NaN cell is NaN. The full product runs when the weights are not sparse or the
    // shorter routine returns false.
    if (!(live && matmul_nonzero_terms_of_columns(m.z_columns, m.N, W, F, true))) matmul(Z, W, F);
  }

  // Sign fixing by the marker indicators: F(:, p)'Z(:, s) = W(:, p)'Z'Z(:, s).
  m.fix_signs(
      loc_scale,
      [&](int64_t p, int64_t s) {
        // Going through S_all takes J terms instead of N and also works when no rows were given.
        double dot = 0.0;
        for (int64_t j = 0; j < Jn; ++j) dot += at(W, j, p) * m.S_all(j, s);
        return dot;
      },
      F, C_avg, B_avg, dC, dB);
}

}  // namespace

void ml_als_multilevel(const DynArrayF64* Z, const DynArrayF64* W_pattern,
                       const DynArrayF64* A_pattern, const DynArrayF64* D_pattern,
                       DynArrayF64* W, DynArrayF64* A, DynArrayF64* D, DynArrayF64* V, double K,
                       const DynArrayF64* equality, double J, double P, double group_total,
                       const double* group_sizes, double itmax, double ceps,
                       const DynArrayF64* loc_scale, DynArrayF64* C_avg, DynArrayF64* B_avg,
                       DynArrayF64* dC, DynArrayF64* dB, DynArrayF64* F, double* criterion,
                       DynArrayF64* residual_ss, DynArrayF64* residual_cross, double* iterations,
                       double* improvement, MlAlsWork* work) {
  fit(Z, nullptr, W_pattern, A_pattern, D_pattern, W, A, D, V, K, equality, J, P, group_total, group_sizes, itmax,
      ceps, loc_scale, C_avg, B_avg, dC, dB, F, criterion, residual_ss, residual_cross, iterations, improvement,
      work);
}

// Passes null for the rows, the group sizes and the residual cross-products, so fit must not touch
// these when `given` is set.
void ml_als_multilevel(const MlSampleProducts& given, const DynArrayF64* W_pattern,
                       const DynArrayF64* A_pattern, const DynArrayF64* D_pattern,
                       DynArrayF64* W, DynArrayF64* A, DynArrayF64* D, DynArrayF64* V, double K,
                       const DynArrayF64* equality, double J, double P, double group_total,
                       double itmax, double ceps, const DynArrayF64* loc_scale, DynArrayF64* C_avg,
                       DynArrayF64* B_avg, DynArrayF64* dC, DynArrayF64* dB, DynArrayF64* F,
                       double* criterion, DynArrayF64* residual_ss, double* iterations,
                       double* improvement, MlAlsWork* work) {
  fit(nullptr, &given, W_pattern, A_pattern, D_pattern, W, A, D, V, K, equality, J, P, group_total, nullptr, itmax,
      ceps, loc_scale, C_avg, B_avg, dC, dB, F, criterion, residual_ss, nullptr, iterations, improvement, work);
}

void ml_component_products(const DynArrayF64* W, const DynArrayF64* cross, DynArrayF64* out, DynArrayF64* work) {
  // As engine_basic forms them from a sample's cross-products: Z'Z W over
  // the nonzero weights, then W' times it.
  matmul_nonzero_terms(cross, W, work);
  // `work` is read here while `out` is written, so they must be different arrays. With W = (0.6,
  // 0.8), unit diagonal and 0.5 off it in `cross`, work is (1.0, 1.1) and out is 1.48.
  matmul_tn(W, work, out);
}

}  // namespace velmora::multilevel
