#include "lasso_kept_starts.h"

#include <algorithm>
#include <cstring>

namespace velmora::runtime::lasso_detail {
namespace {

// Starts kept per work record, and the largest block (rows x columns) kept;
// a larger block costs about as much to compare and copy as to factor.
constexpr size_t kKeptStarts = 16;
constexpr int64_t kKeptCells = 1024;

bool same_block(const DynArrayF64* a, const DynArrayF64* b) {
  if (rows(a) != rows(b) || cols(a) != cols(b)) return false;
  const int64_t count = element_count(a);
  return count == 0 || std::memcmp(a->data, b->data, sizeof(double) * size_t(count)) == 0;
}

// The bits of a block's last cell (0 for an empty block): kept blocks whose
// last cell differs are passed over without comparing the rest.
uint64_t last_cell_bits(const DynArrayF64* a) {
  const int64_t count = element_count(a);
  uint64_t bits = 0;
  if (count > 0) std::memcpy(&bits, a->data + count - 1, sizeof bits);
  return bits;
}

}  // namespace

bool keeps_start(int32_t m, int32_t n) {
  return n >= 2 && int64_t(m) * n <= kKeptCells && int64_t(n) * n <= kKeptCells;
}

// Whatever X held before, no kept start is named after it any longer.
void forget_record(LassoWork& w, const DynArrayF64* X) {
  for (LassoKeptStart& k : w.kept)
    if (k.record == X) k.record = nullptr;
}

// The kept start of X, or null. A record that holds what it held when it
// was last handed in finds the start named after it without comparing
// cells; otherwise the start found, and only that one, takes its name.
LassoKeptStart* kept_start_of(LassoWork& w, const DynArrayF64* X, bool unchanged) {
  if (unchanged)
    for (LassoKeptStart& k : w.kept)
      if (k.record == X) return &k;
  const uint64_t last = last_cell_bits(X);
  LassoKeptStart* found = nullptr;
  for (LassoKeptStart& k : w.kept)
    if (k.last_bits == last && same_block(k.x, X)) {
      found = &k;
      break;
    }
  forget_record(w, X);
  if (found != nullptr) found->record = X;
  return found;
}

void copy_into(const DynArrayF64* from, DynArrayF64* to) {
  resize_2d(to, rows(from), cols(from));
  std::copy(from->data, from->data + element_count(from), to->data);
}

// X's start, just formed in w, replaces the start read longest ago. The
// first start kept sizes every record of the list for the largest block at
// once, so that no later call allocates.
// The supports are kept only when the call's own lists are the ones X alone
// gives (a target beyond the bound widens them for that call only).
LassoKeptStart* keep_start(LassoWork& w, const DynArrayF64* X, LassoKeptStart::Supports supports, bool with_start,
                           bool finite) {
  if (w.kept.empty()) {
    w.kept.resize(kKeptStarts);
    for (LassoKeptStart& k : w.kept) {
      for (DynArrayF64* a : {k.x.get(), k.cross.get(), k.inverse.get(), k.start.get()}) {
        resize_2d(a, kKeptCells, 1);
        resize_2d(a, 0, 0);
      }
      // A kept block has at most kKeptCells cells, so at most that many
      // columns and pairs of them.
      for (std::vector<int32_t>* v : {&k.first_row, &k.end_row, &k.sharing_first, &k.sharing})
        v->reserve(size_t(kKeptCells) + 1);
    }
  }
  LassoKeptStart& slot =
      *std::min_element(w.kept.begin(), w.kept.end(),
                        [](const LassoKeptStart& a, const LassoKeptStart& b) { return a.used < b.used; });
  forget_record(w, X);
  copy_into(X, slot.x);
  slot.record = X;
  slot.last_bits = last_cell_bits(X);
  slot.finite = finite;
  copy_into(w.cross, slot.cross);
  copy_into(w.inverse, slot.inverse);
  if (with_start) copy_into(w.start, slot.start);
  else resize_2d(slot.start.get(), 0, 0);
  slot.used = w.calls;
  slot.supports = supports;
  if (supports == LassoKeptStart::Supports::unknown) return &slot;
  slot.first_row.assign(w.first_row.begin(), w.first_row.end());
  slot.end_row.assign(w.end_row.begin(), w.end_row.end());
  slot.sharing_first.assign(w.sharing_first.begin(), w.sharing_first.end());
  slot.sharing.assign(w.sharing.begin(), w.sharing.end());
  return &slot;
}

}  // namespace velmora::runtime::lasso_detail
