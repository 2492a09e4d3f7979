#include "arrays/heap_policy.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace velmora::runtime::detail {
#if !defined(VELMORA_PROGRAM_COPY)
namespace {

// Blocks below this come from the heap at every call, not only from the
// second on (the allocator's own largest threshold).
constexpr int kMapThreshold = 32 << 20;
// A freed heap top up to this stays with the process: the next call's
// worker arrays at N = 30,000 on eight threads.
constexpr int kKeptTop = 256 << 20;

bool environment_tunes_allocator() {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "MALLOC_", 7) == 0) return true;
    if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) == 0 && std::strstr(*e, "malloc") != nullptr) return true;
  }
  return false;
}

}  // namespace
#endif

void keep_heap_between_calls() {
#if !defined(VELMORA_PROGRAM_COPY)
  static std::once_flag once;
  std::call_once(once, [] {
    if (environment_tunes_allocator()) return;
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kKeptTop);
  });
#endif
  // The program's own copy of the runtime leaves the program's allocator
  // as the program has it.
}

}  // namespace velmora::runtime::detail

namespace velmora::runtime::detail {
namespace {
// At library load, before the caller allocates the buffers of its first
// call: those then come from the heap as every later call's do.
#if !defined(VELMORA_PROGRAM_COPY)
[[maybe_unused]] const bool kSetAtLoad = (keep_heap_between_calls(), true);
#endif
}  // namespace
}  // namespace velmora::runtime::detail
