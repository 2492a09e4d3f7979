// Group coding: ascending groups with NaN last, the stable row order, the
// row ranges and the layout mask, and tables that never overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <velmora/runtime/data/group_coding.h>
#include "mg_sample_fixture.h"

namespace velmora::basic {
namespace {

using runtime::DynArrayF64;
using runtime::elem;
using runtime::kRowTableRows;
using testing::ArrayHolder;
using testing::elements_of;
using testing::sizes_of;
using testing::vector_of;

// NaN equals nothing, itself included, so results that hold it are checked with std::isnan instead
// of EXPECT_EQ.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// No input in these tests contains this value, so finding it intact after a call means the slot
// was not written.
constexpr double kCanary = -12345.0;

// Everything one call delivers, with a canary after each caller table.
struct Coded {
  // The extra last element lies just past the slots the call may fill and serves as the canary,
  // here and in the two tables below.
  double codes[velmora::api::kGroupSlots + 1];
  double sizes[velmora::api::kGroupSlots + 1];
  double row_table[2 * kRowTableRows + 1];
  // Counts and sizes start at -1, a value no call should deliver, so a test that expects 0 also
  // proves that the output was written.
  int32_t code_count = -1, size_count = -1;
  int32_t row_table_size[2] = {-1, -1};
  double C = -1;
  ArrayHolder<double> sorted{1}, index{1}, mask;

