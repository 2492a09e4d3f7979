/*
 * Turns the caller's raw pointers and size arrays into the records of EngineInputs. unpack_inputs
 * drives it: matrices and texts are copied, except the data matrix and a replay's draws, which are
 * viewed in place, so the caller's blocks must outlive the use of those records. Missing data or
 * sizes that are not positive become empty records instead of errors. The name texts are split
 * last, and the split writes into the caller's buffers.
 */
#include "velmora/runtime/run/engine_inputs.h"

#include <velmora/api/run_counts.h>

#include <cstdio>

namespace velmora::runtime {

// size must hold dims entries. Elements are copied in storage order, without regard to rows or
// columns. Sizes {4, -1} give extents 4 and 0, so count is 0 and the loop copies nothing.
void copy_matrix(const double* data, const int32_t* size, int32_t dims, DynArrayF64* out) {
  // Negative entries, or sizes without data, give an empty record.
  int64_t ext[3] = {0, 0, 0};
  int64_t count = 1;
  for (int32_t d = 0; d < dims; ++d) {
    ext[d] = size != nullptr && size[d] > 0 ? size[d] : 0;
    count *= ext[d];
  }
  // Without this the record would announce elements that have no source to be copied from.
  if (data == nullptr && count > 0) {
    count = 0;
    ext[0] = ext[1] = ext[2] = 0;
  }
  switch (dims) {
    case 1: resize_1d(out, ext[0]); break;
    case 2: resize_2d(out, ext[0], ext[1]); break;
    default: resize_3d(out, ext[0], ext[1], ext[2]); break;
  }
  for (int64_t k = 0; k < count; ++k) out->data[k] = data[k];
}

namespace {

// The data matrix, the largest input, is only ever read during the call:
// its record points at the caller's block instead of holding a copy.
void view_data_matrix(const double* data, const int32_t* size, DynArrayF64* out) {
  const int64_t m = size != nullptr && size[0] > 0 ? size[0] : 0;
  const int64_t n = size != nullptr && size[1] > 0 ? size[1] : 0;
  // A view is taken only of a block that exists, has elements and stays within kMaxElements. A
  // record that already owns memory gets a copy, because overwriting its pointer would lose that
  // memory.
  if (data == nullptr || m * n == 0 || m * n > kMaxElements || (out->owns_data && out->data != nullptr)) {
    copy_matrix(data, size, 2, out);
    return;
  }
  // The const_cast only suits the record's type: the block is still the caller's and must not be
  // written through it. owns_data = false marks that, and allocated_size states the room that is
  // already there.
  out->data = const_cast<double*>(data);
  out->allocated_size = int32_t(m * n);
  out->owns_data = false;
  resize_2d(out, m, n);
}

}  // namespace

// The length is size[1] and no terminator is added, so readers must go by the record's size, as
// text() does.
void copy_text(const char* data, const int32_t* size, DynArrayChar* out) {
  int64_t n = size != nullptr && size[0] > 0 && size[1] > 0 && data != nullptr ? size[1] : 0;
  resize_2d(out, n > 0 ? 1 : 0, n);
  for (int64_t k = 0; k < n; ++k) out->data[k] = data[k];
}

void copy_shared_bootstrap(const double* boot_samples, const int32_t* boot_samples_size,
                           const double* boot_samples_raw, const int32_t* boot_samples_raw_size,
                           const double* oob_samples, const int32_t* oob_samples_size,
                           const double* oob_count, const int32_t* oob_count_size,
                           const double* oob_group_counts, const int32_t* oob_group_counts_size,
                           DynArrayF64* boot_samples_out, DynArrayF64* boot_samples_raw_out,
                           DynArrayF64* oob_samples_out, DynArrayF64* oob_count_out,
                           DynArrayF64* oob_group_counts_out) {
  copy_matrix(boot_samples, boot_samples_size, 3, boot_samples_out);
  copy_matrix(boot_samples_raw, boot_samples_raw_size, 3, boot_samples_raw_out);
  copy_matrix(oob_samples, oob_samples_size, 3, oob_samples_out);
  copy_matrix(oob_count, oob_count_size, 2, oob_count_out);
  copy_matrix(oob_group_counts, oob_group_counts_size, 2, oob_group_counts_out);
}

// The number stops at 32767, so k = 40000 with prefix "z" gives "z32767", and names beyond that
// limit are no longer distinct.
std::string default_name(const char* prefix, int64_t k) {
  return std::string(prefix) + std::to_string(k > 32767 ? 32767 : k);
}

std::string text(const DynArrayChar* text) {
  return std::string(text->data == nullptr ? "" : text->data, size_t(element_count(text)));
}

// size[1] announces how many names there must be, not how many bytes the text has. With "a b", an
// announced count of 4 and prefix "z", the names are a, b, z3 and z4. Names in the text beyond the
// announced count are ignored.
void split_names(char* text, const int32_t* size, const char* default_prefix, NameList* names,
                 int64_t max_bytes) {
  names->clear();
  if (size == nullptr || size[0] <= 0 || size[1] <= 0) return;
  const int64_t announced = size[1];
  int64_t pos = 0;
  // The order of the tests matters: the null and length checks must come before the read of
  // text[pos].
  auto at_end = [&] { return text == nullptr || pos >= max_bytes || text[pos] == '\0'; };
  while (int64_t(names->size()) < announced) {
    while (!at_end() && text[pos] == ' ') ++pos;
    if (at_end()) break;
    const int64_t start = pos;
    while (!at_end() && text[pos] != ' ') ++pos;
    names->emplace_back(text + start, size_t(pos - start));
    // The space after a name is overwritten, so the buffer becomes "a\0b" for "a b". Splitting the
    // same buffer again would stop after the first name.
    if (!at_end()) text[pos++] = '\0';
  }
  for (int64_t k = int64_t(names->size()) + 1; k <= announced; ++k)
    names->push_back(default_name(default_prefix, k));
}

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
    bool end_line) {
  std::printf("Fill variable start\n");
  view_data_matrix(Z, Z_size, in->Z);
  copy_matrix(G, G_size, 2, in->G);
  copy_matrix(W, W_size, 2, in->W);
  copy_matrix(C, C_size, 2, in->C);
  copy_matrix(B, B_size, 2, in->B);
  copy_matrix(Loadtype, Loadtype_size, 2, in->Loadtype);
  copy_matrix(Vartype, Vartype_size, 2, in->Vartype);
  copy_matrix(loc_scale, loc_scale_size, 2, in->loc_scale);
  in->nbt = nbt;
  in->itmax = itmax;
  in->ceps = ceps;
  in->moption = moption;
  in->missing_value = missing_value;
  in->ini_flag = ini_flag;
  in->progress_mode = progress_mode;
  copy_text(dirp, dirp_size, in->dirp);
  copy_text(nmdl, nmdl_size, in->nmdl);
  // The copy empties an array of negative sizes: the mode is its own entry.
  in->sharing_entry = boot_samples_size != nullptr && boot_samples_size[2] < 0 ? double(boot_samples_size[2]) : 0;
  // A replay's draws, N per sample, are only read: viewed where they lie.
  const bool draws_handed = in->sharing_entry == api::replay_draws_mode;
  // For a replay the null arguments leave the raw record empty at this point, so the draws are not
  // copied first and then viewed.
  copy_shared_bootstrap(boot_samples, boot_samples_size, draws_handed ? nullptr : boot_samples_raw,
                        draws_handed ? nullptr : boot_samples_raw_size, oob_samples, oob_samples_size, oob_count,
                        oob_count_size, oob_group_counts, oob_group_counts_size, in->boot_samples,
                        in->boot_samples_raw, in->oob_samples, in->oob_count, in->oob_group_counts);
  // The view is two-dimensional and reads just the first two sizes, while the copy above treats
  // the same input as three-dimensional.
  if (draws_handed) view_data_matrix(boot_samples_raw, boot_samples_raw_size, in->boot_samples_raw);
  if (end_line) std::printf("Fill variable end\n");
  split_names(nz, nz_size, "z", &in->indicator_names);
  split_names(nr, nr_size, "r", &in->component_names);
}

}  // namespace velmora::runtime
