// Multilevel alternating least squares: common weights, average loadings
// and paths over the groups, and every group's centred deviation from them.
//
// Every product over a group's rows is a quadratic form in the group's
// cross-product S_g = Z_g'Z_g (J x J), formed once per call, so an iteration
// costs nothing of order N; the rows are read again only for the scores.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/whole_sample_draw.h>

namespace velmora::multilevel {

using runtime::DynArrayF64;

namespace detail {
class MultilevelAls;
}

// The working state of ml_als_multilevel, for a caller that fits one sample
// after another: once the shapes are set, a fit allocates next to nothing.
class MlAlsWork {
 public:
  MlAlsWork();
  ~MlAlsWork();
  MlAlsWork(const MlAlsWork&) = delete;
  MlAlsWork& operator=(const MlAlsWork&) = delete;
  detail::MultilevelAls& state() { return *state_; }
  // Z'Z of the last fit's data, the sum of its group cross-products.
  void cross_products(DynArrayF64* out) const;

 private:
  std::unique_ptr<detail::MultilevelAls> state_;
};

// A sample as the ALS reads it when its rows are not formed: every group's
// cross-product Z_g'Z_g and column sums of Z_g, as the draw counts give
// them (runtime/bootstrap/whole_sample_draw.h).
using MlSampleProducts = runtime::WholeSampleProducts;

// Z N x J (rows in group order); W_pattern J x P, A_pattern P x T and
// D_pattern (C T) x (J+P) with 99 at free entries; W, A, D, V in/out; K the
// positions of a group in the deviation vector; `equality` the label-mean
// matrix over the free entries of [C | B] in column-major order (0 x 0 for
// none); group_sizes C rows per group. Outputs as named (residual_cross
// may be null: a bootstrap sample reads no residual correlation); criterion 0,
// iterations 0 and improvement 100000 when no iteration runs. `work`, when
// given, carries the working state from call to call; it changes no result.
void ml_als_multilevel(const DynArrayF64* Z, const DynArrayF64* W_pattern,
                       const DynArrayF64* A_pattern, const DynArrayF64* D_pattern,
                       DynArrayF64* W, DynArrayF64* A, DynArrayF64* D, DynArrayF64* V, double K,
                       const DynArrayF64* equality, double J, double P, double group_total,
                       const double* group_sizes, double itmax, double ceps,
                       const DynArrayF64* loc_scale, DynArrayF64* C_avg, DynArrayF64* B_avg,
                       DynArrayF64* dC, DynArrayF64* dB, DynArrayF64* F, double* criterion,
                       DynArrayF64* residual_ss, DynArrayF64* residual_cross, double* iterations,
                       double* improvement, MlAlsWork* work = nullptr);

// The same fit of a sample given by its group products: the groups and
// their sizes are the products', group_sizes is not read, and F is left
// 0 x P (the scores' products are W'(Z'Z)W, see ml_component_products).
void ml_als_multilevel(const MlSampleProducts& given, const DynArrayF64* W_pattern,
                       const DynArrayF64* A_pattern, const DynArrayF64* D_pattern,
                       DynArrayF64* W, DynArrayF64* A, DynArrayF64* D, DynArrayF64* V, double K,
                       const DynArrayF64* equality, double J, double P, double group_total,
                       double itmax, double ceps, const DynArrayF64* loc_scale, DynArrayF64* C_avg,
                       DynArrayF64* B_avg, DynArrayF64* dC, DynArrayF64* dB, DynArrayF64* F,
                       double* criterion, DynArrayF64* residual_ss, double* iterations,
                       double* improvement, MlAlsWork* work = nullptr);

// F'F of the scores F = ZW from Z'Z (J x J): out = W'(Z'Z W), `work`
// left holding Z'Z W.
void ml_component_products(const DynArrayF64* W, const DynArrayF64* cross, DynArrayF64* out, DynArrayF64* work);

}  // namespace velmora::multilevel
