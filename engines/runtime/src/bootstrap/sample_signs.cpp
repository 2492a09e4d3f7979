/*
 * Compares estimate columns with a reference and flips signs of array blocks in place, with a null
 * sign array counting as all positive.
 */
#include <velmora/runtime/bootstrap/sample_signs.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velmora::runtime {

void ComponentSigns::reset(int64_t n) {
  sign.assign(size_t(n > 0 ? n : 0), int8_t(1));
  any_reflected = false;
}

// The code's fraction is dropped, so 2.7 is within a count of 2; the negated test also turns NaN
// away.
bool sign_fixed_by(double code, int64_t count) {
  if (!(code >= 1.0)) return false;
  return std::trunc(code) <= double(count);
}

bool points_against(const DynArrayF64* est, const DynArrayF64* ref, int64_t col, int64_t first,
                    int64_t count, const int8_t* row_signs) {
  const int64_t m = rows(est);
  // Arrays that do not match give false, as does a sum of exactly zero, so such a column is never
  // reported as opposed.
  if (col < 0 || col >= cols(est) || col >= cols(ref) || rows(ref) != m || first < 0) return false;
  if (first + count > m) count = m - first;
  const double* e = est->data + col * m + first;
  const double* o = ref->data + col * m + first;
  double s = 0.0;
  for (int64_t r = 0; r < count; ++r) {
    const double t = e[r] * o[r];
    s += row_signs != nullptr && row_signs[r] < 0 ? -t : t;
  }
  return s < 0;
}

void reflect_block(DynArrayF64* a, int64_t r0, int64_t nr, int64_t c0, int64_t nc,
                   const int8_t* row_signs, const int8_t* col_signs) {
  const int64_t m = rows(a), n = cols(a);
  if (r0 < 0 || c0 < 0) return;
  if (r0 + nr > m) nr = m - r0;
  if (c0 + nc > n) nc = n - c0;
  for (int64_t c = 0; c < nc; ++c) {
    const int8_t sc = col_signs != nullptr ? col_signs[c] : int8_t(1);
    double* x = a->data + (c0 + c) * m + r0;
    for (int64_t r = 0; r < nr; ++r) {
      const int8_t sr = row_signs != nullptr ? row_signs[r] : int8_t(1);
      // Two negative signs cancel, and zeros are skipped so that none becomes -0.0.
      if (sc * sr < 0 && x[r] != 0) x[r] = -x[r];
    }
  }
}

bool sample_signs_aligned() {
  const char* v = std::getenv("VELMORA_SAMPLE_SIGNS");
  // Unset or any other value means aligned.
  return v == nullptr || std::strcmp(v, "as_fitted") != 0;
}

}  // namespace velmora::runtime
