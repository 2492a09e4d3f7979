// A stand-in engine that grows one large record and frees it again within
// its call, leaving the block with its library's kept blocks; returns where
// the block was.
#include "velmora/runtime/arrays/block_pool.h"
#include "velmora/runtime/arrays/dyn_array.h"

using namespace velmora::runtime;

extern "C" __attribute__((visibility("default"))) const void* probe_pool() {
  const CallMemoryScope call;
  ArrayHolder<double> a;
  resize_2d(a.get(), int64_t(kPooledBytes / sizeof(double)) * 4, 1);
  return a->data;
}
