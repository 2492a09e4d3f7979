// What the listed-row kernels of every width share. Internal linkage: the
// wide kernels' files are compiled for their width, so no copy of this may
// be taken for another file's.
#pragma once

#include <cstdint>

namespace velmora::runtime::detail {

// Rows a pass over listed rows asks for ahead of the one it reads: a drawn
// row lies anywhere in the data, so without the request each one waits for
// its memory in turn once the data outgrows the cache.
constexpr int64_t kRowsAhead = 12;

// Asks for the n values at row list[k + kRowsAhead] of zt, when there is one.
static inline void fetch_ahead(const double* zt, int64_t ldt, const int32_t* list, int64_t k, int64_t m,
                               int64_t n) {
  if (k + kRowsAhead >= m) return;
  const char* row = reinterpret_cast<const char*>(zt + int64_t(list[k + kRowsAhead] - 1) * ldt);
  const int64_t bytes = n * int64_t(sizeof(double));
  for (int64_t at = 0; at < bytes; at += 64) __builtin_prefetch(row + at);
  __builtin_prefetch(row + bytes - 1);
}

}  // namespace velmora::runtime::detail
