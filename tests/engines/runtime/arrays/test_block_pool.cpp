// The large blocks of the array records are kept from one engine call to
// the next: a growth takes a kept block that fits, zeroed as a fresh one;
// the end of a call gives back what it did not use; small blocks and much
// smaller growths leave the kept blocks alone.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora::runtime
