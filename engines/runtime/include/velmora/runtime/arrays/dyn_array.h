// Growable array records: every matrix, vector, index list, mask, text and
// list of records inside an engine lives in a DynArray. Layout is
// column-major; positions handed between routines are 1-based.
//
// Resize order used everywhere: read element_count (the old count), write the
// new extents into size, then call the growth step with the old count. The
// resize_1d/2d/3d helpers below do exactly that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include <velmora/api/group_limit.h>

namespace velmora::runtime {

// Largest element count a record may hold; growth beyond it aborts.
inline constexpr int64_t kMaxElements = 2147483647;

template <class T>
struct DynArray {
  T* data = nullptr;          // null until the first growth
  int32_t* size = nullptr;    // num_dimensions extents, owned by the record
  int32_t allocated_size = 0; // elements the block holds (0 while data is null)
  int32_t num_dimensions = 0;
  bool owns_data = false;     // true when the record must free data
};

using DynArrayF64 = DynArray<double>;
using DynArrayI32 = DynArray<int32_t>;
using DynArrayBool = DynArray<uint8_t>; // any nonzero byte counts as true
using DynArrayChar = DynArray<char>;    // texts of size 1 x n, no terminating zero counted

// A list of 2-D records. Name lists hold texts; tables of matrices hold
// DynArrayF64 records.
template <class E>
using DynArrayCellOf = DynArray<DynArray<E>*>;
using DynArrayCell = DynArrayCellOf<char>;
using DynArrayCellF64 = DynArrayCellOf<double>;

// One matrix per group; a model has fewer groups than the slots.
struct MatrixList {
  DynArrayF64* items[api::kGroupSlots] = {};
  int32_t count = 0;
};

// ---- untyped core (dyn_array.cpp) -----------------------------------------

namespace detail {
// Grows a block to hold `needed` elements by the doubling rule, copying the
// first max(old_count, 0) elements; aborts past kMaxElements.
void grow_block(void** data, int32_t* allocated_size, bool* owns_data,
                int64_t needed, int64_t old_count, size_t element_bytes);
void free_block(void* data);
[[noreturn]] void fail(const char* what, int64_t value);
int32_t checked_extent(int64_t extent);

template <class T> struct is_cell : std::false_type {};
template <class E> struct is_cell<DynArray<E>*> : std::true_type {};
} // namespace detail

// ---- element counts and access -------------------------------------------

// Product of the extents in 64 bits (1 for a record of no dimensions).
template <class T>
inline int64_t element_count(const DynArray<T>* a) {
  int64_t n = 1;
  for (int32_t k = 0; k < a->num_dimensions; ++k) n *= a->size[k];
  return n;
}

// Extent of dimension d (0-based); dimensions past num_dimensions are 1.
template <class T>
inline int32_t extent(const DynArray<T>* a, int32_t d) {
  return d < a->num_dimensions ? a->size[d] : 1;
}
template <class T> inline int32_t rows(const DynArray<T>* a) { return extent(a, 0); }
template <class T> inline int32_t cols(const DynArray<T>* a) { return extent(a, 1); }

// 1-based element access: elem(a, k) is the k-th element in storage order,
// elem(a, i, j) is (i, j) of a matrix, elem(a, i, j, k) of a three-way array.
template <class T>
inline T& elem(DynArray<T>* a, int64_t k) { return a->data[k - 1]; }
template <class T>
inline const T& elem(const DynArray<T>* a, int64_t k) { return a->data[k - 1]; }
template <class T>
inline T& elem(DynArray<T>* a, int64_t i, int64_t j) {
  return a->data[(i - 1) + (j - 1) * int64_t(a->size[0])];
}
template <class T>
inline const T& elem(const DynArray<T>* a, int64_t i, int64_t j) {
  return a->data[(i - 1) + (j - 1) * int64_t(a->size[0])];
}
template <class T>
inline T& elem(DynArray<T>* a, int64_t i, int64_t j, int64_t k) {
  const int64_t m = a->size[0], n = a->size[1];
  return a->data[(i - 1) + (j - 1) * m + (k - 1) * m * n];
}
template <class T>
inline const T& elem(const DynArray<T>* a, int64_t i, int64_t j, int64_t k) {
  const int64_t m = a->size[0], n = a->size[1];
  return a->data[(i - 1) + (j - 1) * m + (k - 1) * m * n];
}

// ---- creation ----------------------------------------------------------------

// A new owned record of num_dimensions zero extents, no block yet.
template <class T>
inline void create_array(DynArray<T>** out, int32_t num_dimensions) {
  auto* r = new DynArray<T>;
  r->num_dimensions = detail::checked_extent(num_dimensions);
  r->size = new int32_t[num_dimensions > 0 ? num_dimensions : 1]();
  r->owns_data = true;
  *out = r;
}
inline void create_array_f64(DynArrayF64** out, int32_t num_dimensions) { create_array(out, num_dimensions); }
inline void create_array_i32(DynArrayI32** out, int32_t num_dimensions) { create_array(out, num_dimensions); }
inline void create_array_i32(DynArrayBool** out, int32_t num_dimensions) { create_array(out, num_dimensions); }
template <class T> inline void create_array_2d(DynArray<T>** out) { create_array(out, 2); }
template <class T> inline void create_array_1d(DynArray<T>** out) { create_array(out, 1); }

// ---- release -------------------------------------------------------------

// Frees the block (when owned), the size vector and the record, then nulls
// the pointer; a cell record first releases the records of its slots.
template <class T>
inline void free_array(DynArray<T>** a) {
  if (*a == nullptr) return;
  DynArray<T>* r = *a;
  if constexpr (detail::is_cell<T>::value) {
    if (r->data != nullptr) {
      const int64_t slots = r->owns_data ? r->allocated_size : element_count(r);
      for (int64_t k = 0; k < slots; ++k) free_array(&r->data[k]);
    }
  }
  if (r->data != nullptr && r->owns_data) detail::free_block(r->data);
  delete[] r->size;
  delete r;
  *a = nullptr;
}

// ---- growth ----------------------------------------------------------------

template <class T>
inline void ensure_capacity(DynArray<T>* a, int64_t old_count) {
  const int64_t needed = element_count(a);
  if (needed <= a->allocated_size) return; // the common case: nothing to do
  void* block = a->data;
  detail::grow_block(&block, &a->allocated_size, &a->owns_data, needed, old_count,
                     sizeof(T));
  a->data = static_cast<T*>(block);
}
inline void ensure_capacity_f64(DynArrayF64* a, int64_t old_count) { ensure_capacity(a, old_count); }
inline void ensure_capacity_i32(DynArrayI32* a, int64_t old_count) { ensure_capacity(a, old_count); }
inline void ensure_capacity_u8(DynArrayBool* a, int64_t old_count) { ensure_capacity(a, old_count); }
inline void ensure_capacity_u8(DynArrayChar* a, int64_t old_count) { ensure_capacity(a, old_count); }

// Grows the pointer block, then gives new slots empty 0 x 0 records and
// releases the records of slots past the new count.
template <class E>
inline void ensure_capacity_cell(DynArrayCellOf<E>* a, int64_t old_count) {
  ensure_capacity(a, old_count);
  const int64_t old_n = old_count > 0 ? old_count : 0;
  const int64_t new_n = element_count(a);
  for (int64_t k = old_n; k < new_n; ++k) {
    free_array(&a->data[k]); // a stale record left by a size change without this step
    create_array_2d(&a->data[k]);
  }
  for (int64_t k = new_n; k < old_n && k < a->allocated_size; ++k) free_array(&a->data[k]);
}

// Growth step of whatever variant the record is.
template <class T>
inline void ensure_capacity_any(DynArray<T>* a, int64_t old_count) {
  if constexpr (detail::is_cell<T>::value) ensure_capacity_cell(a, old_count);
  else ensure_capacity(a, old_count);
}

// ---- resize helpers (old count, new extents, growth step) -------------------

namespace detail {
// Gives the record a size vector of nd entries (a fresh one when nd changes;
// the size vector always belongs to the record).
template <class T>
inline void set_num_dimensions(DynArray<T>* a, int32_t nd) {
  if (nd == a->num_dimensions) return;
  DynArray<T>* fresh = nullptr;
  create_array(&fresh, nd);
  std::swap(a->size, fresh->size);
  std::swap(a->num_dimensions, fresh->num_dimensions);
  free_array(&fresh);
}
} // namespace detail

template <class T>
inline void resize_dims(DynArray<T>* a, std::initializer_list<int64_t> extents) {
  const int64_t old_count = element_count(a);
  detail::set_num_dimensions(a, static_cast<int32_t>(extents.size()));
  int32_t d = 0;
  for (int64_t e : extents) a->size[d++] = detail::checked_extent(e);
  ensure_capacity_any(a, old_count);
}
// Gives `a` the dimensions and extents of `shape`.
template <class T, class U>
inline void resize_like(DynArray<T>* a, const DynArray<U>* shape) {
  if (static_cast<const void*>(a) == static_cast<const void*>(shape)) return;
  const int64_t old_count = element_count(a);
  detail::set_num_dimensions(a, shape->num_dimensions);
  for (int32_t d = 0; d < shape->num_dimensions; ++d) a->size[d] = shape->size[d];
  ensure_capacity_any(a, old_count);
}
// A record that has the shape asked for in a block of its own already is
// left as it is: an iteration's small working records are given their own
// shape many times a pass.
template <class T> inline void resize_1d(DynArray<T>* a, int64_t n) {
  if (a->num_dimensions == 1 && a->size[0] == n && n <= a->allocated_size) return;
  resize_dims(a, {n});
}
template <class T> inline void resize_2d(DynArray<T>* a, int64_t m, int64_t n) {
  if (a->num_dimensions == 2 && a->size[0] == m && a->size[1] == n && m * n <= a->allocated_size) return;
  resize_dims(a, {m, n});
}
template <class T> inline void resize_3d(DynArray<T>* a, int64_t m, int64_t n, int64_t p) {
  resize_dims(a, {m, n, p});
}

// `to` takes the dimensions, extents and elements of `from`, in the block it
// has when that is large enough. Not for lists of records.
template <class T>
inline void copy_like(const DynArray<T>* from, DynArray<T>* to) {
  static_assert(!detail::is_cell<T>::value, "a list of records is not copied element by element");
  resize_like(to, from);
  const int64_t n = element_count(from);
  for (int64_t k = 0; k < n; ++k) to->data[k] = from->data[k];
}

// ---- matrix lists ----------------------------------------------------------

// The caller has already set *count; brings slots to it (new slots get empty
// 2-D records, slots past it are released). A count above 100 aborts.
void resize_matrix_list(DynArrayF64** items, int32_t* count, int64_t old_count);
// Releases every used slot and nulls it; count is left as it is.
void free_matrix_list(MatrixList* list);

// ---- RAII holder for working records ----------------------------------------

template <class T>
class ArrayHolder {
 public:
  explicit ArrayHolder(int32_t num_dimensions = 2) { create_array(&p_, num_dimensions); }
  ~ArrayHolder() { free_array(&p_); }
  ArrayHolder(const ArrayHolder&) = delete;
  ArrayHolder& operator=(const ArrayHolder&) = delete;
  ArrayHolder(ArrayHolder&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ArrayHolder& operator=(ArrayHolder&& o) noexcept {
    if (this != &o) { free_array(&p_); p_ = std::exchange(o.p_, nullptr); }
    return *this;
  }
  DynArray<T>* get() const { return p_; }
  DynArray<T>* operator->() const { return p_; }
  operator DynArray<T>*() const { return p_; }
  DynArray<T>* release() { return std::exchange(p_, nullptr); }

 private:
  DynArray<T>* p_ = nullptr;
};

} // namespace velmora::runtime
