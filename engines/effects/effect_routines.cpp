/*
 * Reduces bootstrap replicates to deviations and percentile positions and rearranges small
 * matrices for the result table. The percentile columns mean something only after effect_sort_rows
 * has put each row in ascending order. Matrices are column-major, so the elements of a row lie m
 * apart, which is why the deviation takes a stride and the sort works on a copied row.
 */
#include "effect_routines.h"

#include <bit>
#include <cmath>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/arrays/scalar.h>
#include <velmora/runtime/arrays/sorting.h>

namespace velmora::effects {

using namespace velmora::runtime;

namespace {

// Population deviation of x[0], x[stride], ... (c elements) by a scaled sum
// of squares, so that no square overflows or vanishes.
double population_std(const double* x, int64_t stride, int64_t c) {
  if (c == 0) return nan_value();
  if (c == 1) return std::isfinite(x[0]) ? 0.0 : nan_value();
  double sum = x[0];
  for (int64_t j = 1; j < c; ++j) sum = sum + x[j * stride];
  const double mean = sum / double(c);
  double scale = 3.3121686421112381e-170;
  double ssq = 0.0;
  for (int64_t j = 0; j < c; ++j) {
    const double d = std::fabs(x[j * stride] - mean);
    // scale holds the largest deviation so far and ssq the sum of squares relative to it. For 1
    // and 3 the mean is 2, scale becomes 1, ssq ends at 2 and the result is 1. A NaN fails this
    // test and spreads through ssq.
    if (scale < d) {
      const double r = scale / d;
      ssq = r * ssq * r + 1.0;
      scale = d;
    } else {
      const double r = d / scale;
      ssq = ssq + r * r;
    }
  }
  return std::sqrt(ssq) * scale / std::sqrt(double(c));
}

} // namespace

void effect_init_nan() { engine_state().nan_value = std::bit_cast<double>(kNanBits); }

void effect_sort_rows(DynArrayF64* M) {
  const int64_t m = rows(M), c = cols(M);
  ArrayHolder<double> row(1);
  ArrayHolder<int32_t> index(1);
  for (int64_t i = 0; i < m; ++i) {
    resize_1d(row.get(), c);
    for (int64_t j = 0; j < c; ++j) row->data[j] = M->data[i + j * m];
    merge_sort_index(row.get(), index.get());
    for (int64_t j = 0; j < c; ++j) M->data[i + j * m] = row->data[j];
  }
}

void effect_row_std(const DynArrayF64* M, DynArrayF64* out) {
  const int64_t m = rows(M), c = cols(M);
  resize_2d(out, m, 1);
  for (int64_t i = 0; i < m; ++i) out->data[i] = population_std(M->data + i, m, c);
}

void effect_slice_to_column(const DynArrayF64* A, DynArrayF64* out) {
  const int64_t k = element_count(A);
  resize_2d(out, k, 1);
  for (int64_t t = 0; t < k; ++t) out->data[t] = A->data[t];
}

void md_stack_column(const DynArrayF64* v, double k, DynArrayF64* out) {
  const int64_t m = rows(v);
  const double t = std::trunc(k);
  // 2.9 gives 2 copies; zero, a negative number or NaN gives an empty column.
  const int64_t times = t > 0.0 ? static_cast<int64_t>(t) : 0;
  resize_2d(out, m * times, 1);
  for (int64_t r = 0; r < times; ++r)
    for (int64_t i = 0; i < m; ++i) out->data[r * m + i] = v->data[i];
}

double md_max_pair(const double* p) {
  const double a = p[0], b = p[1];
  if (a < b) return b;
  if (std::isnan(a) && !std::isnan(b)) return b;
  return a;
}

// For 1000 replicates the columns are 25 and 975; for 10, 0.25 rounds to 0 and is raised to 1,
// while 9.75 gives 10.
void effect_percentile_columns(double replicates, double* lower, double* upper) {
  const double pair[2] = {1.0, round_half_away(0.025 * replicates)};
  *lower = md_max_pair(pair);
  *upper = round_half_away(0.975 * replicates);
}

} // namespace velmora::effects
