// Run set-up of vorn_mg: settles the options that depend on one another,
// removes incomplete rows, codes the groups, lays the patterns and start
// values out per group, counts the parameters and gives every result and
// work array its final size. Nothing is estimated here.
#pragma once

#include <cstdint>
#include <string>

#include "mg_driver_state.h"
#include "mg_records.h"
#include "mg_unpack.h"

namespace velmora::basic {

// Shared-bootstrap mode from k, the third size entry of boot_samples.
struct MgBootstrapMode {
  bool store_samples = false;
  bool reuse_samples = false;
  bool share_series = false;
  double count = 0;  // bootstrap count B
};
MgBootstrapMode mg_bootstrap_mode(double k, double nbt, double moption);

// Missing-data option 2 or 3 becomes 1 when any Vartype entry is not 0.
double mg_nonmetric_moption(double moption, const DynArrayF64* vartype);
// ceps above 100 becomes (ceps - floor(ceps)) * (J + P).
double mg_convergence_criterion(double ceps, int32_t J, int32_t P);
// The interface's bootstrap count of B, the one Main sizes its buffers by.
uint16_t mg_bootstrap_count(double B);

std::string mg_model_name(const DynArrayChar* nmdl);
// dirp + "/Result_initial_" + model name, with "/", "\\" and control
// characters of the name replaced by "_"; empty without a timer folder.
std::string mg_result_base_path(const DynArrayChar* dirp, const std::string& model_name);
// dirp + "/Timer.txt"; the bare file name (current folder) without a folder.
std::string mg_progress_path(const DynArrayChar* dirp);

// A cell equal to the missing code; with a NaN code, a NaN cell.
bool mg_is_missing(double value, double missing_value);
// Drops every row of Z holding a missing cell, and the same rows of G when G
// has one row per data row.
void mg_listwise_delete(const DynArrayF64* Z, const DynArrayF64* G, double missing_value,
                        DynArrayF64* Z_out, DynArrayF64* G_out);

// Diagonal ones of the parameter matrix, plus the largest label when any
// entry carries a label, plus the entries of the block weight pattern marked 99.
double mg_parameter_count(const DynArrayF64* parameter_matrix, double labelled_count,
                          double largest_label, const DynArrayF64* block_W_pattern);

// True when the shared bootstrap arrays hold `est` samples of N x JC with
// out-of-bag counts for every sample and C group counts each.
bool mg_reuse_shapes_fit(const MgInputs& in, int32_t N, int32_t JC, int32_t C, int32_t est);

// The whole set-up, in the order the run needs it. Reads the inputs, fills
// `run` and gives the three records their set-up contents.
void mg_setup_run(MgInputs& in, MgRecords& rec, MgRunState& run);

}  // namespace velmora::basic
