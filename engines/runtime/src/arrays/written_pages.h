// Zeroing a block handed out again without touching the pages that the
// system still holds as never written: a kept block of a call that used a
// third of its room would otherwise be written in full by the next call,
// which then faults in as many pages as the first one did.
#pragma once

#include <cstddef>

namespace velmora::runtime::detail {

// Writes `bytes` zero bytes at `block`, as memset does, but skips each
// whole page of it that the process's page table shows neither present
// nor swapped out: private anonymous memory (the allocator's) reads as
// zeros there already. Where the page table cannot be read, every byte is
// written.
void zero_written_pages(void* block, size_t bytes);

// The pages of the `bytes` bytes at `block` that the page table shows
// present or swapped out (pages the process wrote), whole pages only; for
// a block below the size zero_written_pages checks, or where the page table
// cannot be read, every page counts as written.
size_t written_page_count(const void* block, size_t bytes);

// The whole pages of the `bytes` bytes at `block`: what written_page_count
// gives for a block written throughout.
size_t whole_page_count(const void* block, size_t bytes);

}  // namespace velmora::runtime::detail
