/*
 * Grows and releases the blocks behind dynamic arrays and resizes fixed-slot lists of matrices. A
 * growing array trades its block for a larger one from the pool, keeps its old elements in storage
 * order, and owns the new block from then on. Sizes beyond the element limit and exhausted memory
 * end the process through the failure routine, so callers get no error to handle.
 */
#include "velmora/runtime/arrays/dyn_array.h"

#include "velmora/runtime/arrays/block_pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora::runtime {
namespace detail {

void fail(const char* what, int64_t value) {
  std::fprintf(stderr, "velmora runtime: %s (%lld)\n", what, static_cast<long long>(value));
  std::fflush(stderr);
  std::abort();
}

int32_t checked_extent(int64_t extent) {
  if (extent < 0 || extent > kMaxElements)
    fail("array extent outside 0..2147483647", extent);
  return static_cast<int32_t>(extent);
}

void grow_block(void** data, int32_t* allocated_size, bool* owns_data, int64_t needed,
                int64_t old_count, size_t element_bytes) {
  if (needed <= *allocated_size) return;
  if (needed > kMaxElements)
    fail("array would hold more than 2147483647 elements", needed);
  // Doubling from at least 16 keeps repeated growth cheap: from 0 slots, a need of 100 gives 16,
  // 32, 64, 128. Past 0x3fffffff it jumps to the int32 maximum, since a further doubling would not
  // fit allocated_size.
  int64_t capacity = *allocated_size < 16 ? 16 : *allocated_size;
  while (capacity < needed) capacity = capacity > 0x3fffffff ? 0x7fffffff : capacity * 2;
  void* block = take_block(static_cast<size_t>(capacity) * element_bytes);
  if (block == nullptr) fail("out of memory growing an array to elements", capacity);
  if (*data != nullptr) {
    // Flat copy in storage order; never more than the old block holds.
    int64_t keep = old_count > 0 ? old_count : 0;
    if (keep > *allocated_size) keep = *allocated_size;
    std::memcpy(block, *data, static_cast<size_t>(keep) * element_bytes);
    // Only after the copy, and only for an owned block; borrowed storage stays with its owner.
    if (*owns_data) give_block(*data);
  }
  *data = block;
  *allocated_size = static_cast<int32_t>(capacity);
  *owns_data = true;
}

void free_block(void* data) { give_block(data); }

} // namespace detail

// *count already holds the new length and old_count the previous one. Going from 2 to 5 recreates
// slots 2..4, going from 5 to 2 frees them, and slots below both lengths are untouched.
void resize_matrix_list(DynArrayF64** items, int32_t* count, int64_t old_count) {
  const int64_t new_n = *count;
  if (new_n > api::kGroupSlots) detail::fail("matrix list count above 100", new_n);
  int64_t old_n = old_count > 0 ? old_count : 0;
  if (old_n > api::kGroupSlots) old_n = api::kGroupSlots;
  for (int64_t k = old_n; k < new_n; ++k) {
    free_array(&items[k]);
    create_array_2d(&items[k]);
  }
  for (int64_t k = new_n < 0 ? 0 : new_n; k < old_n; ++k) free_array(&items[k]);
}

void free_matrix_list(MatrixList* list) {
  const int32_t n = list->count < api::kGroupSlots ? list->count : api::kGroupSlots;
  for (int32_t k = 0; k < n; ++k) free_array(&list->items[k]);
}

} // namespace velmora::runtime
