#include "mg_masked_cross_products.h"

namespace velmora::basic {

namespace {

// Four sums over n rows of a_q[r] * b[r], each from +0.0 in row order.
void four_sums(const double* b, const double* a0, const double* a1, const double* a2,
               const double* a3, int64_t n, double* t) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int64_t r = 0; r < n; ++r) {
    const double y = b[r];
    s0 = s0 + a0[r] * y;
    s1 = s1 + a1[r] * y;
    s2 = s2 + a2[r] * y;
    s3 = s3 + a3[r] * y;
  }
  t[0] = s0, t[1] = s1, t[2] = s2, t[3] = s3;
}

double one_sum(const double* b, const double* a, int64_t n) {
  double s = 0.0;
  for (int64_t r = 0; r < n; ++r) s = s + a[r] * b[r];
  return s;
}

}  // namespace

void masked_cross_products(const DynArrayF64* E, const std::vector<uint8_t>& mask, DynArrayF64* out) {
  const int64_t n = runtime::rows(E), p = runtime::cols(E);
  runtime::resize_2d(out, p, p);
  double* T = out->data;
  for (int64_t k = 0; k < p * p; ++k) T[k] = 0.0;
  auto kept = [&](int64_t a, int64_t b) { return size_t(a + b * p) < mask.size() && mask[size_t(a + b * p)] != 0; };
  const double* e = E->data;
  int64_t list[4];
  double t[4];
  for (int64_t b = 0; b < p; ++b) {
    const double* cb = e + b * n;
    // Rows a <= b whose cell or mirror cell the mask keeps, four at a time.
    int64_t filled = 0;
    auto flush = [&]() {
      if (filled == 4) {
        four_sums(cb, e + list[0] * n, e + list[1] * n, e + list[2] * n, e + list[3] * n, n, t);
      } else {
        for (int64_t q = 0; q < filled; ++q) t[q] = one_sum(cb, e + list[q] * n, n);
      }
      for (int64_t q = 0; q < filled; ++q) {
        const int64_t a = list[q];
        if (kept(a, b)) T[a + b * p] = t[q];
        if (kept(b, a)) T[b + a * p] = t[q];
      }
      filled = 0;
    };
    for (int64_t a = 0; a <= b; ++a) {
      if (!kept(a, b) && !kept(b, a)) continue;
      list[filled++] = a;
      if (filled == 4) flush();
    }
    flush();
  }
}

}  // namespace velmora::basic
