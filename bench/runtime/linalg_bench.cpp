// Times of the runtime's products, left division and SVD, each printed
// beside Eigen's for the same work at the sizes the engines use.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstring>
#include <random>
#include <string>

#include "velmora/runtime.h"

namespace {

using namespace velmora::runtime;
using Mat = Eigen::MatrixXd;

// Fills the matrix in Eigen's storage order from a seeded generator, so the same sizes and seed
// give the same entries. The runtime and Eigen halves of a pair rely on this to time the same
// numbers.
Mat random_matrix(int m, int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Mat a(m, n);
  for (Eigen::Index t = 0; t < a.size(); ++t) a.data()[t] = u(gen);
  return a;
}

// The flat copy keeps Eigen's default column-major order, so the array holds the same matrix only
// while the runtime also stores its columns one after another. The resize must come first to make
// room for the rows x cols values.
ArrayHolder<double> record(const Mat& m) {
  ArrayHolder<double> r;
  resize_2d(r.get(), m.rows(), m.cols());
  std::memcpy(r->data, m.data(), sizeof(double) * m.size());
  return r;
}

// The benchmark names in main spell this size out by hand as J30, so the two must change together.
constexpr int kJ = 30;

// Z'Z, the cross-product of the data (the runtime sums only its upper part).
void crossprod_runtime(benchmark::State& st) {
  ArrayHolder<double> z = record(random_matrix(int(st.range(0)), kJ, 1)), p;
  for (auto _ : st) {
    matmul_tn(z, z, p);
    benchmark::DoNotOptimize(p->data);
  }
}
void crossprod_eigen(benchmark::State& st) {
  const Mat z = random_matrix(int(st.range(0)), kJ, 1);
  Mat p(kJ, kJ);
  for (auto _ : st) {
    // noalias lets Eigen write straight into p, which is allocated before the loop, instead of
    // through a temporary. Eigen computes all 30 x 30 entries here, although the result is
    // symmetric.
    p.noalias() = z.transpose() * z;
    benchmark::DoNotOptimize(p.data());
  }
}

// Z'F with two different operands.
void matmul_tn_runtime(benchmark::State& st) {
  ArrayHolder<double> z = record(random_matrix(int(st.range(0)), kJ, 1));
  ArrayHolder<double> f = record(random_matrix(int(st.range(0)), kJ, 2)), p;
  for (auto _ : st) {
    matmul_tn(z, f, p);
    benchmark::DoNotOptimize(p->data);
  }
}
void matmul_tn_eigen(benchmark::State& st) {
  const Mat z = random_matrix(int(st.range(0)), kJ, 1), f = random_matrix(int(st.range(0)), kJ, 2);
  Mat p(kJ, kJ);
  for (auto _ : st) {
    p.noalias() = z.transpose() * f;
    benchmark::DoNotOptimize(p.data());
  }
}

// Z W: scores of N rows on 8 components.
void matmul_runtime(benchmark::State& st) {
  // With N = 1000 this multiplies 1000 x 30 by 30 x 8 and gives 1000 x 8.
  ArrayHolder<double> z = record(random_matrix(int(st.range(0)), kJ, 1)), w = record(random_matrix(kJ, 8, 3)), p;
  for (auto _ : st) {
    matmul(z, w, p);
    benchmark::DoNotOptimize(p->data);
  }
}
void matmul_eigen(benchmark::State& st) {
  const Mat z = random_matrix(int(st.range(0)), kJ, 1), w = random_matrix(kJ, 8, 3);
  Mat p(z.rows(), 8);
  for (auto _ : st) {
    p.noalias() = z * w;
    benchmark::DoNotOptimize(p.data());
  }
}

void solve_left_runtime(benchmark::State& st) {
  const int n = int(st.range(0));
  ArrayHolder<double> a = record(random_matrix(n, n, 4));
  const Mat b0 = random_matrix(n, 1, 5);
  ArrayHolder<double> b(1);
  for (auto _ : st) {
    // solve_left gets no separate result: b carries the right side in and the solution out. It is
    // therefore refilled from b0 on every pass, and that small copy is part of the measured time.
    // The matrix a is not refilled, so the loop counts on it staying unchanged.
    resize_1d(b.get(), n);
    std::memcpy(b->data, b0.data(), sizeof(double) * n);
    solve_left(a, b);
    benchmark::DoNotOptimize(b->data);
  }
}
void solve_left_eigen(benchmark::State& st) {
  const int n = int(st.range(0));
  const Mat a = random_matrix(n, n, 4), b = random_matrix(n, 1, 5);
  for (auto _ : st) {
    // The factorisation sits inside the loop, so each pass pays for the LU, the solve and the
    // allocation of x.
    Mat x = a.partialPivLu().solve(b);
    benchmark::DoNotOptimize(x.data());
  }
}

// Least squares through pivoted QR (the rectangular branch), 2N x N.
void least_squares_runtime(benchmark::State& st) {
  const int n = int(st.range(0));
  // For n = 30, a is 60 x 30 and b is 60 x 1, so the system is overdetermined and x has 30
  // entries.
  ArrayHolder<double> a = record(random_matrix(2 * n, n, 6)), b = record(random_matrix(2 * n, 1, 7)), x;
  for (auto _ : st) {
    least_squares_qr(a, b, x);
    benchmark::DoNotOptimize(x->data);
  }
}
void least_squares_eigen(benchmark::State& st) {
  const int n = int(st.range(0));
  const Mat a = random_matrix(2 * n, n, 6), b = random_matrix(2 * n, 1, 7);
  for (auto _ : st) {
    Mat x = a.colPivHouseholderQr().solve(b);
    benchmark::DoNotOptimize(x.data());
  }
}

void svd_full_runtime(benchmark::State& st) {
  const int m = int(st.range(0)), n = int(st.range(1));
  ArrayHolder<double> a = record(random_matrix(m, n, 8)), u, s(1), v;
  for (auto _ : st) {
    svd_full(a, u, s, v);
    benchmark::DoNotOptimize(s->data);
  }
}
void svd_full_eigen_jacobi(benchmark::State& st) {
  const Mat a = random_matrix(int(st.range(0)), int(st.range(1)), 8);
  for (auto _ : st) {
    // Full U and V are square: a 50 x 10 input gives a 50 x 50 U, not the thin 50 x 10 one. The
    // constructor does the whole decomposition.
    Eigen::JacobiSVD<Mat> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    benchmark::DoNotOptimize(svd.singularValues().data());
  }
}
void svd_full_eigen_bdc(benchmark::State& st) {
  const Mat a = random_matrix(int(st.range(0)), int(st.range(1)), 8);
  for (auto _ : st) {
    Eigen::BDCSVD<Mat> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    benchmark::DoNotOptimize(svd.singularValues().data());
  }
}

void pseudo_inverse_runtime(benchmark::State& st) {
  const int n = int(st.range(0));
  const Mat z = random_matrix(2 * n, n, 9);
  // Z has twice as many rows as columns, so Z'Z is a symmetric n x n matrix, in practice of full
  // rank. The product is formed once, before the timing starts.
  ArrayHolder<double> g = record(z.transpose() * z), x;
  for (auto _ : st) {
    pseudo_inverse(g, x);
    benchmark::DoNotOptimize(x->data);
  }
}
void pseudo_inverse_eigen(benchmark::State& st) {
  const int n = int(st.range(0));
  const Mat z = random_matrix(2 * n, n, 9);
  const Mat g = z.transpose() * z;
  for (auto _ : st) {
    Mat x = g.completeOrthogonalDecomposition().pseudoInverse();
    benchmark::DoNotOptimize(x.data());
  }
}

using Fn = void (*)(benchmark::State&);

// Registers each pair size by size, so the two times stand one below the other.
void pair(const std::string& name, Fn ours, Fn theirs, std::initializer_list<std::vector<int64_t>> sizes,
          const char* their_name = "eigen") {
  // Each inner list is the argument list of one case: {50, 10} is a single case with range(0) = 50
  // and range(1) = 10, while {{10}, {30}} makes two cases.
  for (const auto& s : sizes) {
    benchmark::RegisterBenchmark((name + "/velmora").c_str(), ours)->Args(s)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/" + their_name).c_str(), theirs)->Args(s)->Unit(benchmark::kMicrosecond);
  }
}

} // namespace

