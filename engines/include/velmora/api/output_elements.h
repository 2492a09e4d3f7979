// The names of the output elements, list by list: the places every engine
// writes alike. Each engine's header names what it writes beyond them (or,
// where its list departs from these, in their place); the shape functions,
// the engines' output copies and every reader in Main use these names, so a
// place is written once.
#pragma once

namespace velmora::api {

// IniOutputs: the observed sample's results.
namespace ini {
enum : int {
  convergence = 0,         // 32-bit integers: the observed flag, then one per bootstrap sample
  iterations = 1,
  tolerance = 2,
  group_sizes = 3,
  parameter_count = 4,
  indicator_r2 = 5,        // R squared of the indicators in the measurement model
  ave = 6,                 // PVE (AVE)
  alpha = 7,
  rho = 8,
  dimensionality = 9,
  fornell_larcker = 10,
  structural_r2 = 11,      // R squared of the structural variables
  f_squared = 12,
  htmt = 13,
  htmt_matrix = 14,
  imputed_data = 15,       // the data with its missing cells completed
  scores_standardized = 16,
  scores_unstandardized = 17,
  score_means = 18,
  score_variances = 19,
  component_correlations = 20,
  indicator_correlations = 21,  // sample (lower) and residual (upper) correlations
  indicator_component_correlations = 22,
  shared_count = 23        // an engine's own elements start here
};
}  // namespace ini

// TableOutputs: the fit measures and the bootstrap tables.
namespace table {
enum : int {
  fit = 0,                 // each fit row: estimate, SE, bounds
  fit_structural = 1,      // FITs
  fit_measurement = 2,     // FITm
  afit = 3,
  gfi = 4,
  srmr = 5,
  prediction_errors = 6,   // OPE, OPEs, OPEm
  htmt = 7,
  weights = 8,
  loadings = 9,
  paths = 10,
  component_correlations = 11,
  shared_count = 12
};
// The three cells of prediction_errors.
enum : int { ope = 0, ope_structural = 1, ope_measurement = 2 };
}  // namespace table

// EtcOutputs: the bootstrap series, the replicates and the stored samples.
// Every engine has the six series and the weight replicates at these
// places; engine_higher_order puts its second-order weights before the
// rest, so it names the places from loading_replicates on itself.
namespace etc {
enum : int {
  fit_series = 0,
  fit_structural_series = 1,
  fit_measurement_series = 2,
  ope_series = 3,
  ope_structural_series = 4,
  ope_measurement_series = 5,
  weight_replicates = 6,
  loading_replicates = 7,
  path_replicates = 8,
  // The stored samples, in this order from the first of them.
  drawn_samples = 9,
  drawn_samples_raw = 10,
  oob_samples = 11,
  oob_count = 12,
  oob_group_counts = 13,
  drawn_samples_z = 14,
  oob_samples_z = 15,
  shared_count = 16,
  // Each sample's draw (buffer_shapes.h, sample_draws_shape): the last
  // element of every engine's list, here where the seven end it;
  // engine_multilevel and engine_higher_order name their own.
  sample_draws = shared_count
};
}  // namespace etc

// The seven stored-sample buffers, counted from the first of them.
inline constexpr int stored_sample_buffers = etc::shared_count - etc::drawn_samples;
// Those and the draws: the caller's buffers a store-mode run writes.
inline constexpr int stored_sample_outputs = stored_sample_buffers + 1;

}  // namespace velmora::api
