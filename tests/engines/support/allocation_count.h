// Counts every malloc, calloc and realloc of the process (operator new calls
// malloc) while counting is on, an engine module's calls included. The
// header defines those three functions, so a test program includes it from
// one source file only.
#pragma once

#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace velmora::engine_testing {

namespace allocation_detail {
inline std::atomic<bool> counting{false};
inline std::atomic<long> calls{0};
inline void note() {
  if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace allocation_detail

inline void start_counting_allocations() {
  allocation_detail::calls = 0;
  allocation_detail::counting = true;
}

// The allocations since start_counting_allocations.
inline long stop_counting_allocations() {
  allocation_detail::counting = false;
  return allocation_detail::calls;
}

}  // namespace velmora::engine_testing

extern "C" void* malloc(size_t n) {
  velmora::engine_testing::allocation_detail::note();
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t m, size_t n) {
  velmora::engine_testing::allocation_detail::note();
  return __libc_calloc(m, n);
}
extern "C" void* realloc(void* p, size_t n) {
  velmora::engine_testing::allocation_detail::note();
  return __libc_realloc(p, n);
}
