// Time per interaction ALS fit at growing sample sizes: the reduced weight
// step against the literal Kronecker system, and the fit against
// engine_basic's single-group ALS on the model without product terms. Every
// fit runs a fixed 21 iterations (itmax 20, a negative tolerance), so the
// times compare the same work.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "lint_fixture.h"
#include "mg_als_single_group.h"

namespace velmora::testing {
namespace {

constexpr double kItmax = 20, kCeps = -1;

template <class F>
double seconds_per_call(int repeats, F&& f) {
  f();  // warm the working records and the caches
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) f();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() / repeats;
}

LintCase model(int32_t N, bool terms) {
  LintOptions o;
  o.N = N;
  o.J = 20;
  o.P = 4;
  o.seed = 42;
  o.pairs = terms ? std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {1, 3}}
                  : std::vector<std::pair<int32_t, int32_t>>{};
  LintCase m;
  make_lint_model(o, m);
  return m;
}

double basic_fit(const LintCase& m) {
  Holder Zs, W, A, V, scores, res;
  copy(m.Z, Zs);
  for (int64_t k = 0; k < runtime::element_count(Zs.get()); ++k) Zs->data[k] /= std::sqrt(double(m.N));
  return seconds_per_call(m.N >= 30000 ? 2 : 10, [&] {
    copy(m.W, W);
    copy(m.A, A);
    copy(m.V, V);
    double f = 0, it = 0, imp = 0;
    basic::mg_als_single_group(Zs, m.wp, m.lpp, W, A, V, m.L, m.equality, m.J, m.P, kItmax, kCeps,
                               m.loc_scale, scores, &f, res, &it, &imp);
  });
}

}  // namespace
}  // namespace velmora::testing

int main() {
  using namespace velmora::testing;
  std::printf("J = 20, P = 4, I = 2, 21 iterations per fit\n");
  std::printf("%8s %12s %12s %8s %14s %8s\n", "N", "reduced s", "literal s", "ratio", "no terms s",
              "/basic");
  for (int32_t N : {300, 3000, 30000}) {
    const LintCase m = model(N, true);
    const int repeats = N >= 30000 ? 2 : N >= 3000 ? 5 : 20;
    const double reduced = seconds_per_call(repeats, [&] { fit_lint(m, kItmax, kCeps, false); });
    const double literal = seconds_per_call(repeats, [&] { fit_lint(m, kItmax, kCeps, true); });
    const LintCase plain = model(N, false);
    const double no_terms = seconds_per_call(repeats, [&] { fit_lint(plain, kItmax, kCeps, false); });
    const double basic = basic_fit(plain);
    std::printf("%8d %12.6f %12.6f %8.2f %14.6f %8.2f\n", N, reduced, literal, literal / reduced,
                no_terms, no_terms / basic);
  }
  return 0;
}
