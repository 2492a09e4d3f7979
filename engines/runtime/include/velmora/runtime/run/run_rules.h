// Rules that settle the scalar settings of an engine run: the shared
// bootstrap mode, the bootstrap count, the convergence criterion, the model
// name and the paths of the side files, listwise deletion and the parameter
// count.
#pragma once

#include <cstdint>
#include <string>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

// Shared-bootstrap mode from k, the third size entry of boot_samples
// (api/run_counts.h). store_samples: the run forms every sample as a stored
// sample (its rows in draw order, which its fit reads), from the stream's
// draws or, with draws_given, from the draws handed in (`given_draws`, the
// second shared array: its columns the samples, whose count becomes B);
// stored_arrays: it writes the seven stored-sample arrays; draws_out: it
// writes each sample's draw.
struct BootstrapMode {
  bool store_samples = false;
  bool stored_arrays = false;
  bool draws_out = false;
  bool draws_given = false;
  bool reuse_samples = false;
  bool share_series = false;
  double count = 0;  // bootstrap count B
};
BootstrapMode bootstrap_mode(double k, double nbt, double moption, const DynArrayF64* given_draws = nullptr);

// True when `draws` holds `samples` columns of N positions, group after
// group, each a whole number within 1 .. its group's size (group_sizes, C
// entries, summing to N): a damaged hand-over is drawn anew like one of
// another model.
bool given_draws_fit(const DynArrayF64* draws, int64_t N, const double* group_sizes, int64_t C, int64_t samples);

// Column b (1-based) of the given draws as positions into `out` (N entries).
void given_draw(const DynArrayF64* draws, int64_t b, int32_t* out);

// ceps above 100 becomes (ceps - floor(ceps)) * (J + P).
double convergence_criterion(double ceps, int32_t J, int32_t P);
// B rounded half away from zero, clamped to 0..65535; NaN gives 0.
uint16_t bootstrap_count(double B);

std::string model_name(const DynArrayChar* nmdl);
// dirp + "/Result_initial_" + model name, with "/", "\\" and control
// characters of the name replaced by "_"; empty without a timer folder.
std::string result_base_path(const DynArrayChar* dirp, const std::string& model_name);
// dirp + "/Timer.txt"; the bare file name (current folder) without a folder.
std::string progress_path(const DynArrayChar* dirp);

// A cell equal to the missing code; with a NaN code, a NaN cell.
bool is_missing(double value, double missing_value);
// Drops every row of Z holding a missing cell, and the same rows of G when G
// has one row per data row.
void listwise_delete(const DynArrayF64* Z, const DynArrayF64* G, double missing_value,
                     DynArrayF64* Z_out, DynArrayF64* G_out);

// Diagonal ones of the parameter matrix, plus the largest label when any
// entry carries a label, plus the entries of the block weight pattern marked 99.
double parameter_count(const DynArrayF64* parameter_matrix, double labelled_count,
                       double largest_label, const DynArrayF64* block_W_pattern);

// True when the shared bootstrap arrays hold `est` samples of N x cols with
// out-of-bag counts for every sample and C group counts each, and every cell
// a sample is read from is a finite number: a damaged store is drawn anew
// like one of another model. An engine that never reads one of the arrays
// passes null for it, and it is not checked.
bool reuse_samples_fit(const DynArrayF64* boot_samples, const DynArrayF64* boot_samples_raw,
                       const DynArrayF64* oob_samples, const DynArrayF64* oob_count,
                       const DynArrayF64* oob_group_counts, int32_t N, int32_t cols, int32_t C,
                       int32_t est);

}  // namespace velmora::runtime
