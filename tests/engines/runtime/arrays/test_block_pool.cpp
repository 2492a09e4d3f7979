// The large blocks of the array records are kept from one engine call to
// the next: a growth takes a kept block that fits, zeroed as a fresh one;
// the end of a call gives back what it did not use; small blocks and much
// smaller growths leave the kept blocks alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include <velmora/runtime/arrays/block_pool.h>
#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::runtime {
namespace {

constexpr int64_t kLarge = int64_t(kPooledBytes / sizeof(double)) * 2;  // elements

// One record grown to `n` elements, every one written, then freed.
const double* grow_fill_free(int64_t n) {
  ArrayHolder<double> a;
  resize_2d(a.get(), n, 1);
  for (int64_t k = 0; k < n; ++k) a->data[k] = 7.5;
  return a->data;
}

TEST(BlockPool, AKeptBlockServesTheNextGrowthZeroed) {
  const CallMemoryScope call;
  const double* first = grow_fill_free(kLarge);
  EXPECT_GE(pooled_block_bytes(), int64_t(kLarge * sizeof(double)));
  ArrayHolder<double> b;
  resize_2d(b.get(), kLarge, 1);
  EXPECT_EQ(b->data, first);
  for (int64_t k = 0; k < kLarge; ++k) ASSERT_EQ(b->data[k], 0.0) << k;
}

TEST(BlockPool, SmallBlocksAndMuchSmallerGrowthsLeaveTheKeptAlone) {
  const CallMemoryScope call;
  const int64_t before = pooled_block_bytes();
  grow_fill_free(16);  // far below the kept size: freed at once
  EXPECT_EQ(pooled_block_bytes(), before);
  const double* large = grow_fill_free(8 * kLarge);
  ArrayHolder<double> small;
  resize_2d(small.get(), kLarge, 1);
  EXPECT_NE(small->data, large);
  EXPECT_GE(pooled_block_bytes(), int64_t(8 * kLarge * sizeof(double)));
}

TEST(BlockPool, TheEndOfACallGivesBackWhatItDidNotUse) {
  const double* used = nullptr;
  {
    const CallMemoryScope call;
    grow_fill_free(4 * kLarge);
    used = grow_fill_free(kLarge);
  }
  // Kept: the call used both.
  EXPECT_GE(pooled_block_bytes(), int64_t(5 * kLarge * sizeof(double)));
  {
    const CallMemoryScope call;
    // A call inside a call ends nothing.
    { const CallMemoryScope inner; }
    EXPECT_GE(pooled_block_bytes(), int64_t(5 * kLarge * sizeof(double)));
    EXPECT_EQ(grow_fill_free(kLarge), used);
  }
  // The larger block went unused by the second call.
  EXPECT_LT(pooled_block_bytes(), int64_t(4 * kLarge * sizeof(double)));
  EXPECT_GE(pooled_block_bytes(), int64_t(kLarge * sizeof(double)));
  { const CallMemoryScope call; }
  EXPECT_EQ(pooled_block_bytes(), 0);
}

// Whether the page holding `at` is in memory or swapped out, from the
// process's page table; -1 where the table cannot be read.
int page_in_use(const void* at) {
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint64_t entry = 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  const off_t offset = off_t(uintptr_t(at) / uintptr_t(page) * sizeof(entry));
  const bool read = ::pread(fd, &entry, sizeof(entry), offset) == ssize_t(sizeof(entry));
  ::close(fd);
  if (!read) return -1;
  return (entry >> 62) != 0 ? 1 : 0;
}

// The pages wholly inside a[skip_pages pages on, n) handed back to the
// system: the heap may give a test memory an earlier test of the process
// wrote or read, which the page table shows in use, and a test of what the
// pool counts as written must see only what it wrote itself.
void drop_pages(const double* a, int64_t n, int64_t skip_pages) {
  const uintptr_t bytes = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(a) / bytes + 1 + uintptr_t(skip_pages)) * bytes;
  const uintptr_t to = reinterpret_cast<uintptr_t>(a + n) / bytes * bytes;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// A kept block handed out again reads as zeros wherever the last holder
// wrote, the two ends included, while the pages nobody wrote stay out of
// memory: the next call faults in no more than its own rows.
TEST(BlockPool, AKeptBlockIsZeroedWithoutTouchingPagesNobodyWrote) {
  const CallMemoryScope call;
  const int64_t page = ::sysconf(_SC_PAGESIZE) / int64_t(sizeof(double));
  // 16 MB: more than any earlier test freed.
  const int64_t n = 4096 * page;
  const double* first = nullptr;
  {
    ArrayHolder<double> a;
    resize_2d(a.get(), n, 1);
    first = a->data;
    drop_pages(a->data, n, 0);
    for (int64_t k = 0; k < n; k += 2 * page) a->data[k + 5] = 1.25;  // every other page
    a->data[0] = a->data[n - 1] = -3.0;
  }
  ArrayHolder<double> b;
  resize_2d(b.get(), n, 1);
  ASSERT_EQ(b->data, first);
  if (page_in_use(b->data) >= 0) {
    // Counted before anything reads the block (a read maps a page too).
    int64_t in_use = 0, pages = 0;
    for (int64_t k = page; k + page < n; k += page, ++pages) in_use += page_in_use(b->data + k);
    EXPECT_GT(in_use, pages * 4 / 10);
    EXPECT_LT(in_use, pages * 6 / 10);
  }
  for (int64_t k = 0; k < n; ++k) ASSERT_EQ(b->data[k], 0.0) << k;
}

// The same zeros for the smallest blocks the pool keeps, where the page
// table is read as well (a block just at the pool's floor, one a few pages
// above it, one with a partial page at its end): whatever pages the last
// holder wrote, the two ends included, read as zeros again.
TEST(BlockPool, AKeptSmallBlockReadsAsZerosWhereverItsLastHolderWrote) {
  const CallMemoryScope call;
  const int64_t page = ::sysconf(_SC_PAGESIZE) / int64_t(sizeof(double));
  const int64_t floor = int64_t(kPooledBytes / sizeof(double));
  for (const int64_t n : {floor, floor + 8 * page, floor + 11 * page + 37}) {
    const double* first = nullptr;
    {
      ArrayHolder<double> a;
      resize_2d(a.get(), n, 1);
      first = a->data;
      for (int64_t k = 0; k < n; k += 2 * page) a->data[k + 3] = 4.5;  // every other page
      a->data[0] = a->data[n - 1] = -1.5;
    }
    ArrayHolder<double> b;
    resize_2d(b.get(), n, 1);
    ASSERT_EQ(b->data, first) << n;
    for (int64_t k = 0; k < n; ++k) ASSERT_EQ(b->data[k], 0.0) << n << " " << k;
  }
}

// Of two kept blocks that fit, a growth takes the one whose pages were
// written, though the other was given back last: a record that writes all
// its room then finds pages in memory, and the block whose pages were never
// written goes to the next growth.
TEST(BlockPool, AGrowthTakesTheKeptBlockWithTheMostWrittenPages) {
  // A call that gives nothing back ends with the pool empty: a larger block
  // an earlier test of this process kept, written whole, would otherwise
  // fit the growths below and win them by its written pages.
  { const CallMemoryScope empty; }
  ASSERT_EQ(pooled_block_bytes(), 0);
  const CallMemoryScope call;
  const int64_t page = ::sysconf(_SC_PAGESIZE) / int64_t(sizeof(double));
  const int64_t n = 512 * page;  // 2 MB
  const double *whole = nullptr, *first_page = nullptr;
  {
    ArrayHolder<double> b;  // freed after a: given back last
    ArrayHolder<double> a;
    resize_2d(a.get(), n, 1);
    resize_2d(b.get(), n, 1);
    for (int64_t k = 0; k < n; ++k) a->data[k] = 1.5;
    b->data[0] = 2.5;
    drop_pages(b->data, n, 1);  // b's first page is the one it wrote
    whole = a->data;
    first_page = b->data;
  }
  if (page_in_use(whole + n / 2) < 0) GTEST_SKIP() << "the page table cannot be read";
  ArrayHolder<double> c, d;
  resize_2d(c.get(), n, 1);
  EXPECT_EQ(c->data, whole);
  resize_2d(d.get(), n, 1);
  EXPECT_EQ(d->data, first_page);
  for (int64_t k = 0; k < n; ++k) ASSERT_EQ(c->data[k], 0.0) << k;
}

// A block handed out written throughout and given back untouched still
// counts as written throughout (its page table is not read again): the next
// growth takes it over one written in part, and finds it zeroed.
TEST(BlockPool, ABlockLentWrittenThroughoutComesBackSo) {
  { const CallMemoryScope empty; }
  ASSERT_EQ(pooled_block_bytes(), 0);
  const CallMemoryScope call;
  const int64_t page = ::sysconf(_SC_PAGESIZE) / int64_t(sizeof(double));
  const int64_t n = 512 * page;
  const double *whole = nullptr, *first_page = nullptr;
  {
    ArrayHolder<double> b;
    ArrayHolder<double> a;
    resize_2d(a.get(), n, 1);
    resize_2d(b.get(), n, 1);
    for (int64_t k = 0; k < n; ++k) a->data[k] = 1.5;
    b->data[0] = 2.5;
    drop_pages(b->data, n, 1);
    whole = a->data;
    first_page = b->data;
  }
  if (page_in_use(whole + n / 2) < 0) GTEST_SKIP() << "the page table cannot be read";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ArrayHolder<double> c;
    resize_2d(c.get(), n, 1);
    ASSERT_EQ(c->data, whole);
    for (int64_t k = 0; k < n; k += page / 2) ASSERT_EQ(c->data[k], 0.0) << k;
    if (round == 0) c->data[n - 1] = 3.5;  // the last page written again, the rest only read
  }
  ArrayHolder<double> d;
  resize_2d(d.get(), n, 1);
  EXPECT_EQ(d->data, whole);
  for (int64_t k = 0; k < n; ++k) ASSERT_EQ(d->data[k], 0.0) << k;
}

}  // namespace
}  // namespace velmora::runtime
