// The shapes of the output buffers that a caller allocates for an engine,
// and the rows of them that every engine's interface shares: the head of
// the record of the observed sample, the bootstrap tables and the
// bootstrap series. Every count is 64-bit: a shape that passes 2147483647
// elements is the caller's to refuse before the call.
#pragma once

#include <array>
#include <cstdint>

#include "velmora/api/output_elements.h"
#include "velmora/api/run_counts.h"

namespace velmora::api {

// One buffer: its number of dimensions and their extents, rows first.
struct BufferShape {
  int dims = 1;
  std::array<std::int64_t, 3> size{1, 1, 1};

  constexpr std::int64_t count() const {
    std::int64_t n = 1;
    for (int d = 0; d < dims; ++d) n *= size[d];
    return n;
  }
  constexpr bool operator==(const BufferShape&) const = default;
};

constexpr BufferShape shape1(std::int64_t a) { return {1, {a, 1, 1}}; }
constexpr BufferShape shape2(std::int64_t a, std::int64_t b) { return {2, {a, b, 1}}; }
constexpr BufferShape shape3(std::int64_t a, std::int64_t b, std::int64_t c) {
  return {3, {a, b, c}};
}
// The shape of an element an engine does not have.
constexpr BufferShape no_shape() { return {0, {0, 0, 0}}; }

// The counts of one run that every engine's buffers are sized by; the
// counts of the engines beyond engine_basic add their own to these.
struct EngineRunCounts {
  std::int64_t N = 0;     // data rows (rows kept after a listwise deletion)
  std::int64_t J0 = 0;    // used indicators: the columns of Z
  std::int64_t J = 0;     // assignments
  std::int64_t P = 0;     // components
  std::int64_t C = 1;     // groups
  std::int64_t nbt = 0;   // bootstrap samples requested
  std::int64_t PD = 1;    // path records, 1 when there are none
  std::int64_t CANC = 1;  // members of components with Loadtype 1 (and of factors), 1 when none
  bool store_samples = false;  // stored-sample buffers at full size only then
  bool store_draws = false;    // the draws alone at full size (store_draws_mode)
};

// What the shared rows read. C is the extent of the group blocks: the
// groups, or 1 where an engine pools them. NP counts the structural
// variables (P where the components are all of them); EST the bootstrap
// samples as the buffers see them, NC the component pairs, both at least 1.
struct CommonShapeCounts {
  std::int64_t N = 0, J0 = 0, J = 0, P = 0, NP = 0, C = 1, EST = 1, NC = 1, PD = 1, CANC = 1;
};

// Any engine's counts record: the fields every one of them has.
template <class Counts>
constexpr CommonShapeCounts common_shape_counts(const Counts& k, std::int64_t NP, std::int64_t C) {
  const std::int64_t pairs = k.P * (k.P - 1) / 2;
  return {k.N, k.J0, k.J, k.P, NP, C, buffered_sample_count(k.nbt), pairs > 1 ? pairs : 1, k.PD, k.CANC};
}

// IniOutputs elements 0 to 22 (ini::convergence to
// ini::indicator_component_correlations) as most engines lay them out. Element 0 holds
// 1 + EST 32-bit integers: the observed sample's convergence flag, then one
// per bootstrap sample, 1 where sample b converged and 0 where it did not or
// was not estimated (with no sample the one behind the flag is 0).
constexpr BufferShape common_ini_shape(const CommonShapeCounts& k, int e) {
  const std::int64_t N = k.N, J0 = k.J0, P = k.P, NP = k.NP, C = k.C;
  switch (e) {
    case ini::convergence: return shape1(1 + k.EST);  // convergence_flag_count(nbt)
    case ini::iterations: case ini::tolerance: case ini::group_sizes: case ini::parameter_count:
      return shape1(1);
    case ini::indicator_r2: return shape2(C, J0);
    case ini::ave: case ini::alpha: case ini::rho: return shape2(C, P);
    case ini::dimensionality: return shape2(C, P * C);  // the engine fills the first P columns
    case ini::fornell_larcker: return shape2(P * C, P * C);
    case ini::structural_r2: return shape2(C, NP);
    case ini::f_squared: return shape2(NP, NP * C);
    case ini::htmt: return shape2(k.NC * C, 3);
    case ini::htmt_matrix: return shape2(P, P);
    case ini::imputed_data: return shape2(N, J0);
    case ini::scores_standardized: case ini::scores_unstandardized: return shape2(N, P);
    case ini::score_means: case ini::score_variances: return shape2(C, P);
    case ini::component_correlations: return shape2(NP * C, NP * C);
    case ini::indicator_correlations: return shape2(J0 * C, J0);
    case ini::indicator_component_correlations: return shape2(J0 * C, NP * C);
    default: return no_shape();
  }
}

// TableOutputs elements 0 to 11 (table::fit to
// table::component_correlations): the fit rows, the bootstrap tables of the
// weights, loadings and paths, and those of the component correlations.
constexpr BufferShape common_table_shape(const CommonShapeCounts& k, int e) {
  const std::int64_t C = k.C;
  switch (e) {
    case table::fit: case table::fit_structural: case table::fit_measurement: case table::afit:
    case table::gfi: case table::srmr:
      return shape1(4);
    case table::prediction_errors: return shape1(3);
    case table::htmt: return shape2(k.NC * C, 6);
    case table::weights: return shape2(k.J * C, 7);
    case table::loadings: return shape2(k.CANC * C, 7);
    case table::paths: return shape2(k.PD * C, 7);
    case table::component_correlations: return shape2(k.NC * C, 7);
    default: return no_shape();
  }
}

// EtcOutputs elements 0 to 8 (etc::fit_series to etc::path_replicates):
// the fit series and the replicates of the
// weights, loadings and paths, rows as in the tables 8 to 10.
constexpr BufferShape common_etc_shape(const CommonShapeCounts& k, int e) {
  const std::int64_t EST = k.EST, C = k.C;
  switch (e) {
    case etc::fit_series: case etc::fit_structural_series: case etc::fit_measurement_series:
    case etc::ope_series: case etc::ope_structural_series: case etc::ope_measurement_series:
      return shape1(EST);
    case etc::weight_replicates: return shape2(k.J * C, EST);
    case etc::loading_replicates: return shape2(k.CANC * C, EST);
    case etc::path_replicates: return shape2(k.PD * C, EST);
    default: return no_shape();
  }
}

// A stored-sample buffer: N x J0 C x EST when the run stores its samples,
// otherwise one element. The caller hands it over zero-filled, as every
// output buffer; the engine writes each drawn sample's slice and leaves the
// other cells (the rows past a sample's out-of-bag count, the samples of a
// stopped run) as they came.
constexpr BufferShape stored_sample_shape(const CommonShapeCounts& k, bool store_samples) {
  return store_samples ? shape3(k.N, k.J0 * k.C, k.EST) : shape1(1);
}

// The draws of the stored samples: for each sample (a column), group after
// group, each drawn row's 1-based position among its group's rows, in the
// draw's order (N values); one element when the run stores nothing.
constexpr BufferShape sample_draws_shape(const CommonShapeCounts& k, bool store_samples) {
  return store_samples ? shape2(k.N, k.EST) : shape1(1);
}

// How an engine shapes the stored samples' out-of-bag counts in store mode:
// EST x 1, or a row of EST.
enum class OobCountShape { column, row };

// The seven stored-sample elements, the first of them at place `first` of
// the EtcOutputs, and the draws right after them: element e's shape, or
// no_shape() for a place outside them.
// C is the number of groups the group counts have rows for.
// With `store_draws` alone the draws are at full size and the seven one element.
constexpr BufferShape stored_samples_shape(const CommonShapeCounts& c, std::int64_t C, bool store_samples,
                                           bool store_draws, OobCountShape oob_count, int first, int e) {
  switch (e - first + etc::drawn_samples) {
    case etc::drawn_samples: case etc::drawn_samples_raw: case etc::oob_samples:
    case etc::drawn_samples_z: case etc::oob_samples_z:
      return stored_sample_shape(c, store_samples);
    case etc::oob_count:
      if (!store_samples) return shape1(1);
      return oob_count == OobCountShape::column ? shape2(c.EST, 1) : shape1(c.EST);
    case etc::oob_group_counts: return store_samples ? shape2(C, c.EST) : shape1(1);
    case etc::sample_draws: return sample_draws_shape(c, store_samples || store_draws);
    default: return no_shape();
  }
}

}  // namespace velmora::api
