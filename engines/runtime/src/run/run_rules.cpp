/*
 * Settles what a run does around the estimation itself: which bootstrap samples it stores, reuses
 * or replays, which rows of the data it keeps, how many parameters it counts and where its files
 * go. bootstrap_mode turns the caller's numbers into flags and a sample count. given_draws_fit and
 * reuse_samples_fit test arrays handed in from outside and must pass before their contents are
 * used; given_draw, for one, checks nothing itself.
 */
#include "velmora/runtime/run/run_rules.h"

#include <velmora/api/run_counts.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "velmora/runtime/run/engine_inputs.h"
#include "velmora/runtime/bootstrap/sample_slices.h"
#include "velmora/runtime/arrays/scalar.h"

namespace velmora::runtime {

namespace {

void copy_into(const DynArrayF64* src, DynArrayF64* dst) {
  resize_2d(dst, rows(src), cols(src));
  const int64_t n = element_count(src);
  for (int64_t k = 0; k < n; ++k) dst->data[k] = src->data[k];
}

}  // namespace

BootstrapMode bootstrap_mode(double k, double nbt, double moption, const DynArrayF64* given_draws) {
  BootstrapMode m;
  m.count = nbt;
  if (k >= 1 && k <= 9) {
    m.store_samples = m.stored_arrays = m.draws_out = true;
  } else if (k >= 10) {
    // Here k is itself the number of samples: 500 reuses 500 of them and nbt is ignored.
    m.reuse_samples = true;
    m.count = k;
  } else if (k == api::store_draws_mode) {
    // The two ranges above are tested first, so the api modes are reached only by values outside
    // them.
    m.store_samples = m.draws_out = true;
  } else if (k == api::replay_draws_mode) {
    m.store_samples = m.draws_given = true;
    // The sample count is the number of columns in the given draws, or 0 without a usable array.
    m.count = given_draws != nullptr && given_draws->num_dimensions >= 2 ? given_draws->size[1] : 0;
  }
  if (moption == 0) {
    m.share_series = m.store_samples || m.reuse_samples;
  } else {
    // A nonzero moption clears every flag, but the count chosen above stands.
    m.store_samples = m.stored_arrays = m.draws_out = m.draws_given = m.reuse_samples = m.share_series = false;
  }
  return m;
}

// Each column of draws is one sample, its N entries stacked group by group, and each entry is a
// row number from 1 within its own group. Columns beyond samples are allowed and not read.
bool given_draws_fit(const DynArrayF64* draws, int64_t N, const double* group_sizes, int64_t C, int64_t samples) {
  if (draws == nullptr || draws->num_dimensions < 2 || draws->size[0] != N || draws->size[1] < samples) return false;
  if (draws->num_dimensions == 3 && draws->size[2] != 1) return false;
  int64_t total = 0;
  for (int64_t g = 0; g < C; ++g) total += int64_t(group_sizes[g]);
  // The sizes have to add up to N, or the index at would leave the column or stop short of its
  // end.
  if (total != N) return false;
  for (int64_t b = 0; b < samples; ++b) {
    const double* column = draws->data + b * N;
    int64_t at = 0;
    for (int64_t g = 0; g < C; ++g) {
      const double size = group_sizes[g];
      for (int64_t k = 0; k < int64_t(size); ++k, ++at) {
        const double x = column[at];
        // With group sizes 3 and 2 the column 3, 1, 1, 2, 2 fits, while 3, 1, 1, 3, 2 fails at its
        // fourth entry, which belongs to the group of 2. NaN fails the range test and fractions
        // fail the floor test.
        if (!(x >= 1 && x <= size) || x != std::floor(x)) return false;
      }
    }
  }
  return true;
}

// Samples count from 1, so b of 1 reads the first column.
void given_draw(const DynArrayF64* draws, int64_t b, int32_t* out) {
  const int64_t N = draws->size[0];
  const double* column = draws->data + (b - 1) * N;
  for (int64_t i = 0; i < N; ++i) out[i] = int32_t(column[i]);
}

double convergence_criterion(double ceps, int32_t J, int32_t P) {
  // With J 10 and P 2, a ceps of 200.25 gives 0.25 times 12, or 3; a ceps of 100 or less is used
  // as it is.
  return ceps > 100 ? (ceps - std::floor(ceps)) * double(J + P) : ceps;
}

// The caller sizes its buffers by the same count.
uint16_t bootstrap_count(double B) { return uint16_t(api::bootstrap_count(B)); }

std::string model_name(const DynArrayChar* nmdl) {
  if (nmdl->size[0] == 0 || nmdl->size[1] == 0) return "M01";
  return text(nmdl);
}

std::string result_base_path(const DynArrayChar* dirp, const std::string& model_name) {
  if (dirp->size[0] == 0 || dirp->size[1] == 0) return std::string();
  // A model name never steers the path out of the timer folder.
  std::string safe = model_name;
  // The cast keeps bytes from 0x80 up from comparing as negative where char is signed; they would
  // otherwise be replaced like control characters. The name a/b becomes a_b.
  for (char& ch : safe)
    if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '_';
  return text(dirp) + "/Result_initial_" + safe;
}

std::string progress_path(const DynArrayChar* dirp) {
  // Without a timer folder the file stays in the current folder rather than
  // at the file system's root.
  if (dirp->size[0] == 0 || dirp->size[1] == 0) return "Timer.txt";
  // interrupt_path_beside cuts this path at its last slash, so the stop file is looked for in the
  // same folder.
  return text(dirp) + "/Timer.txt";
}

// NaN never equals itself, so a NaN marker needs its own test.
bool is_missing(double value, double missing_value) {
  return std::isnan(missing_value) ? std::isnan(value) : value == missing_value;
}

// Z_out and G_out are reshaped before the source rows are read, so they must not be the same
// arrays as Z and G.
void listwise_delete(const DynArrayF64* Z, const DynArrayF64* G, double missing_value,
                     DynArrayF64* Z_out, DynArrayF64* G_out) {
  const int32_t n = rows(Z), m = cols(Z);
  // G is filtered along with Z only if it has one row per row of Z; otherwise it is copied
  // unchanged.
  const bool with_groups = rows(G) == n;
  std::vector<int32_t> kept;
  for (int32_t r = 1; r <= n; ++r) {
    bool complete = true;
    for (int32_t c = 1; c <= m && complete; ++c) complete = !is_missing(elem(Z, r, c), missing_value);
    // The list holds row numbers from 1. If row 2 of 3 has a missing value it becomes 1, 3, and
    // old row 3 moves up to row 2.
    if (complete) kept.push_back(r);
  }
  const int32_t nk = int32_t(kept.size());
  resize_2d(Z_out, nk, m);
  for (int32_t c = 1; c <= m; ++c)
    for (int32_t i = 0; i < nk; ++i) elem(Z_out, i + 1, c) = elem(Z, kept[i], c);
  if (with_groups) {
    const int32_t gc = cols(G);
    resize_2d(G_out, nk, gc);
    for (int32_t c = 1; c <= gc; ++c)
      for (int32_t i = 0; i < nk; ++i) elem(G_out, i + 1, c) = elem(G, kept[i], c);
  } else {
    copy_into(G, G_out);
  }
}

double parameter_count(const DynArrayF64* parameter_matrix, double labelled_count,
                       double largest_label, const DynArrayF64* block_W_pattern) {
  double count = 0;
  const int32_t d = std::min(rows(parameter_matrix), cols(parameter_matrix));
  for (int32_t k = 1; k <= d; ++k) count += elem(parameter_matrix, k, k) == 1;
  // The largest label is added, not the number of labelled entries: a labelled_count of 5 with a
  // largest label of 2 adds 2.
  if (labelled_count != 0) count += largest_label;
  for (int64_t k = 0; k < element_count(block_W_pattern); ++k) count += block_W_pattern->data[k] == 99;
  return count;
}

namespace {

bool finite_cells(const double* p, int64_t n) {
  for (int64_t k = 0; k < n; ++k)
    if (!std::isfinite(p[k])) return false;
  return true;
}

}  // namespace

// A null array counts as fitting. All shapes are tested before any value is read, so the loops
// below stay within the arrays.
bool reuse_samples_fit(const DynArrayF64* boot_samples, const DynArrayF64* boot_samples_raw,
                       const DynArrayF64* oob_samples, const DynArrayF64* oob_count,
                       const DynArrayF64* oob_group_counts, int32_t N, int32_t cols, int32_t C,
                       int32_t est) {
  auto slices_fit = [&](const DynArrayF64* a) {
    return a == nullptr || (a->num_dimensions == 3 && a->size[0] == N && a->size[1] == cols && a->size[2] >= est);
  };
  const bool counts_fit = oob_count == nullptr || element_count(oob_count) >= est;
  // The parameter cols hides the function of that name, hence the qualified call.
  const bool group_counts_fit = oob_group_counts == nullptr ||
                                (runtime::rows(oob_group_counts) == C && runtime::cols(oob_group_counts) >= est);
  if (!(slices_fit(boot_samples) && slices_fit(boot_samples_raw) && slices_fit(oob_samples) && counts_fit &&
        group_counts_fit))
    return false;
  // The pages of the samples are read whole; of the out-of-bag pages only the
  // rows their counts give.
  const int64_t page = int64_t(N) * cols;
  for (const DynArrayF64* a : {boot_samples, boot_samples_raw})
    if (a != nullptr && !finite_cells(a->data, page * est)) return false;
  // The counts must be finite before stored_oob_rows turns them into row numbers below.
  if (oob_count != nullptr && !finite_cells(oob_count->data, est)) return false;
  if (oob_group_counts != nullptr && !finite_cells(oob_group_counts->data, int64_t(C) * est)) return false;
  if (oob_samples != nullptr) {
    for (int64_t b = 1; b <= est; ++b) {
      // Without counts all N rows of each column are tested.
      const int64_t n = oob_count != nullptr ? stored_oob_rows(oob_count, b, N) : N;
      for (int64_t c = 0; c < cols; ++c)
        if (!finite_cells(oob_samples->data + (b - 1) * page + c * N, n)) return false;
    }
  }
  return true;
}

}  // namespace velmora::runtime
