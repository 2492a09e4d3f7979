// An engine's own copies of the inputs of one call: every matrix and text is
// copied into a record owned by the call, and the name texts are split in
// place into name lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/runtime/dyn_array.h"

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

}  // namespace velmora::runtime
