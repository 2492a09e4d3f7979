// Shared helpers of the linear-algebra tests: records to and from Eigen
// matrices (Eigen is the independent reference), seeded random matrices and
// bit-level comparison.
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::test {

using runtime::ArrayHolder;
using runtime::DynArrayF64;
using Mat = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;

inline ArrayHolder<double> record(const Mat& m) {
  ArrayHolder<double> r;
  runtime::resize_2d(r.get(), m.rows(), m.cols());
  if (m.size() > 0) std::memcpy(r->data, m.data(), sizeof(double) * m.size());
  return r;
}

inline ArrayHolder<double> vector_record(const Vec& v) {
  ArrayHolder<double> r(1);
  runtime::resize_1d(r.get(), v.size());
  if (v.size() > 0) std::memcpy(r->data, v.data(), sizeof(double) * v.size());
  return r;
}

// Row-listed literal, as the worked cases are written.
inline Mat rows_listed(int m, int n, std::initializer_list<double> values) {
  Mat a(m, n);
  auto it = values.begin();
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a(i, j) = *it++;
  return a;
}

inline Mat matrix_of(const DynArrayF64* a) {
  const int m = runtime::rows(a), n = runtime::cols(a);
  Mat out(m, n);
  if (out.size() > 0) std::memcpy(out.data(), a->data, sizeof(double) * out.size());
  return out;
}

inline Vec vector_of(const DynArrayF64* a) {
  Vec out(runtime::element_count(a));
  if (out.size() > 0) std::memcpy(out.data(), a->data, sizeof(double) * out.size());
  return out;
}

// Uniform entries in (-1, 1) from a seeded stream, so failures reproduce.
inline Mat random_matrix(int m, int n, uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Mat a(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) a(i, j) = u(gen);
  return a;
}

// An m x n matrix of rank r (r <= min(m, n)).
inline Mat random_rank(int m, int n, int r, uint32_t seed) {
  return random_matrix(m, r, seed) * random_matrix(r, n, seed + 7777);
}

inline double rel_error(const Mat& got, const Mat& want) {
  const double scale = want.norm();
  return scale == 0.0 ? (got - want).norm() : (got - want).norm() / scale;
}

inline uint64_t bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline bool same_bits(const Mat& a, const Mat& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
  for (Eigen::Index t = 0; t < a.size(); ++t)
    if (bits(a.data()[t]) != bits(b.data()[t])) return false;
  return true;
}

} // namespace velmora::test
