// One path-penalty cross-validation with six ridge values, K = 5 and
// K = 100, at growing sample sizes: seconds per fold fit, the peak resident
// memory of the process so far, and the ratio of the whole cross-validation
// to one interaction ALS fit of the same sample.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "lint_cross_validate.h"
#include "lint_fixture.h"

namespace velmora::testing {
namespace {

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double peak_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) {
  using namespace velmora::testing;
  const int32_t largest = argc > 1 ? std::atoi(argv[1]) : 30000;
  std::printf("J = 20, P = 4, I = 2, ridge, L = 6\n");
  std::printf("%8s %5s %14s %12s %10s\n", "N", "K", "s / fold fit", "peak MB", "cv / fit");
  for (int32_t N : {300, 3000, 30000}) {
    if (N > largest) break;
    LintOptions o;
    o.N = N;
    o.J = 20;
    o.P = 4;
    o.pairs = {{1, 2}, {1, 3}};
    o.seed = 42;
    LintCase m;
    make_lint_model(o, m);
    m.lnorm = 2;
    m.lnorm_size[0] = m.lnorm_size[1] = 1;
    const double fit = seconds([&] { fit_lint(m, 300, 1e-6); });
    for (double K : {5.0, 100.0}) {
      Holder W, A, V, grid;
      copy(m.W, W);
      copy(m.A, A);
      copy(m.V, V);
      zeros(grid, 1, 6);
      for (int l = 0; l < 6; ++l) grid->data[l] = 0.1 * l;
      double choice[5];
      Holder table;
      const double cv = seconds([&] {
        velmora::interaction::lint_cross_validate(m.Z, m.wp, m.lpp, W, A, V, m.L, m.incidence,
                                                  m.equality, m.IA, m.J, m.P, m.N, &m.lnorm,
                                                  m.lnorm_size, grid, K, choice, table);
      });
      std::printf("%8d %5.0f %14.6f %12.1f %10.1f\n", N, K, cv / (6 * K), peak_megabytes(),
                  cv / fit);
    }
  }
  return 0;
}
