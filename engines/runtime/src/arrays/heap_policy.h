// The allocator's policy for the memory of engine calls, set once per
// process, at library load, before the first call allocates.
#pragma once

namespace velmora::runtime::detail {

// Keeps the allocator from moving its threshold between mapped and heap
// blocks after the first call, which made the second call of a process
// fault in its blocks afresh, and keeps freed heap tops for the next call.
// Leaves the allocator as it is when the environment tunes it.
void keep_heap_between_calls();

}  // namespace velmora::runtime::detail
