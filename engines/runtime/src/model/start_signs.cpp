#include "velmora/runtime/model/start_signs.h"

#include <cmath>

#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/linalg/svd.h"
#include "velmora/runtime/model/free_parameter_list.h"

namespace velmora::runtime {

namespace {

bool ordered_type(const DynArrayF64* vartype, int32_t j) {
  if (vartype == nullptr || vartype->data == nullptr || element_count(vartype) <= j) return true;
  const double t = vartype->data[j];
  return t == 0 || t == 2;
}

// The block's correlations, k x k, from the sums of products over the
// group's rows in row order. False when a column has no spread, a sum is not
// finite or no correlation is negative: the start keeps its signs.
bool block_correlations(const GroupColumns& z, const std::vector<int32_t>& block, DynArrayF64* R) {
  const int64_t k = int64_t(block.size());
  resize_zeroed(R, k, k);
  for (int64_t a = 0; a < k; ++a)
    for (int64_t b = a; b < k; ++b) {
      double s = 0;
      for (int64_t i = 0; i < z.rows; ++i) s += z.at(i, block[a]) * z.at(i, block[b]);
      if (!std::isfinite(s)) return false;
      elem(R, a + 1, b + 1) = s;
    }
  for (int64_t a = 1; a <= k; ++a)
    if (!(elem(R, a, a) > 0)) return false;
  bool negative = false;
  for (int64_t a = 1; a <= k; ++a)
    for (int64_t b = a + 1; b <= k; ++b) {
      const double r = elem(R, a, b) / std::sqrt(elem(R, a, a) * elem(R, b, b));
      elem(R, a, b) = elem(R, b, a) = r;
      negative = negative || r < 0;
    }
  for (int64_t a = 1; a <= k; ++a) elem(R, a, a) = 1.0;
  return negative;
}

// The first principal component's signs, most of them +, the first nonzero
// one + on a tie. False when the decomposition failed.
bool component_signs(const DynArrayF64* R, std::vector<double>& sign) {
  const int32_t k = rows(R);
  ArrayHolder<double> U, s(1), V;
  svd_full(R, U, s, V);
  int32_t balance = 0;
  double first = 0;
  sign.assign(size_t(k), 1.0);
  for (int32_t a = 1; a <= k; ++a) {
    const double v = elem(U.get(), a, 1);
    if (!std::isfinite(v)) return false;
    if (v < 0) sign[size_t(a - 1)] = -1.0;
    balance += v > 0 ? 1 : v < 0 ? -1 : 0;
    if (first == 0) first = v;
  }
  if (balance < 0 || (balance == 0 && first < 0))
    for (double& g : sign) g = -g;
  return true;
}

}  // namespace

bool start_weight_signs(const GroupColumns& z, const DynArrayF64* weight_pattern,
                        const DynArrayF64* vartype, std::vector<double>& signs) {
  const int32_t J = rows(weight_pattern), P = cols(weight_pattern);
  signs.assign(size_t(J) * size_t(P), 1.0);
  bool any = false;
  std::vector<int32_t> block;
  std::vector<double> sign;
  ArrayHolder<double> R;
  for (int32_t p = 0; p < P; ++p) {
    block.clear();
    for (int32_t j = 0; j < J; ++j)
      if (weight_pattern->data[size_t(p) * J + j] == kFreeMark && ordered_type(vartype, j)) block.push_back(j);
    if (block.size() < 2 || !block_correlations(z, block, R) || !component_signs(R, sign)) continue;
    for (size_t a = 0; a < block.size(); ++a) {
      signs[size_t(p) * J + block[a]] = sign[a];
      any = any || sign[a] < 0;
    }
  }
  return any;
}

void apply_start_signs(const std::vector<double>& signs, int32_t J, int32_t P, DynArrayF64* to,
                       int64_t row0, int64_t col0) {
  for (int32_t p = 0; p < P; ++p)
    for (int32_t j = 0; j < J; ++j)
      if (signs[size_t(p) * J + j] < 0) elem(to, row0 + j + 1, col0 + p + 1) = -elem(to, row0 + j + 1, col0 + p + 1);
}

}  // namespace velmora::runtime
