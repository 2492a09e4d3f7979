// What each bootstrap sample leaves behind for the summaries: its fit values
// and prediction errors at position b of the series, its parameter estimates
// in row b of the replicate matrices, and its HTMT ratios.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_driver_state.h"

namespace velmora::basic {

using runtime::DynArrayF64;
using runtime::DynArrayI32;

// Values of W (J*C x P*C), the transposed loadings and paths of A
// (P*C x (J+P)) and FtF (P*C x P*C) at the run's parameter positions, in the
// order of the label tables; over run.NP structural variables when it is set.
// The same over explicit positions: weights in W, loadings (J x P*C) and
// paths (P x P*C) in the transposed columns of A, pairs in FtF.
void mg_parameter_values(int32_t J, int32_t P, const DynArrayI32* pos_W, const DynArrayI32* pos_C,
                         const DynArrayI32* pos_B, const DynArrayI32* pos_CORF, const DynArrayF64* W,
                         const DynArrayF64* A, const DynArrayF64* FtF, DynArrayF64* weights,
                         DynArrayF64* loadings, DynArrayF64* paths, DynArrayF64* correlations);
void mg_parameter_values(const MgRunState& run, const DynArrayF64* W, const DynArrayF64* A,
                         const DynArrayF64* FtF, DynArrayF64* weights, DynArrayF64* loadings,
                         DynArrayF64* paths, DynArrayF64* correlations);

// What one bootstrap pass leaves for row b of the series, gathered on the
// thread that estimated it and stored by the one that commits it.
struct MgSampleValues {
  double FIT = 0, FITm = 0, FITs = 0, AFIT = 0, GFI = 0, SRMR = 0;
  double OPE = 0, OPEs = 0, OPEm = 0;
  ArrayHolder<double> weights{1}, loadings{1}, paths{1}, correlations{1};
  ArrayHolder<double> htmt{1};        // NC places per group, group after group
  std::vector<int32_t> htmt_counts;   // ratios each group's table gave
};

// The fit values, parameter values and HTMT ratios of the current pass of
// `pass` (its prediction errors are set by their own step).
void mg_sample_values(MgRunState& pass, const DynArrayF64* W_pattern, MgSampleValues* values);

// Stores the values at position b and row b of the run's series.
void mg_store_sample_values(const MgSampleValues& values, int32_t b, MgRunState& run);

// Fit series at position run.b and row run.b of the four replicate matrices
// from the current pass (prediction errors are written by their own step).
void mg_store_sample_series(MgRunState& run);

// Per group, the HTMT ratios of the group's block of the sample's
// estimation data (N x J*C, group g in rows row_ranges(g, 1..2) and columns
// (g-1)J+1 .. gJ) over the J x P weight pattern: NC places per group in
// `ratios`, of which the first counts[g-1] hold group g's ratios. When
// cross_products (J*C x J, each group's Z_g'Z_g summed for this sample) is
// given, the ratios come from it instead of the rows. Zg and table are work
// arrays the caller keeps from sample to sample.
void mg_htmt_ratios(const DynArrayF64* est_data, const DynArrayF64* row_ranges, int32_t J, int32_t C,
                    int32_t NC, const DynArrayF64* W_pattern, const DynArrayF64* cross_products,
                    DynArrayF64* Zg, DynArrayF64* table, DynArrayF64* ratios,
                    std::vector<int32_t>& counts);

// Row b of HTMT_replicates (EST x NC*C) from the ratios and counts of
// mg_htmt_ratios.
void mg_store_htmt_row(const DynArrayF64* ratios, const std::vector<int32_t>& counts, int32_t b,
                       int32_t NC, DynArrayF64* HTMT_replicates);

// Row b of HTMT_replicates (EST x NC*C): the ratios of mg_htmt_ratios.
void mg_store_htmt_replicates(const DynArrayF64* est_data, const DynArrayF64* row_ranges, int32_t J,
                              int32_t C, int32_t NC, const DynArrayF64* W_pattern, int32_t b,
                              DynArrayF64* HTMT_replicates, DynArrayF64* Zg, DynArrayF64* table,
                              const DynArrayF64* cross_products = nullptr);
// The same over the run's arrays at row run.b, with the fit measures'
// cross-products when they were summed for this pass.
void mg_store_htmt_replicates(MgRunState& run, const DynArrayF64* W_pattern);

// Row b of a replicate matrix from a sample's values, as far as both reach.
void mg_store_replicate_row(DynArrayF64* replicates, int32_t b, const DynArrayF64* values);

// The six fit values of `from` (a pass or its gathered values) into `to`.
template <class From, class To>
void mg_copy_fit(const From& from, To& to) {
  to.FIT = from.FIT;
  to.FITm = from.FITm;
  to.FITs = from.FITs;
  to.AFIT = from.AFIT;
  to.GFI = from.GFI;
  to.SRMR = from.SRMR;
}

// The six fit values of a pass (or of its gathered values) at position b.
template <class Fit, class Run>
void mg_store_fit(const Fit& pass, int32_t b, Run& run) {
  runtime::elem(run.FIT_series.get(), b) = pass.FIT;
  runtime::elem(run.FITm_series.get(), b) = pass.FITm;
  runtime::elem(run.FITs_series.get(), b) = pass.FITs;
  runtime::elem(run.AFIT_series.get(), b) = pass.AFIT;
  runtime::elem(run.GFI_series.get(), b) = pass.GFI;
  runtime::elem(run.SRMR_series.get(), b) = pass.SRMR;
}

// What every engine built on engine_basic's series stores of a sample: the
// fit values and prediction errors at position b, and its loadings, paths,
// correlations and HTMT ratios (NC places per group) at row b. The weights
// are the engine's own to store. `Values` and `Run` have the fields of
// MgSampleValues and MgRunState by those names.
template <class Values, class Run>
void mg_store_shared_values(const Values& v, int32_t b, int32_t NC, Run& run) {
  mg_store_fit(v, b, run);
  runtime::elem(run.OPE_series.get(), b) = v.OPE;
  runtime::elem(run.OPEs_series.get(), b) = v.OPEs;
  runtime::elem(run.OPEm_series.get(), b) = v.OPEm;
  mg_store_replicate_row(run.C_replicates, b, v.loadings);
  mg_store_replicate_row(run.B_replicates, b, v.paths);
  mg_store_replicate_row(run.CORF_replicates, b, v.correlations);
  mg_store_htmt_row(v.htmt, v.htmt_counts, b, NC, run.HTMT_replicates);
}

}  // namespace velmora::basic
