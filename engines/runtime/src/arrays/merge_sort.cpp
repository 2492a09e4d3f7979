#include <algorithm>
#include <cmath>

#include "velmora/runtime/arrays/sorting.h"

namespace velmora::runtime {
namespace {

// Sorted runs are merged through the work vectors; all values here are
// numbers (NaNs are set aside before any merge).
void merge_raw(int32_t* idx, double* x, int64_t offset, int64_t na, int64_t nb, int32_t* widx,
               double* wx) {
  if (nb <= 0) return;
  const int64_t total = na + nb;
  for (int64_t k = 0; k < total; ++k) {
    widx[k] = idx[offset + k];
    wx[k] = x[offset + k];
  }
  int64_t left = 0, right = na, out = offset;
  while (left < na && right < total) {
    if (wx[left] <= wx[right]) {
      idx[out] = widx[left];
      x[out++] = wx[left++];
    } else {
      idx[out] = widx[right];
      x[out++] = wx[right++];
    }
  }
  // A leftover right run is already in place.
  while (left < na) {
    idx[out] = widx[left];
    x[out++] = wx[left++];
  }
}

void merge_blocks_raw(int32_t* idx, double* x, int64_t offset, int64_t n, int32_t level,
                      int32_t* widx, double* wx) {
  int64_t b = int64_t(1) << level;
  int64_t p = n / b;
  while (p > 1) {
    if (p % 2 == 1) {
      --p;
      const int64_t rest = n - p * b;
      if (rest > b) merge_raw(idx, x, offset + p * b, b, rest - b, widx, wx);
    }
    p /= 2;
    for (int64_t k = 0; k < p; ++k) merge_raw(idx, x, offset + 2 * k * b, b, b, widx, wx);
    b *= 2;
  }
  if (n > b) merge_raw(idx, x, offset, b, n - b, widx, wx);
}

// Stable sort of up to four buffered (value, position) pairs by <=.
void sort_small(double* v, int32_t* pos, int count) {
  for (int i = 1; i < count; ++i) {
    const double key = v[i];
    const int32_t kp = pos[i];
    int j = i - 1;
    while (j >= 0 && v[j] > key) {
      v[j + 1] = v[j];
      pos[j + 1] = pos[j];
      --j;
    }
    v[j + 1] = key;
    pos[j + 1] = kp;
  }
}

// Copies `count` elements of a into b starting at their beginnings.
template <class T>
void copy_into(const DynArray<T>* a, DynArray<T>* b, int64_t count) {
  resize_1d(b, count);
  for (int64_t k = 0; k < count; ++k) b->data[k] = a->data[k];
}

} // namespace

void merge_runs(DynArrayI32* idx, DynArrayF64* x, int32_t offset, int32_t na, int32_t nb,
                DynArrayI32* work_idx, DynArrayF64* work_x) {
  merge_raw(idx->data, x->data, offset, na, nb, work_idx->data, work_x->data);
}

void merge_blocks(DynArrayI32* idx, DynArrayF64* x, int32_t offset, int32_t n, int32_t level,
                  DynArrayI32* work_idx, DynArrayF64* work_x) {
  merge_blocks_raw(idx->data, x->data, offset, n, level, work_idx->data, work_x->data);
}

void merge_sort_index(DynArrayF64* x, DynArrayI32* idx) {
  const int64_t n = element_count(x);
  resize_1d(idx, n);
  for (int64_t k = 0; k < n; ++k) idx->data[k] = 0;
  if (n == 0) return;
  // Kept per thread: a sort in a bootstrap worker allocates only while its
  // length grows. Every cell is written before it is read.
  thread_local ArrayHolder<int32_t> widx(1);
  thread_local ArrayHolder<double> wx(1);
  resize_1d(widx.get(), n);
  resize_1d(wx.get(), n);
  double* v = x->data;
  int32_t* ix = idx->data;

  // Numbers go to the front in sorted groups of four; NaNs to the back in
  // reverse order of meeting, their values parked in the work vector.
  double buf[4];
  int32_t bpos[4];
  int buffered = 0;
  int64_t front = 0, nans = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double value = v[k];
    if (std::isnan(value)) {
      ix[n - 1 - nans] = static_cast<int32_t>(k + 1);
      wx->data[n - 1 - nans] = value;
      ++nans;
      continue;
    }
    buf[buffered] = value;
    bpos[buffered++] = static_cast<int32_t>(k + 1);
    if (buffered == 4) {
      sort_small(buf, bpos, 4);
      for (int t = 0; t < 4; ++t) {
        v[front] = buf[t];
        ix[front++] = bpos[t];
      }
      buffered = 0;
    }
  }
  sort_small(buf, bpos, buffered);
  for (int t = 0; t < buffered; ++t) {
    v[front] = buf[t];
    ix[front++] = bpos[t];
  }
  // Put the NaNs back in their input order.
  const int64_t q = front;
  std::reverse(ix + q, ix + n);
  for (int64_t t = 0; t < nans; ++t) v[q + t] = wx->data[n - 1 - t];

  if (q < 2) return;
  if (n >= 256 && q >= 256) {
    const int64_t blocks = q / 256;
    for (int64_t blk = 0; blk < blocks; ++blk)
      merge_blocks_raw(ix, v, blk * 256, 256, 2, widx->data, wx->data);
    const int64_t rest = q % 256;
    if (rest > 0) merge_blocks_raw(ix, v, blocks * 256, rest, 2, widx->data, wx->data);
    merge_blocks_raw(ix, v, 0, q, 8, widx->data, wx->data);
  } else {
    merge_blocks_raw(ix, v, 0, q, 2, widx->data, wx->data);
  }
}

void sort_with_index(DynArrayF64* x, DynArrayI32* idx) {
  const int64_t n = element_count(x);
  thread_local ArrayHolder<double> work(1);
  copy_into(x, work.get(), n);
  merge_sort_index(work.get(), idx);
  for (int64_t k = 0; k < n; ++k) x->data[k] = work->data[k];
}

void sort_vector(DynArrayF64* x) {
  ArrayHolder<int32_t> discarded(1);
  sort_with_index(x, discarded.get());
}

void sort_columns(DynArrayF64* X) {
  const int64_t m = rows(X);
  const int64_t n = element_count(X) / (m > 0 ? m : 1);
  if (m == 1) {
    sort_vector(X);
    return;
  }
  sort_column_range(X, 0, n);
}

void sort_column_range(DynArrayF64* X, int64_t j0, int64_t j1) {
  const int64_t m = rows(X);
  ArrayHolder<double> work(1);
  ArrayHolder<int32_t> discarded(1);
  resize_1d(work.get(), m);
  for (int64_t j = j0; j < j1; ++j) {
    for (int64_t i = 0; i < m; ++i) work->data[i] = X->data[i + j * m];
    merge_sort_index(work.get(), discarded.get());
    for (int64_t i = 0; i < m; ++i) X->data[i + j * m] = work->data[i];
  }
}

} // namespace velmora::runtime
