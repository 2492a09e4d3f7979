/*
 * Wraps the caller's raw buffers in array records that do not own them, checks the shapes against
 * each other, and replaces nonzero pattern entries by parameter row numbers. The calls go open,
 * check, number, close: the check needs the counts that opening stored, and numbering needs the
 * flags and block rows that the check stored. Numbering writes through the views, so the caller's
 * own pattern buffers change.
 */
#include "effect_inputs.h"

#include <cmath>
#include <cstdio>

#include <velmora/runtime/arrays/builders.h>

#include "effect_print.h"

namespace velmora::effects {

using namespace velmora::runtime;

namespace {

// A two-dimensional record over the caller's block; false for sizes that
// cannot describe a buffer.
bool make_view(const double* data, const int32_t* size, DynArrayF64** out) {
  if (size == nullptr || size[0] < 0 || size[1] < 0) return false;
  // Widened before the product: 65536 x 65536 would not fit in 32 bits, and the limit test below
  // has to see the true count.
  const int64_t n = int64_t(size[0]) * size[1];
  // A null block is accepted when the size is empty, such as 0 x 5.
  if (n > kMaxElements || (n > 0 && data == nullptr)) return false;
  create_array_2d(out);
  (*out)->size[0] = size[0];
  (*out)->size[1] = size[1];
  (*out)->data = const_cast<double*>(data);
  (*out)->allocated_size = static_cast<int32_t>(n);
  (*out)->owns_data = false;
  return true;
}

} // namespace

bool open_effect_inputs(const EffectArguments& a, EffectInputs* in, const char** reason) {
  if (a.request == nullptr || a.request_size == nullptr || a.request_size[0] < 0) {
    *reason = "the request has no text or a negative path count";
    return false;
  }
  in->paths = a.request_size[0];
  const double G = a.groups;
  // Written as a negation so that NaN, which fails each comparison, is refused; 2.5 fails because
  // its floor is 2. The upper bound keeps the cast to int32_t defined.
  if (!(G >= 1.0 && G <= 2147483647.0 && G == std::floor(G))) {
    *reason = "the group count is not a whole number from 1";
    return false;
  }
  in->groups = static_cast<int32_t>(G);
  // Each list follows the order of EffectKind, since k indexes all six together.
  const double* pattern[kKinds] = {a.W, a.C, a.B};
  const int32_t* pattern_size[kKinds] = {a.W_size, a.C_size, a.B_size};
  const double* estimate[kKinds] = {a.W_est, a.C_est, a.B_est};
  const int32_t* estimate_size[kKinds] = {a.W_est_size, a.C_est_size, a.B_est_size};
  const double* boot[kKinds] = {a.W_boot, a.C_boot, a.B_boot};
  const int32_t* boot_size[kKinds] = {a.W_boot_size, a.C_boot_size, a.B_boot_size};
  for (int k = 0; k < kKinds; ++k) {
    if (!make_view(pattern[k], pattern_size[k], &in->pattern[k]) ||
        !make_view(estimate[k], estimate_size[k], &in->estimate[k]) ||
        !make_view(boot[k], boot_size[k], &in->boot[k])) {
      *reason = "a matrix argument has no data or a negative size";
      return false;
    }
  }
  in->replicates = cols(in->boot[kPaths]);
  return true;
}

void close_effect_inputs(EffectInputs* in) {
  for (int k = 0; k < kKinds; ++k) {
    free_array(&in->pattern[k]);
    free_array(&in->estimate[k]);
    free_array(&in->boot[k]);
  }
}

bool check_effect_tables(EffectInputs* in, const char** reason) {
  const int64_t S = in->paths, G = in->groups, R = in->replicates;
  if (R < 1) {
    *reason = "the bootstrap matrices hold no replicate";
    return false;
  }
  if (S * G * R > kMaxElements || S * G * 6 > kMaxElements) {
    *reason = "the request needs more elements than a record can hold";
    return false;
  }
  for (int k = 0; k < kKinds; ++k) {
    const DynArrayF64* p = in->pattern[k];
    // Weights and loadings without a pattern skip the table checks, and their block_rows stays 0;
    // paths are checked even with an empty pattern.
    in->numbered[k] = k == kPaths || (rows(p) >= 1 && cols(p) >= 1);
    if (!in->numbered[k]) continue;
    const DynArrayF64* est = in->estimate[k];
    const DynArrayF64* boot = in->boot[k];
    // With G = 3, 12 rows make blocks of 4, while 13 rows are refused.
    if (rows(est) % G != 0) {
      *reason = "an estimate table does not hold whole group blocks";
      return false;
    }
    if (rows(boot) != rows(est)) {
      *reason = "a bootstrap matrix and its estimate table differ in rows";
      return false;
    }
    if (rows(est) > 0 && (cols(est) < 4 || cols(boot) < R)) {
      *reason = "an estimate table lacks column 4 or its bootstrap matrix has too few replicates";
      return false;
    }
    in->block_rows[k] = static_cast<int32_t>(rows(est) / G);
  }
  return true;
}

void number_effect_patterns(EffectInputs* in, bool trace) {
  ArrayHolder<double> sequence(2);
  ArrayHolder<int32_t> positions(1);
  for (int k = 0; k < kKinds; ++k) {
    if (!in->numbered[k]) continue;
    const int64_t n = in->block_rows[k];
    float_range(1.0, double(n), sequence.get());
    if (trace) print_labelled_matrix("y", sequence.get());
    DynArrayF64* p = in->pattern[k];
    find_nonzero_matrix(p, positions.get());
    const int64_t count = element_count(positions.get());
    // Positions are 1-based, hence the - 1. With n = 3 and 4 nonzero entries, the first three get
    // 1, 2, 3 and the last gets 0.
    for (int64_t t = 0; t < count; ++t)
      p->data[positions->data[t] - 1] = t < n ? sequence->data[t] : 0.0;
    if (count > n)
      std::printf("%lld nonzero pattern entries have no parameter row\n",
                  static_cast<long long>(count - n));
  }
}

} // namespace velmora::effects
