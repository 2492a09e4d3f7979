#include "arrays/written_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace velmora::runtime::detail {
namespace {

// Below this a block is written whole: the page table costs more than it
// saves. Every block the pool keeps is checked: a kept block of N row
// numbers (120 KB at N = 30,000) that the first call reserved and never
// wrote would otherwise be faulted in whole by the second.
constexpr size_t kCheckedBytes = size_t(64) << 10;
constexpr uint64_t kPresent = uint64_t(1) << 63, kSwapped = uint64_t(1) << 62;
// Page-table entries read at a time.
constexpr size_t kBatch = 512;

// The descriptor of the page table, opened once; -1 when it cannot be read.
int page_table() {
  static const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  return fd;
}

// Reads the page-table entries of the whole pages [first, last) a batch at
// a time and hands each batch to `batch(at, entries, n)`. Returns where it
// stopped: `last`, or the first page of a read that came back short.
template <class Batch>
uintptr_t walk_page_table(int fd, uintptr_t first, uintptr_t last, uintptr_t page, Batch&& batch) {
  uint64_t entries[kBatch];
  uintptr_t at = first;
  while (at < last) {
    const size_t n = size_t(std::min<uintptr_t>(kBatch, (last - at) / page));
    const off_t offset = off_t(at / page * sizeof(uint64_t));
    if (::pread(fd, entries, n * sizeof(uint64_t), offset) != ssize_t(n * sizeof(uint64_t))) return at;
    batch(at, entries, n);
    at += n * page;
  }
  return last;
}

bool written(uint64_t entry) { return (entry & (kPresent | kSwapped)) != 0; }

}  // namespace

void zero_written_pages(void* block, size_t bytes) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const int fd = bytes >= kCheckedBytes && page_size > 0 ? page_table() : -1;
  if (fd < 0) {
    std::memset(block, 0, bytes);
    return;
  }
  const uintptr_t page = uintptr_t(page_size);
  const uintptr_t begin = uintptr_t(block), end = begin + bytes;
  const uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
  // The partial pages at either end hold the allocator's own words too.
  std::memset(block, 0, first - begin);
  std::memset(reinterpret_cast<void*>(last), 0, end - last);
  const uintptr_t read_to = walk_page_table(fd, first, last, page, [&](uintptr_t at, const uint64_t* entries, size_t n) {
    // Runs of pages that may hold data are written in one call each.
    for (size_t k = 0; k < n;) {
      if (!written(entries[k])) {
        ++k;
        continue;
      }
      size_t e = k + 1;
      while (e < n && written(entries[e])) ++e;
      std::memset(reinterpret_cast<void*>(at + k * page), 0, (e - k) * page);
      k = e;
    }
  });
  // A range the page table did not give is written whole.
  std::memset(reinterpret_cast<void*>(read_to), 0, last - read_to);
}

size_t whole_page_count(const void* block, size_t bytes) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const uintptr_t page = page_size > 0 ? uintptr_t(page_size) : 4096;
  const uintptr_t begin = uintptr_t(block), end = begin + bytes;
  const uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
  return last > first ? size_t((last - first) / page) : 0;
}

size_t written_page_count(const void* block, size_t bytes) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const uintptr_t page = page_size > 0 ? uintptr_t(page_size) : 4096;
  const uintptr_t begin = uintptr_t(block), end = begin + bytes;
  const uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
  const size_t pages = whole_page_count(block, bytes);
  const int fd = bytes >= kCheckedBytes && page_size > 0 ? page_table() : -1;
  if (fd < 0) return pages;
  size_t count = 0;
  const uintptr_t read_to = walk_page_table(fd, first, last, page, [&](uintptr_t, const uint64_t* entries, size_t n) {
    for (size_t k = 0; k < n; ++k) count += written(entries[k]);
  });
  return read_to == last ? count : pages;
}

}  // namespace velmora::runtime::detail
