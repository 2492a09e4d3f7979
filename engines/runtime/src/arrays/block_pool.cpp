#include "velmora/runtime/arrays/block_pool.h"

#include "velmora/runtime/arrays/dyn_array.h"
#include "arrays/heap_policy.h"
#include "arrays/written_pages.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velmora::runtime {
namespace {

struct Kept {
  void* block = nullptr;
  size_t bytes = 0;   // usable bytes
  uint64_t call = 0;  // the call that last gave it back
  uint64_t given = 0;  // when it was given back, counted over the process
  size_t written = 0;  // its pages the process had written when it was given back
};

// A kept block handed out written throughout: it still is when it comes
// back (the process held its pages all the while, and nothing gives an
// allocated block's pages back), so its page table is not read again.
struct Lent {
  void* block = nullptr;
  size_t bytes = 0;
};

// Past this many kept blocks a freed one goes back at once. The program's
// own copy of the runtime keeps none: no engine call of its reuses them.
#if defined(VELMORA_PROGRAM_COPY)
constexpr size_t kMaxKept = 0;
#else
constexpr size_t kMaxKept = 1024;
#endif
// The page size the written counts are in (the system's, where it differs,
// only weighs the choice below).
constexpr size_t kPageBytes = 4096;
// A kept block serves a growth of up to twice its size, so that a smaller
// run does not hold on to the larger blocks of an earlier one.
constexpr size_t kMaxSlack = 2;

// Growth and release come from the workers too, but never per sample, so
// one lock costs nothing that shows. Nothing here allocates or has a
// destructor: a record freed by a static destructor of the library still
// finds the pool, and the first call allocates no more than a later one.
struct Pool {
  std::mutex mutex;
  Kept kept[kMaxKept > 0 ? kMaxKept : 1] = {};
  size_t count = 0;
  Lent lent[kMaxKept > 0 ? kMaxKept : 1] = {};
  size_t lent_count = 0;
  uint64_t call = 0;  // the call in progress, or the last one
  int32_t open_calls = 0;
  int64_t kept_bytes = 0;
  uint64_t gives = 0;
  bool off = false;  // VELMORA_KEEP_BLOCKS=0 at the start of the outermost call
};
constinit Pool g_pool;
Pool& pool() { return g_pool; }

}  // namespace

CallMemoryScope::CallMemoryScope() {
  detail::keep_heap_between_calls();
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.open_calls++ > 0) return;
  ++p.call;
  const char* keep = std::getenv("VELMORA_KEEP_BLOCKS");
  p.off = keep != nullptr && std::strcmp(keep, "0") == 0;
}

CallMemoryScope::~CallMemoryScope() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (--p.open_calls > 0) return;
  // A block handed out in this call and given back in a later one has its
  // pages counted again.
  p.lent_count = 0;
  // What was not given back during this call was not used by it.
  size_t k = 0;
  for (size_t e = 0; e < p.count; ++e) {
    const Kept b = p.kept[e];
    if (b.call == p.call) {
      p.kept[k++] = b;
    } else {
      std::free(b.block);
      p.kept_bytes -= int64_t(b.bytes);
    }
  }
  p.count = k;
}

int64_t pooled_block_bytes() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.kept_bytes;
}

namespace detail {

void* take_block(size_t bytes, bool zeroed) {
  if (bytes >= kPooledBytes) {
    Pool& p = pool();
    void* found = nullptr;
    bool whole = false;  // the block found was written throughout
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      size_t best = p.count;
      // Of the blocks that fit, the one with the most written pages within
      // the room asked for: a page not written yet is a fresh page, and a
      // block that one record wrote a third of (a worker's out-of-bag rows)
      // would otherwise serve the next call's set-up, which writes all of
      // its room, as easily as one that was written whole. Then the
      // smallest, and of equal blocks the one given back last: records
      // freed in the reverse order of their growth then find, at the next
      // call, the blocks whose pages they wrote before.
      const size_t asked = bytes / kPageBytes;
      auto useful = [&](const Kept& b) { return std::min(b.written, asked); };
      for (size_t k = 0; k < p.count; ++k) {
        const Kept& b = p.kept[k];
        const size_t have = b.bytes;
        if (!(have >= bytes && have / kMaxSlack <= bytes)) continue;
        if (best == p.count) {
          best = k;
          continue;
        }
        const Kept& c = p.kept[best];
        if (useful(b) != useful(c)) {
          if (useful(b) > useful(c)) best = k;
        } else if (have < c.bytes || (have == c.bytes && b.given > c.given)) {
          best = k;
        }
      }
      if (best < p.count) {
        found = p.kept[best].block;
        whole = p.kept[best].written >= whole_page_count(found, p.kept[best].bytes);
        if (whole && p.lent_count < kMaxKept) p.lent[p.lent_count++] = {found, p.kept[best].bytes};
        p.kept_bytes -= int64_t(p.kept[best].bytes);
        p.kept[best] = p.kept[--p.count];
      }
    }
    if (found != nullptr) {
      // As calloc hands it out: nothing may read what the block held before.
      // The pages no call has written are zeros already; writing them would
      // fault in, at the second call, all the room the first left unused.
      if (zeroed && whole) std::memset(found, 0, bytes);
      else if (zeroed) zero_written_pages(found, bytes);
      return found;
    }
  }
  return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}

void give_block(void* block) {
  if (block == nullptr) return;
  const size_t bytes = malloc_usable_size(block);
  if (bytes >= kPooledBytes) {
    Pool& p = pool();
    bool whole = false;
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      for (size_t k = 0; k < p.lent_count && !whole; ++k)
        if (p.lent[k].block == block && p.lent[k].bytes == bytes) {
          whole = true;
          p.lent[k] = p.lent[--p.lent_count];
        }
    }
    // Read outside the lock: the page table is the process's, not the pool's.
    const size_t written = whole ? whole_page_count(block, bytes) : written_page_count(block, bytes);
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.count < kMaxKept && !p.off) {
      p.kept[p.count++] = {block, bytes, p.call, ++p.gives, written};
      p.kept_bytes += int64_t(bytes);
      return;
    }
  }
  std::free(block);
}

}  // namespace detail

KeptRoom kept_room(int64_t count) {
  void* block = detail::take_block(size_t(count) * sizeof(double), false);
  if (block == nullptr) detail::fail("out of memory taking room for elements", count);
  return KeptRoom(static_cast<double*>(block));
}

}  // namespace velmora::runtime
