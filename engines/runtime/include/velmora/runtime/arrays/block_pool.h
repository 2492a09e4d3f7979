// The large blocks of the array records, kept from one engine call to the
// next. A run at N = 30,000 on all threads holds about 100 MB of worker
// arrays; handed back to the system at the end of every call and faulted in
// afresh at the next, they cost as much system time as the samples. A
// freed block of at least kPooledBytes therefore stays with this library
// (each engine library links its own copy of the runtime, so no two
// engines share one) and serves the next growth that fits it, zeroed as a
// fresh block is. When the outermost call of the library ends, every kept
// block that the call did not use goes back to the system: a much smaller
// run leaves only what it needed. VELMORA_KEEP_BLOCKS=0 in the environment
// at the start of a call keeps nothing from then on, as a reference for
// tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora::runtime {

// Low enough for a worker's row lists of N 32-bit positions (120 KB at
// N = 30,000): freed to the allocator, they came back as new pages at
// every call on threads new to it.
inline constexpr size_t kPooledBytes = size_t(64) << 10;

// One engine call, from its entry to its return: the first statement of an
// entry point, so that every record of the call is freed before it ends.
class CallMemoryScope {
 public:
  CallMemoryScope();
  ~CallMemoryScope();
  CallMemoryScope(const CallMemoryScope&) = delete;
  CallMemoryScope& operator=(const CallMemoryScope&) = delete;
};

// Bytes of the blocks kept for a later growth; for tests and benchmarks.
int64_t pooled_block_bytes();

namespace detail {
// A block of `bytes` bytes (null when there is no memory), taken from the
// kept ones when one fits; zeroed unless `zeroed` is false, when what it
// holds is undefined.
void* take_block(size_t bytes, bool zeroed = true);
// Frees a block of take_block, or keeps it.
void give_block(void* block);
}  // namespace detail

// Room of `count` doubles that a record adopts (adopt_buffer) and whose
// every element is written before it is read, so that it needs no zeros:
// taken from the kept blocks and given back to them.
struct GiveBlock {
  void operator()(double* block) const { detail::give_block(block); }
};
using KeptRoom = std::unique_ptr<double[], GiveBlock>;
KeptRoom kept_room(int64_t count);

}  // namespace velmora::runtime
