// Stored bootstrap samples: a page written is read back as it went in, and
// a reused sample never reads past the rows of its page.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "velmora/runtime.h"
#include "velmora/runtime/run/output_copy.h"
#include "velmora/runtime/bootstrap/sample_slices.h"

using namespace velmora::runtime;

namespace {

// Three pages of 4 x 2, page s holding 100 s + 10 r + c.
void fill_pages(DynArrayF64* a) {
  resize_3d(a, 4, 2, 3);
  for (int s = 1; s <= 3; ++s)
    for (int c = 1; c <= 2; ++c)
      for (int r = 1; r <= 4; ++r) elem(a, r, c, s) = 100 * s + 10 * r + c;
}

TEST(SampleSlices, WrittenPageReadsBackAndLeavesOtherPages) {
  ArrayHolder<double> pages, m, back;
  fill_pages(pages);
  resize_2d(m.get(), 3, 2);
  for (int k = 0; k < 6; ++k) m->data[k] = -1 - k;
  write_slice(m, 2, pages);
  read_slice(pages, 2, 4, back);
  ASSERT_EQ(rows(back.get()), 4);
  ASSERT_EQ(cols(back.get()), 2);
  for (int c = 1; c <= 2; ++c) {
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(elem(back.get(), r, c), elem(m.get(), r, c));
    EXPECT_EQ(elem(back.get(), 4, c), 240 + c);  // the row the matrix did not reach
    for (int r = 1; r <= 4; ++r) {
      EXPECT_EQ(elem(pages.get(), r, c, 1), 110 + 10 * (r - 1) + c);
      EXPECT_EQ(elem(pages.get(), r, c, 3), 310 + 10 * (r - 1) + c);
    }
  }
}

TEST(SampleSlices, ReusedOutOfBagCountIsAWholeNumberWithinTheSample) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { double stored, kept; };
  for (const Case c : {Case{2, 2}, Case{2.7, 2}, Case{0.5, 0}, Case{-3, 0}, Case{nan, 0},
                       Case{9, 4}}) {
    ArrayHolder<double> boot, raw, oob, counts, est, oob_rows, scale;
    fill_pages(boot);
    fill_pages(raw);
    fill_pages(oob);
    resize_2d(counts.get(), 3, 1);
    for (int k = 0; k < 3; ++k) counts->data[k] = 1;
    elem(counts.get(), 3) = c.stored;
    double n = -1;
    reuse_sample(boot, oob, counts, raw, 3, 4, est, oob_rows, &n);
    EXPECT_EQ(n, c.kept) << c.stored;
    EXPECT_EQ(rows(oob_rows.get()), int64_t(c.kept)) << c.stored;
    EXPECT_EQ(elem(est.get(), 4, 2), 342);
    EXPECT_EQ(rows(scale.get()), 0);  // no data-scale array asked for: none read
    reuse_sample(boot, oob, counts, raw, 1, 3, est, oob_rows, &n, scale);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(rows(scale.get()), 3);
    EXPECT_EQ(elem(scale.get(), 3, 1), 131);
  }
}

// A stored-sample cube starts as zeros: a fresh record and a record with
// old cells of its own are zero-filled, while a caller's adopted buffer (which
// comes zero-filled) is left as the caller handed it over.
TEST(SampleSlices, StoredCubeStartsAsZerosWithoutRewritingTheCallersBuffer) {
  ArrayHolder<double> fresh, stale, adopted;
  shape_stored_samples(fresh, 4, 2, 3);
  fill_pages(stale);
  shape_stored_samples(stale, 4, 2, 3);
  std::vector<double> caller(24, 7.0);
  adopt_buffer(adopted, caller.data(), int64_t(caller.size()));
  shape_stored_samples(adopted, 4, 2, 3);
  for (DynArrayF64* a : {fresh.get(), stale.get()}) {
    ASSERT_EQ(element_count(a), 24);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(a->data[k], 0.0) << k;
  }
  ASSERT_EQ(adopted->data, caller.data());
  EXPECT_EQ(adopted->size[2], 3);
  for (double v : caller) EXPECT_EQ(v, 7.0);
}

}  // namespace