  // Building the object makes the call, so each Coded holds the results of exactly one run. J is
  // the number of mask columns that each group receives.
  Coded(const DynArrayF64* G, double J) {
    // The tables are filled in full, not just in the last slot, so an entry the call skipped reads
    // as the canary instead of as an indeterminate value.
    std::fill(std::begin(codes), std::end(codes), kCanary);
    std::fill(std::begin(sizes), std::end(sizes), kCanary);
    std::fill(std::begin(row_table), std::end(row_table), kCanary);
    runtime::code_groups(G, J, codes, &code_count, sizes, &size_count, &C, sorted, index, row_table,
                   row_table_size, mask);
  }
  std::vector<double> code_list() const { return {codes, codes + code_count}; }
  std::vector<double> size_list() const { return {sizes, sizes + size_count}; }
  std::vector<double> firsts() const {
    return {row_table, row_table + row_table_size[0]};
  }
  // The table is packed by the number of groups found, not by its capacity: the last rows follow
  // straight after the first rows. With three groups, elements 0 to 2 are the firsts and 3 to 5
  // the lasts.
  std::vector<double> lasts() const {
    return {row_table + row_table_size[0], row_table + 2 * row_table_size[0]};
  }
  // Detects a write to the element directly behind each table; a write further out would not show
  // here.
  bool canaries_intact() const {
    return codes[velmora::api::kGroupSlots] == kCanary && sizes[velmora::api::kGroupSlots] == kCanary &&
           row_table[2 * kRowTableRows] == kCanary;
  }
};

TEST(GroupCoding, WorkedExampleThreeGroups) {
  auto G = vector_of({3, 1, 3, 2, 1});
  Coded r(G, 2);
  EXPECT_EQ(r.C, 3);
  EXPECT_EQ(r.code_list(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(r.size_list(), (std::vector<double>{2, 1, 2}));
  // Entries are 1-based input rows listed group by group. Code 1 stands in rows 2 and 5, code 2 in
  // row 4, code 3 in rows 1 and 3, and equal codes keep their input order.
  EXPECT_EQ(elements_of(r.index), (std::vector<double>{2, 5, 4, 1, 3}));
  EXPECT_EQ(elements_of(r.sorted), (std::vector<double>{1, 1, 2, 3, 3}));
  EXPECT_EQ(r.row_table_size[0], 3);
  EXPECT_EQ(r.row_table_size[1], 2);
  // The ranges are running sums of the sizes 2, 1, 2: the groups start at 1, 1 + 2 = 3 and 3 + 1 =
  // 4, and each ends one row before the next starts.
  EXPECT_EQ(r.firsts(), (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(r.lasts(), (std::vector<double>{2, 3, 5}));
  // Rows 1-2 in columns 1-2, row 3 in columns 3-4, rows 4-5 in columns 5-6.
  ASSERT_EQ(sizes_of(r.mask), (std::vector<int32_t>{5, 6}));
  const double expected[5][6] = {{1, 1, 0, 0, 0, 0},
                                 {1, 1, 0, 0, 0, 0},
                                 {0, 0, 1, 1, 0, 0},
                                 {0, 0, 0, 0, 1, 1},
                                 {0, 0, 0, 0, 1, 1}};
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(elem(r.mask.get(), i, j), expected[i - 1][j - 1]);
}

TEST(GroupCoding, SingleGroupCases) {
  auto one = vector_of({7});
  Coded a(one, 3);
  EXPECT_EQ(a.C, 1);
  EXPECT_EQ(a.firsts(), (std::vector<double>{1}));
  EXPECT_EQ(a.lasts(), (std::vector<double>{1}));
  EXPECT_EQ(sizes_of(a.mask), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(elements_of(a.mask), (std::vector<double>{1, 1, 1}));

  // 0 and -0 compare equal: one group, rows in their input order.
  auto same = vector_of({0.0, -0.0, 0.0, -0.0});
  Coded b(same, 2);
  EXPECT_EQ(b.C, 1);
  EXPECT_EQ(b.size_list(), (std::vector<double>{4}));
  // The order 1, 2, 3, 4 would break if the sort placed -0 before 0.
  EXPECT_EQ(elements_of(b.index), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(b.lasts(), (std::vector<double>{4}));
  EXPECT_EQ(elements_of(b.mask), std::vector<double>(8, 1.0));
}

TEST(GroupCoding, NanCodesFormOneLastGroupInInputOrder) {
  auto G = vector_of({kNan, 2.5, kNan, -1.5, 0, kNan, 2.5});
  Coded r(G, 1);
  EXPECT_EQ(r.C, 4);
  // This stops the test on a wrong count, since the checks below read codes[0] to codes[3].
  ASSERT_EQ(r.code_count, 4);
  EXPECT_EQ(r.codes[0], -1.5);
  EXPECT_EQ(r.codes[1], 0);
  EXPECT_EQ(r.codes[2], 2.5);
  EXPECT_TRUE(std::isnan(r.codes[3]));
  // The three NaN rows count as one group of size 3; telling groups apart by plain inequality of
  // neighbours would make three groups of one.
  EXPECT_EQ(r.size_list(), (std::vector<double>{1, 1, 2, 3}));
  EXPECT_EQ(elements_of(r.index), (std::vector<double>{4, 5, 2, 7, 1, 3, 6}));
  EXPECT_EQ(r.firsts(), (std::vector<double>{1, 2, 3, 5}));
  EXPECT_EQ(r.lasts(), (std::vector<double>{1, 2, 4, 7}));
}

// Codes 1 .. count, descending in the input.
ArrayHolder<double> distinct_codes(int count) {
  ArrayHolder<double> G(1);
  runtime::resize_1d(G.get(), count);
  // Descending input makes the sort do real work: row 1 holds the largest code and the last row
  // holds code 1.
  for (int k = 0; k < count; ++k) G->data[k] = count - k;
  return G;
}

// The largest group count tested that still gets a row table and a mask. With J = 1 and one row
// per group, the mask is 99 by 99 and its last diagonal cell must be 1.
TEST(GroupCoding, NinetyNineGroupsFillEveryOutput) {
  auto G = distinct_codes(99);
  Coded r(G, 1);
  EXPECT_EQ(r.C, 99);
  EXPECT_EQ(r.code_count, 99);
  EXPECT_EQ(r.row_table_size[0], 99);
  EXPECT_EQ(r.lasts().back(), 99);
  EXPECT_EQ(sizes_of(r.mask), (std::vector<int32_t>{99, 99}));
  EXPECT_EQ(elem(r.mask.get(), 99, 99), 1.0);
  EXPECT_TRUE(r.canaries_intact());
}

TEST(GroupCoding, HundredOrMoreGroupsLeaveRowTableAndMaskEmpty) {
  for (int count : {100, 101, 250}) {
    SCOPED_TRACE(count);
    auto G = distinct_codes(count);
    Coded r(G, 2);
    EXPECT_EQ(r.C, count);  // the caller refuses the run on this count
    // The code and size lists stop at 100 entries while C keeps the true count, so 250 groups give
    // C = 250 but a list of 100.
    EXPECT_EQ(r.code_count, 100);
    EXPECT_EQ(r.size_count, 100);
    EXPECT_EQ(r.codes[0], 1);
    // The entries kept are the smallest codes in ascending order, although the input starts with
    // the largest.
    EXPECT_EQ(r.codes[99], 100);
    EXPECT_EQ(r.row_table_size[0], 0);
    EXPECT_EQ(r.row_table_size[1], 0);
    EXPECT_EQ(sizes_of(r.mask), (std::vector<int32_t>{0, 0}));
    // The row order still covers every input row, even when the code list is cut short.
    EXPECT_EQ(elements_of(r.index).size(), size_t(count));
    EXPECT_TRUE(r.canaries_intact());
  }
}

TEST(GroupCoding, EmptyGroupingVariableGivesNoGroup) {
  // A fresh one-dimensional holder that is never resized stands for the empty variable.
  ArrayHolder<double> G(1);
  Coded r(G, 2);
  EXPECT_EQ(r.C, 0);
  EXPECT_EQ(r.code_count, 0);
  EXPECT_EQ(r.row_table_size[0], 0);
  EXPECT_EQ(elements_of(r.index).size(), 0u);
}

}  // namespace
}  // namespace velmora::basic
