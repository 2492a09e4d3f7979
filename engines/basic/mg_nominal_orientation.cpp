#include "mg_nominal_orientation.h"

#include <cmath>

namespace velmora::basic {

namespace {

using runtime::cols;
using runtime::rows;

struct GroupSpan {
  int64_t first = 0, count = 0;  // 0-based rows
};

GroupSpan group_span(const DynArrayF64* row_ranges, int32_t g, int64_t N) {
  const int64_t C = rows(row_ranges);
  const double a = row_ranges->data[g], b = row_ranges->data[C + g];
  if (!(a >= 1 && b >= a && b <= double(N))) return {};
  return {int64_t(a) - 1, int64_t(b) - int64_t(a) + 1};
}

// The category of a data-scale value among 1 .. K, or 0.
int32_t category(double x, int32_t K) {
  const double code = std::trunc(x);
  return code >= 1 && code <= double(K) ? int32_t(code) : 0;
}

void negate_nonzero(double& x) {
  if (x != 0.0) x = -x;
}

}  // namespace

void mg_observed_nominal_values(const DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* vartype,
                                const DynArrayF64* row_ranges, int32_t J, int32_t C, MgNominalValues& out) {
  out.J = J;
  out.C = C;
  out.first.assign(size_t(J) * size_t(C), -1);
  out.count.assign(size_t(J) * size_t(C), 0);
  out.values.clear();
  const int64_t N = rows(Z);
  if (rows(Xb) != N || cols(Z) < int64_t(J) * C || cols(Xb) < int64_t(J) * C || rows(row_ranges) < C) return;
  for (int32_t g = 0; g < C; ++g) {
    const GroupSpan span = group_span(row_ranges, g, N);
    for (int32_t k = 0; k < J && k < runtime::element_count(vartype); ++k) {
      if (vartype->data[k] != 1.0) continue;
      const int64_t j = int64_t(g) * J + k;
      const double* x = Xb->data + j * N + span.first;
      const double* z = Z->data + j * N + span.first;
      // K as the quantification counts it: the largest code.
      double largest = 0.0;
      for (int64_t i = 0; i < span.count; ++i)
        if (x[i] > largest) largest = x[i];
      if (!(largest >= 1 && largest <= double(span.count))) continue;
      const int32_t K = int32_t(largest);
      out.first[size_t(j)] = int64_t(out.values.size());
      out.count[size_t(j)] = K;
      out.values.resize(out.values.size() + size_t(K), 0.0);
      double* v = out.values.data() + out.first[size_t(j)];
      for (int64_t i = 0; i < span.count; ++i) {
        const int32_t c = category(x[i], K);
        if (c > 0 && std::isfinite(z[i])) v[c - 1] = z[i];
      }
    }
  }
}

bool mg_orient_nominal(const MgNominalValues& observed, const DynArrayF64* Xb, const DynArrayF64* row_ranges,
                       int32_t K, DynArrayF64* Z, std::initializer_list<DynArrayF64*> weights, DynArrayF64* A) {
  const int32_t J = observed.J, C = observed.C;
  const int64_t N = rows(Z);
  if (Xb == nullptr || rows(Xb) != N || cols(Z) < int64_t(J) * C || cols(Xb) < int64_t(J) * C ||
      rows(row_ranges) < C)
    return false;
  bool any = false;
  for (int32_t g = 0; g < C; ++g) {
    const GroupSpan span = group_span(row_ranges, g, N);
    for (int32_t k = 0; k < J; ++k) {
      const int64_t j = int64_t(g) * J + k, first = observed.first[size_t(j)];
      if (first < 0) continue;
      const int32_t categories = observed.count[size_t(j)];
      const double* v = observed.values.data() + first;
      const double* x = Xb->data + j * N + span.first;
      double* z = Z->data + j * N + span.first;
      double cross = 0.0;
      for (int64_t i = 0; i < span.count; ++i) {
        const int32_t c = category(x[i], categories);
        if (c > 0) cross += z[i] * v[c - 1];
      }
      if (!(cross < 0.0)) continue;
      any = true;
      for (int64_t i = 0; i < span.count; ++i) negate_nonzero(z[i]);
      for (DynArrayF64* W : weights) {
        if (W == nullptr || rows(W) <= j) continue;
        const int64_t ld = rows(W);
        for (int64_t c = 0; c < cols(W); ++c) negate_nonzero(W->data[c * ld + j]);
      }
      if (A != nullptr && rows(A) >= int64_t(g + 1) * K && cols(A) > k) {
        const int64_t ld = rows(A);
        for (int32_t q = 0; q < K; ++q) negate_nonzero(A->data[int64_t(k) * ld + int64_t(g) * K + q]);
      }
    }
  }
  return any;
}

}  // namespace velmora::basic
