// The row layout: its parts, in any order, give the transpose whatever the
// row count's remainder against the part size.
#include <gtest/gtest.h>

#include <algorithm>

#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/arrays/row_layout.h>

namespace velmora::runtime {
namespace {

TEST(RowLayout, PartsInAnyOrderGiveTheTranspose) {
  for (int64_t m : {int64_t(0), int64_t(1), kRowLayoutPart - 1, kRowLayoutPart, 2 * kRowLayoutPart + 5}) {
    ArrayHolder<double> Z, expected, by_rows;
    resize_2d(Z.get(), m, 3);
    for (int64_t k = 0; k < element_count(Z.get()); ++k) Z->data[k] = double(k) + 0.5;
    transposed(Z, expected);
    const RowLayout layout = start_row_layout(Z, by_rows);
    ASSERT_EQ(rows(by_rows.get()), 3);
    ASSERT_EQ(cols(by_rows.get()), m);
    EXPECT_EQ(layout.parts(), (m + kRowLayoutPart - 1) / kRowLayoutPart);
    for (int64_t k = layout.parts() - 1; k >= 0; --k) layout.lay_out(k);
    EXPECT_TRUE(std::equal(by_rows->data, by_rows->data + element_count(by_rows.get()), expected->data)) << m;
    ArrayHolder<double> whole;
    rows_of_data(Z, whole);
    EXPECT_TRUE(std::equal(whole->data, whole->data + element_count(whole.get()), expected->data)) << m;
  }
  EXPECT_EQ(RowLayout{}.parts(), 0);
}

}  // namespace
}  // namespace velmora::runtime
