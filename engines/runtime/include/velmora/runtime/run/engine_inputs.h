// An engine's own copies of the inputs of one call: every matrix and text is
// copied into a record owned by the call, and the name texts are split in
// place into name lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/runtime/arrays/dyn_array.h"

namespace velmora::runtime {

using NameList = std::vector<std::string>;

// Copies `dims` size entries and that many elements; a null size vector or
// a zero entry gives an empty record.
void copy_matrix(const double* data, const int32_t* size, int32_t dims, DynArrayF64* out);
// Copies the n bytes a text announces in its size pair {1, n}.
void copy_text(const char* data, const int32_t* size, DynArrayChar* out);

// Copies the five shared bootstrap arrays of a model-comparison chain: three
// of 3 size entries, then two of 2.
void copy_shared_bootstrap(const double* boot_samples, const int32_t* boot_samples_size,
                           const double* boot_samples_raw, const int32_t* boot_samples_raw_size,
                           const double* oob_samples, const int32_t* oob_samples_size,
                           const double* oob_count, const int32_t* oob_count_size,
                           const double* oob_group_counts, const int32_t* oob_group_counts_size,
                           DynArrayF64* boot_samples_out, DynArrayF64* boot_samples_raw_out,
                           DynArrayF64* oob_samples_out, DynArrayF64* oob_count_out,
                           DynArrayF64* oob_group_counts_out);

// Splits a name text whose size pair {1, n} announces n names, each ended by
// a blank: the k-th blank-separated token becomes name k and the blank that
// ends it is overwritten by a zero byte. Reading stops at the text's zero
// byte or after max_bytes bytes, whichever comes first; a text that holds
// fewer names than announced gets default_prefix + k for each missing name k.
// Either size entry 0 leaves the list empty.
void split_names(char* text, const int32_t* size, const char* default_prefix, NameList* names,
                 int64_t max_bytes = INT64_MAX);

// Default name: prefix followed by k, k written as at most 32767.
std::string default_name(const char* prefix, int64_t k);

// Text of a record as a string.
std::string text(const DynArrayChar* text);

// The inputs an estimation call begins with, each in a record of its own.
// An engine without indicator types leaves Vartype empty.
struct EngineInputs {
  ArrayHolder<double> Z, G, W, C, B, Loadtype, Vartype, loc_scale;  // Z reads the caller's block
  double nbt = 0, itmax = 0, ceps = 0, moption = 0, missing_value = 0;
  double ini_flag = 0, progress_mode = 0;
  ArrayHolder<char> dirp, nmdl;
  // The stored samples of a model-comparison chain head.
  ArrayHolder<double> boot_samples{3}, boot_samples_raw{3}, oob_samples{3};
  ArrayHolder<double> oob_count{2}, oob_group_counts{2};
  // The third size entry of boot_samples as the caller gave it where it is
  // below 0 (api::store_draws_mode, replay_draws_mode), which the copy turns
  // into an empty array; 0 otherwise. sharing_entry_of reads the mode.
  double sharing_entry = 0;
  NameList indicator_names, component_names;
};

// The shared-bootstrap mode entry of the inputs: sharing_entry where the
// caller gave one below 0, else the third size of the boot_samples copy.
template <class Inputs>
double sharing_entry_of(const Inputs& in) {
  if (in.sharing_entry < 0) return in.sharing_entry;
  return in.boot_samples->num_dimensions >= 3 ? in.boot_samples->size[2] : 0;
}

// Copies the input arguments in argument order between the lines
// "Fill variable start" and "Fill variable end", then splits the name texts
// in place (defaults z1, z2, ... and r1, r2, ...). Z is not copied: its
// record reads the caller's block, which nothing in the call writes. A null
// Vartype with a null size gives an empty record. An engine with inputs of its own to copy
// passes end_line false and prints "Fill variable end" after them.
void unpack_inputs(
    const double* Z, const int32_t* Z_size, const double* G, const int32_t* G_size,
    const double* W, const int32_t* W_size, const double* C, const int32_t* C_size,
    const double* B, const int32_t* B_size, const double* Loadtype, const int32_t* Loadtype_size,
    const double* Vartype, const int32_t* Vartype_size, const double* loc_scale,
    const int32_t* loc_scale_size, double nbt, double itmax, double ceps, double moption,
    double missing_value, double ini_flag, double progress_mode, const char* dirp,
    const int32_t* dirp_size, const char* nmdl, const int32_t* nmdl_size, char* nz,
    const int32_t* nz_size, char* nr, const int32_t* nr_size, const double* boot_samples,
    const int32_t* boot_samples_size, const double* boot_samples_raw,
    const int32_t* boot_samples_raw_size, const double* oob_samples,
    const int32_t* oob_samples_size, const double* oob_count, const int32_t* oob_count_size,
    const double* oob_group_counts, const int32_t* oob_group_counts_size, EngineInputs* in,
    bool end_line = true);

}  // namespace velmora::runtime
