/*
 * Compares sorted lists of doubles within a rounding tolerance and finds the first minimum of a
 * column. The set difference walks both lists in step, taking a whole run of equal values at a
 * time, and relies on ascending order with NaN last. Positions are 1-based throughout, while the
 * data arrays are indexed from 0.
 */
#include <cmath>

#include <velmora/runtime/linalg/pinv.h>

#include "reg_stages.h"

namespace velmora::regularized {

bool reg_values_equal(double x, double y) {
  if (std::fabs(x - y) < runtime::spacing(std::fabs(y) / 2.0)) return true;
  // The difference of two like infinities is NaN and fails the test above, so they are matched by
  // sign here.
  return std::isinf(x) && std::isinf(y) && std::signbit(x) == std::signbit(y);
}

// Elements are compared with the run's first value, not with their neighbour, so a run cannot
// drift. A NaN equals nothing and forms a run of its own, so several NaN in a are each reported,
// even when b holds NaN too.
double reg_skip_equal_run(int32_t* index, const DynArrayF64* x) {
  const int32_t n = int32_t(runtime::element_count(x));
  const double v = x->data[*index - 1];
  while (*index < n && reg_values_equal(x->data[*index], v)) ++*index;
  return v;
}

void reg_set_difference(const DynArrayF64* a, const DynArrayF64* b, DynArrayF64* c, runtime::DynArrayI32* ia,
                        int32_t* count) {
  const int32_t na = int32_t(runtime::element_count(a)), nb = int32_t(runtime::element_count(b));
  runtime::resize_2d(c, 1, na);
  runtime::resize_1d(ia, na);
  *count = 0;
  // p is the last position of a already settled, so p + 1 is where the current run starts. For a =
  // {1, 1, 2, 3} and b = {2}, c becomes {1, 3} and ia {1, 4}.
  int32_t i = 1, j = 1, p = 0, nc = 0;
  auto report = [&](double x) {
    c->data[nc] = x;
    ia->data[nc] = p + 1;
    ++nc;
  };
  while (i <= na) {
    if (j > nb) {
      while (i <= na) {
        int32_t e = i;
        report(reg_skip_equal_run(&e, a));
        p = e;
        i = p + 1;
      }
      break;
    }
    int32_t e = i;
    const double x = reg_skip_equal_run(&e, a);
    const double y = reg_skip_equal_run(&j, b);
    if (reg_values_equal(x, y)) {
      ++j;
      p = e;
      i = e + 1;
    } else if ((std::isnan(y) && !std::isnan(x)) || (!std::isnan(x) && !std::isnan(y) && x < y)) {
      report(x);
      p = e;
      i = e + 1;
    } else {
      ++j;
      // Only b moves on. i jumps to the end of the run but p stays, so a later report still gives
      // the run's first position.
      i = e;
    }
  }
  runtime::resize_2d(c, 1, nc);
  runtime::resize_1d(ia, nc);
}

void reg_min_with_index(const DynArrayF64* x, double* value, int32_t* index) {
  // Only the first dimension counts, so x must be a column; a 1 x n row would yield just its first
  // element.
  const int32_t n = x->num_dimensions > 0 ? x->size[0] : 1;
  const double* v = x->data;
  if (n <= 1) {
    *value = n == 1 ? v[0] : std::nan("");
    *index = 1;
    return;
  }
  if (n == 2) {
    if (v[0] > v[1]) *value = v[1], *index = 2;
    else if (!std::isnan(v[0]) || std::isnan(v[1])) *value = v[0], *index = 1;
    else *value = v[1], *index = 2;
    return;
  }
  int32_t k = 0;
  while (k < n && std::isnan(v[k])) ++k;
  if (k == n) {
    *value = v[0];
    *index = 1;
    return;
  }
  *value = v[k];
  *index = k + 1;
  // The strict comparison keeps the first of equal minima and passes over NaN, which is why the
  // start value must not be NaN.
  for (int32_t t = k + 1; t < n; ++t)
    if (v[t] < *value) *value = v[t], *index = t + 1;
}

}  // namespace velmora::regularized
