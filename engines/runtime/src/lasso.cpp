#include "velmora/runtime/lasso.h"

#include <cmath>
#include <limits>

#include "velmora/runtime/pinv.h"
#include "velmora/runtime/products.h"
#include "velmora/runtime/stop_rule.h"

namespace velmora::runtime {
namespace {

constexpr double kStopDecrease = 0.0001;
constexpr int32_t kSweepLimit = 1000;

double soft_threshold(double z, double lambda, double keep) {
  if (z > 0.0 && z > lambda) return z - lambda;
  if (z < 0.0 && std::fabs(z) > lambda) return z + lambda;
  if (std::fabs(z) <= lambda) return 0.0;
  return keep; // z or lambda NaN
}

// One Gauss-Seidel pass over the coordinates. The partial fit of every
// coordinate is rebuilt from zero, in column order, from the current
// coefficients: a running residual would move the last bits.
void sweep(const double* y, const double* x, int32_t m, int32_t n, const double* diag, int64_t diag_step,
           double lambda, double* b) {
  for (int32_t j = 0; j < n; ++j) {
    const double* xj = x + int64_t(j) * m;
    double num = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      double fit = 0.0;
      for (int32_t k = 0; k < n; ++k)
        if (k != j) fit = fit + b[k] * x[i + int64_t(k) * m];
      num = num + (y[i] - fit) * xj[i];
    }
    b[j] = soft_threshold(num / diag[j * diag_step], lambda, b[j]);
  }
}

double criterion(const DynArrayF64* y, const DynArrayF64* X, double lambda, const DynArrayF64* b,
                 DynArrayF64* fitted) {
  matvec(X, b, fitted);
  const int32_t m = rows(X), n = cols(X);
  double rss = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    const double r = y->data[i] - fitted->data[i];
    rss = rss + r * r;
  }
  double l1 = 0.0;
  for (int32_t j = 0; j < n; ++j) l1 = l1 + std::fabs(b->data[j]);
  return rss + lambda * l1;
}

} // namespace

void solve_lasso(const DynArrayF64* y, const DynArrayF64* X, double lambda, DynArrayF64* b,
                 LassoWork* work) {
  // Records of its own only for a caller that keeps none: a kept set is
  // sized by its first call and the later ones allocate nothing.
  if (work == nullptr) {
    LassoWork local;
    solve_lasso(y, X, lambda, b, &local);
    return;
  }
  LassoWork& w = *work;
  const int32_t m = rows(X), n = cols(X);

  // Minimum-norm least squares: b = pinv(X'X) X' y.
  matmul_tn(X, X, w.cross.get());
  pseudo_inverse(w.cross.get(), w.inverse.get());
  matmul_nt(w.inverse.get(), X, w.start.get());
  matvec(w.start.get(), y, b);
  resize_1d(b, n);

  // x_j'x_j, each a plain sum over the rows in order, sits on the diagonal of X'X.
  const double* diag = w.cross->data;
  const int64_t diag_step = int64_t(n) + 1;
  double decrease = 100000.0;
  double previous = std::numeric_limits<double>::infinity();
  w.sweeps = 0;
  while (keep_iterating(w.sweeps, kSweepLimit, decrease, kStopDecrease)) {
    ++w.sweeps;
    sweep(y->data, X->data, m, n, diag, diag_step, lambda, b->data);
    const double f = criterion(y, X, lambda, b, w.fitted.get());
    decrease = previous - f;
    previous = f;
  }
}

} // namespace velmora::runtime