int main(int argc, char** argv) {
  pair("crossprod_ZtZ_J30", crossprod_runtime, crossprod_eigen, {{1000}, {10000}, {100000}});
  pair("matmul_tn_ZtF_J30", matmul_tn_runtime, matmul_tn_eigen, {{1000}, {10000}, {100000}});
  pair("matmul_ZW_J30_P8", matmul_runtime, matmul_eigen, {{1000}, {100000}});
  pair("solve_left", solve_left_runtime, solve_left_eigen, {{10}, {30}, {50}});
  pair("least_squares_2JxJ", least_squares_runtime, least_squares_eigen, {{10}, {30}, {50}});
  pair("svd_full", svd_full_runtime, svd_full_eigen_jacobi, {{10, 10}, {30, 30}, {50, 50}, {50, 10}, {10, 50}},
       "eigen_jacobi");
  // This registers the runtime's 50 x 50 case a second time under the same name, so that it also
  // prints directly above the BDC time.
  pair("svd_full", svd_full_runtime, svd_full_eigen_bdc, {{50, 50}}, "eigen_bdc");
  pair("pseudo_inverse", pseudo_inverse_runtime, pseudo_inverse_eigen, {{10}, {30}, {50}});
  // The pairs must be registered before RunSpecifiedBenchmarks, which runs only what is registered
  // by then.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
