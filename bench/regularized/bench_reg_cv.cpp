// One cross-validation of the three penalties with grids of 6 x 6 x 6
// values and K = 5 (1,080 fold fits), ridge, J = 20, P = 4, one and three
// groups, at growing N: seconds per call, fold fits per second, and the time
// against the smallest N. The fits run on J x J factors, so the ratio should
// stay near 1 apart from the folds' factorisations.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "reg_als_fixture.h"
#include "reg_cross_validate.h"

namespace velmora::testing {
namespace {

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double cross_validation_seconds(int32_t N, int32_t C, double lnorm) {
  ModelOptions o;
  o.group_rows.assign(size_t(C), N / C);
  o.J = 20;
  o.P = 4;
  o.seed = 42;
  Model m;
  make_model(o, m);
  Start s = reg_start(m);
  const std::vector<double> sizes = size_table(m);
  Holder grid;
  zeros(grid, 1, 6);
  for (int l = 0; l < 6; ++l) grid->data[l] = 0.1 * l;
  Holder table, aw, ac, ab;
  double choice[5];
  return seconds([&] {
    regularized::reg_cross_validate(s.Z, m.wp, m.lpp, s.W, s.A, s.V, m.L, m.T, m.J, m.P, m.C, m.N,
                                    lnorm, grid, grid, grid, 5, sizes.data(), choice, table, aw,
                                    ac, ab);
  });
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) {
  using namespace velmora::testing;
  const int32_t largest = argc > 1 ? std::atoi(argv[1]) : 30000;
  constexpr double kFits = 6 * 6 * 6 * 5;
  std::printf("J = 20, P = 4, ridge, grids 6 x 6 x 6, K = 5 (%.0f fold fits)\n", kFits);
  std::printf("%3s %8s %12s %14s %14s\n", "C", "N", "s / call", "fits / s", "t / t(300)");
  for (int32_t C : {1, 3}) {
    double first = 0;
    for (int32_t N : {300, 3000, 30000}) {
      if (N > largest) break;
      const double t = cross_validation_seconds(N, C, 2);
      if (N == 300) first = t;
      std::printf("%3d %8d %12.3f %14.1f %14.2f\n", C, N, t, kFits / t, t / first);
    }
  }
  return 0;
}
