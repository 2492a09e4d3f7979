// Pairwise comparison of the bootstrap series of one fit index between the
// models of a shared chain: the difference series of every pair, its mean,
// standard deviation and percentile bounds.
#include "velmora/api/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Rounds half away from zero, clamped to the positions a series can have;
// the engines place their percentile bounds with this rule.
int64_t position(double x, int64_t n) {
  const double r = std::round(x);
  if (!(r > 0)) return 0;
  return r > double(n) ? n : int64_t(r);
}

struct PairSummary {
  double mean, sd, lower, upper;
};

PairSummary summarise(std::vector<double>& d) {
  const int64_t n = int64_t(d.size());
  double sum = 0;
  for (double v : d) sum += v;
  const double mean = sum / double(n);
  double squares = 0;
  for (double v : d) squares += (v - mean) * (v - mean);
  const double sd = std::sqrt(squares / double(n - 1));
  // NaN replicates sort after every number, as in the engines' own sorts.
  std::stable_sort(d.begin(), d.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
  });
  const int64_t lo = std::max<int64_t>(1, position(0.025 * double(n), n));
  const int64_t hi = std::max<int64_t>(1, position(0.975 * double(n), n));
  return {mean, sd, d[lo - 1], d[hi - 1]};
}

}  // namespace

extern "C" VELMORA_ENGINE_EXPORT void test_dif(const double* replicates, const int32_t* size,
                                                 double* table) {
  const int64_t est = size[0], models = size[1];
  if (est < 1 || models < 2) return;
  const int64_t rows = models * (models - 1) / 2;
  std::vector<double> d(static_cast<size_t>(est));
  int64_t row = 0;
  for (int64_t a = 1; a < models; ++a) {
    for (int64_t b = a + 1; b <= models; ++b, ++row) {
      const double* xa = replicates + (a - 1) * est;
      const double* xb = replicates + (b - 1) * est;
      for (int64_t r = 0; r < est; ++r) d[r] = xa[r] - xb[r];
      const PairSummary s = summarise(d);
      const double cells[COMPARISON_TABLE_COLUMNS] = {double(a), double(b), s.mean, s.sd,
                                                      0.0,       s.lower,   s.upper};
      for (int c = 0; c < COMPARISON_TABLE_COLUMNS; ++c) table[c * rows + row] = cells[c];
    }
  }
}
