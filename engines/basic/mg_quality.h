// Quality measures of the observed sample, group by group: VIFs of the
// measurement and structural models, AVE, composite reliability, alpha,
// dimensionality, HTMT, the Fornell-Larcker matrix, f-squared, indicator-
// component correlations, standardised and convex scores, component
// correlations and the matrix of sample and residual correlations; and the
// observed parameter values that head the bootstrap tables.
#pragma once

#include "mg_driver_state.h"
#include "mg_records.h"
#include "mg_unpack.h"

namespace velmora::basic {

// Loading members of component p (1-based): indicators with a nonzero entry
// in row p of the loading pattern; `exclusive` when none of them loads on
// another component.
struct MgLoadingMembers {
  std::vector<int32_t> members;
  bool exclusive = true;
};
MgLoadingMembers mg_loading_members(const DynArrayF64* C_pattern, int32_t p);

// What the quality measures of the observed sample read. The measurement
// model counts P components (those that may have indicators: reliabilities,
// Fornell-Larcker, HTMT, measurement VIFs), the structural model NP
// constructs (scores, structural VIFs, f-squared, component and indicator
// correlations); engine_basic has P = NP. Group g's columns of F, W and
// FtF start at (g-1)*NP, its rows of A at (g-1)*NP.
struct MgObservedArrays {
  int32_t N = 0, J = 0, P = 0, NP = 0, C = 0;
  const DynArrayF64* row_ranges = nullptr;     // C x 2
  const DynArrayF64* row_order = nullptr;      // N: data row of each grouped row
  const DynArrayF64* grouped_data = nullptr;   // N x J, data scale, group order
  const DynArrayF64* est_data = nullptr;       // N x J*C
  const DynArrayF64* F = nullptr;              // N x NP*C
  const DynArrayF64* W = nullptr;              // J*C x NP*C overall weights
  const DynArrayF64* A = nullptr;              // NP*C x (J+NP)
  const DynArrayF64* FtF = nullptr;            // NP*C x NP*C
  const DynArrayF64* residual_corr = nullptr;  // J*C x J
  const DynArrayF64* W_pattern = nullptr;      // J x P
  const DynArrayF64* C_pattern = nullptr;      // P x J, canonical rows cleared
  const DynArrayF64* B_pattern = nullptr;      // NP x NP
  const DynArrayF64* Loadtype = nullptr;       // 1 x P
};

// Every quality field of `ini` from the observed sample.
void mg_quality_measures(const MgObservedArrays& a, MgIniRecord& ini);

// Reads the grouped data (data scale), the observed pass's estimation data,
// scores, estimates and F'F from `run`, the model patterns from `in`, and
// fills every quality field of `ini` plus run.est_W .. run.est_CORF.
void mg_observed_quality(const MgInputs& in, MgRunState& run, MgIniRecord& ini);

}  // namespace velmora::basic
