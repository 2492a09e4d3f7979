/*
 * Runs a table of resize cases against the runtime's array records and checks which elements
 * survive and what the slots after them hold. Each row goes to one of three checkers by its kind;
 * the checker builds the starting state, writes the new extents, then calls the resize with the
 * old element count. That order matters because the resize takes the needed size from the record
 * itself. Separate tests cover size limits, freeing a null record and column-major indexing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "velmora/runtime.h"

using namespace velmora::runtime;

namespace {

enum class Kind { Numbers, Mask, Cell, List };

// One growth or slot case: a record that holds `start_count` elements in a
// block of `start_capacity` (filled with 1, 2, ...), then resized through
// `steps` in order. old_count < -1000 means "read the element count".
struct Case {
  const char* name;
  Kind kind;
  int64_t start_capacity;
  int64_t start_count;
  std::vector<std::vector<int64_t>> steps;
  int64_t old_count;
  int64_t expect_capacity;
  bool expect_same_block;
  int64_t expect_kept; // leading elements still holding their fill values
};
// Matched by equality in resize_to, so the table's -5 is passed on as a real negative count.
constexpr int64_t kReadCount = -1001;

// Expected capacities start at 16 and double until the elements fit: 3 x 4 x 5 = 60 goes 16, 32,
// 64. An existing block doubles from its own size, so 20 becomes 40. Doubling 1073741824 would
// give 2^31, one more than int32_t holds, hence the jump to 2147483647.
const Case kCases[] = {
    {"fresh record grown to 5 copies nothing", Kind::Numbers, 0, 0, {{5}}, 3, 16, false, 0},
    {"block of 16 as 4x4, 2x2, 4x4 is kept", Kind::Numbers, 16, 16, {{4, 4}, {2, 2}, {4, 4}},
     kReadCount, 16, true, 16},
    {"20 elements grown to 21 doubles to 40", Kind::Numbers, 20, 20, {{21}}, kReadCount, 40,
     false, 20},
    {"only old_count elements are carried over", Kind::Numbers, 20, 20, {{3, 7}}, 10, 40, false,
     10},
    {"negative old_count carries nothing", Kind::Numbers, 16, 16, {{17}}, -5, 32, false, 0},
    {"empty record needing 17 gets 32", Kind::Numbers, 0, 0, {{17, 1}}, 0, 32, false, 0},
    {"3-D extents multiply", Kind::Numbers, 0, 0, {{3, 4, 5}}, 0, 64, false, 0},
    {"past 1073741823 jumps to 2147483647", Kind::Mask, 1073741824, 0, {{1073741825}}, 0,
     2147483647, false, 0},
    {"cell from 3 to 5 slots", Kind::Cell, 16, 3, {{1, 5}}, kReadCount, 16, true, 3},
    {"cell from 5 to 2 slots keeps the block", Kind::Cell, 16, 5, {{1, 2}}, kReadCount, 16, true,
     2},
    {"cell grown past its block", Kind::Cell, 16, 16, {{1, 18}}, kReadCount, 32, false, 16},
    {"matrix list with the same count", Kind::List, 0, 4, {{4}}, 4, 0, true, 4},
    {"matrix list from 2 to 5", Kind::List, 0, 2, {{5}}, 2, 0, true, 2},
    {"matrix list from 5 to 1", Kind::List, 0, 5, {{1}}, 5, 0, true, 1},
};

template <class T>
DynArray<T>* make_plain(const Case& c) {
  DynArray<T>* a = nullptr;
  create_array(&a, 1);
  // Planting the block by hand allows starting capacities such as 20, which growth from an empty
  // record would not produce.
  if (c.start_capacity > 0) {
    a->data = static_cast<T*>(std::calloc(c.start_capacity, sizeof(T)));
    a->allocated_size = static_cast<int32_t>(c.start_capacity);
  }
  a->size[0] = static_cast<int32_t>(c.start_count);
  for (int64_t k = 0; k < c.start_count; ++k) a->data[k] = static_cast<T>(k + 1);
  return a;
}

template <class T>
void resize_to(DynArray<T>* a, const std::vector<int64_t>& dims, int64_t forced_old) {
  // Must be read before the extents below are overwritten, or it would give the new count.
  const int64_t old_count = forced_old == kReadCount ? element_count(a) : forced_old;
  // The extent array has one entry per dimension, so a different rank needs another array.
  // Swapping it with a temporary record's leaves the data block in place, and freeing the
  // temporary releases the old extents.
  if (a->num_dimensions != static_cast<int32_t>(dims.size())) {
    DynArray<T>* shaped = nullptr;
    create_array(&shaped, static_cast<int32_t>(dims.size()));
    std::swap(shaped->size, a->size);
    std::swap(shaped->num_dimensions, a->num_dimensions);
    free_array(&shaped);
  }
  for (size_t d = 0; d < dims.size(); ++d) a->size[d] = static_cast<int32_t>(dims[d]);
  ensure_capacity_any(a, old_count);
}

template <class T>
void check_plain(const Case& c) {
  DynArray<T>* a = make_plain<T>(c);
  const void* block = a->data;
  for (size_t s = 0; s < c.steps.size(); ++s) {
    resize_to(a, c.steps[s], s + 1 == c.steps.size() ? c.old_count : kReadCount);
    if (s == 0 && c.steps.size() > 1) {
      // Scribble over the shrunk view to show that shrinking clears nothing.
      for (int64_t k = 0; k < element_count(a); ++k) a->data[k] = static_cast<T>(k + 1);
    }
  }
  EXPECT_EQ(a->allocated_size, c.expect_capacity);
  EXPECT_TRUE(a->owns_data);
  if (block != nullptr) EXPECT_EQ(a->data == block, c.expect_same_block);
  // Keeps the 2147483647-element mask case from scanning its whole block.
  const int64_t checked = std::min<int64_t>(a->allocated_size, 4096);
  // Checks past the element count as well: with old_count 10, elements 0 to 9 hold 1 to 10 and
  // elements 10 to 39 must be zero, although the old block held values up to 20.
  for (int64_t k = 0; k < checked; ++k)
    ASSERT_EQ(a->data[k], static_cast<T>(k < c.expect_kept ? k + 1 : 0)) << "element " << k;
  free_array(&a);
  EXPECT_EQ(a, nullptr);
}

void check_cell(const Case& c) {
  DynArrayCellF64* a = nullptr;
  create_array_2d(&a);
  // Growing to the full capacity first and then shrinking leaves a block of 16 with start_count
  // live slots, so a later growth to 5 can reuse it.
  resize_to(a, {1, c.start_capacity}, 0);
  resize_to(a, {1, c.start_count}, kReadCount);
  std::vector<DynArrayF64*> before(a->data, a->data + c.start_count);
  const void* block = a->data;
  resize_to(a, c.steps[0], c.old_count);
  EXPECT_EQ(a->allocated_size, c.expect_capacity);
  EXPECT_EQ(a->data == block, c.expect_same_block);
  const int64_t now = element_count(a);
  // Slots fall into three ranges: kept ones hold the same pointers as before, new ones hold empty
  // 2-D arrays, and the rest are null. Growing 16 to 18 keeps 0 to 15, fills 16 and 17, and leaves
  // 18 to 31 null.
  for (int64_t k = 0; k < a->allocated_size; ++k) {
    if (k < c.expect_kept) {
      EXPECT_EQ(a->data[k], before[k]) << "slot " << k;
    } else if (k < now) {
      ASSERT_NE(a->data[k], nullptr) << "slot " << k;
      EXPECT_EQ(a->data[k]->num_dimensions, 2);
      EXPECT_EQ(element_count(a->data[k]), 0);
    } else {
      EXPECT_EQ(a->data[k], nullptr) << "slot " << k;
    }
  }
  free_array(&a);
}

void check_list(const Case& c) {
  MatrixList list;
  list.count = static_cast<int32_t>(c.start_count);
  // An old count of 0 makes the first start_count slots new, giving the list its starting
  // matrices.
  resize_matrix_list(list.items, &list.count, 0);
  std::vector<DynArrayF64*> before(list.items, list.items + c.start_count);
  list.count = static_cast<int32_t>(c.steps[0][0]);
  resize_matrix_list(list.items, &list.count, c.old_count);
  for (int k = 0; k < velmora::api::kGroupSlots; ++k) {
    if (k < c.expect_kept) EXPECT_EQ(list.items[k], before[k]) << "slot " << k;
    else if (k < list.count) EXPECT_NE(list.items[k], nullptr) << "slot " << k;
    else EXPECT_EQ(list.items[k], nullptr) << "slot " << k;
  }
  free_matrix_list(&list);
  // Freeing clears the slots but leaves the count as it was.
  EXPECT_EQ(list.count, static_cast<int32_t>(c.steps[0][0]));
  for (auto* p : list.items) EXPECT_EQ(p, nullptr);
}

} // namespace

TEST(DynArray, GrowthAndSlotCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    switch (c.kind) {
      case Kind::Numbers: check_plain<double>(c); break;
      case Kind::Mask: check_plain<uint8_t>(c); break;
      case Kind::Cell: check_cell(c); break;
      case Kind::List: check_list(c); break;
    }
  }
}

TEST(DynArray, GrowthPastTheElementLimitAborts) {
  DynArrayF64* a = nullptr;
  create_array_f64(&a, 2);
  a->size[0] = 65536;
  a->size[1] = 65536; // 2^32 elements: a 32-bit product would wrap to 0
  EXPECT_EQ(element_count(a), int64_t(1) << 32);
  // The death statement runs in a child process, so the record here is unchanged for the next
  // check and the final free.
  EXPECT_DEATH(ensure_capacity_f64(a, 0), "more than 2147483647 elements");
  EXPECT_DEATH(resize_2d(a, 3, int64_t(1) << 31), "extent outside");
  free_array(&a);
}

TEST(DynArray, FreeNullRecordAndLayout) {
  DynArrayI32* none = nullptr;
  free_array(&none);
  EXPECT_EQ(none, nullptr);

  ArrayHolder<double> m(3);
  resize_3d(m.get(), 2, 3, 4);
  // Each element holds its 1-based storage position, so an expected value is the index itself: (2,
  // 3) in 2 rows is 1 + 2*2 + 1 = 6.
  for (int64_t k = 1; k <= 24; ++k) elem(m.get(), k) = double(k);
  EXPECT_EQ(elem(m.get(), 2, 3), 6.0);       // (i-1) + (j-1)m
  EXPECT_EQ(elem(m.get(), 1, 2, 3), 15.0);   // + (k-1)mn
  EXPECT_EQ(rows(m.get()), 2);
  EXPECT_EQ(cols(m.get()), 3);
  resize_2d(m.get(), 6, 4); // a change of dimensions keeps the block in storage order
  EXPECT_EQ(m->num_dimensions, 2);
  EXPECT_EQ(elem(m.get(), 6, 4), 24.0);
}
