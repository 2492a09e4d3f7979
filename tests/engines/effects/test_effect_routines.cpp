// The shared summary routines, the request reading and the trace print,
// called through the static libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effect_print.h"
#include "effect_request.h"
#include "effect_routines.h"

namespace velmora::effects {
namespace {

using runtime::ArrayHolder;
using runtime::DynArrayF64;

// Checks the building blocks of the two engines one by one: row deviation, row sorting, percentile
// columns, reshapes, printing and the parsing of request text. Inputs are small enough for the
// expected values to be worked out by hand. This helper shapes an array and copies the values in
// storage order, which is column by column, so {1, 3, 2, 4.5} as 2 x 2 has the rows (1, 2) and (3,
// 4.5). The list must not hold more than m * n values.
void fill(DynArrayF64* a, int64_t m, int64_t n, const std::vector<double>& v) {
  runtime::resize_2d(a, m, n);
  for (size_t k = 0; k < v.size(); ++k) a->data[k] = v[k];
}

TEST(EffectRoutines, RowDeviationIsThePopulationDeviationOfEachRow) {
  struct Case {
    std::vector<double> row;
    double expected; // NaN: NaN expected
  };
  // The row 1, 2, 3, 4 has mean 2.5 and squared deviations summing to 5; dividing by 4, not by 3,
  // gives 1.25. For 1e200 and 1e-200 the plain squares would overflow or vanish, so those rows
  // pass only if the routine avoids squaring the raw deviations.
  const Case cases[] = {
      {{1, 2, 3, 4}, std::sqrt(1.25)}, {{5, 5}, 0.0},         {{2}, 0.0},
      {{INFINITY}, NAN},               {{NAN}, NAN},          {{}, NAN},
      {{1, NAN, 3}, NAN},              {{1e200, -1e200}, 1e200}, {{1e-200, 3e-200}, 1e-200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.row));
    ArrayHolder<double> M(2), out(2);
    fill(M.get(), 1, int64_t(c.row.size()), c.row);
    effect_row_std(M.get(), out.get());
    ASSERT_EQ(runtime::rows(out.get()), 1);
    // NaN compares unequal to everything, itself included, so it needs its own check.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(out->data[0]));
    else EXPECT_DOUBLE_EQ(out->data[0], c.expected);
  }
}

TEST(EffectRoutines, RowDeviationAndSortWorkRowByRow) {
  ArrayHolder<double> M(2), out(2);
  // rows (3, NaN, 1, NaN, 2) and (5, 4, 3, 2, 1), column-major
  fill(M.get(), 2, 5, {3, 5, NAN, 4, 1, 3, NAN, 2, 2, 1});
  effect_row_std(M.get(), out.get());
  EXPECT_TRUE(std::isnan(out->data[0]));
  // The second row has mean 3 and squared deviations summing to 10, hence 10 / 5 = 2. The NaN in
  // the first row must not spread to it.
  EXPECT_DOUBLE_EQ(out->data[1], std::sqrt(2.0));
  effect_sort_rows(M.get());
  const double* d = M->data;
  // With two rows stored column by column, the first row sits at the even offsets and the second
  // at the odd ones. The sort works in place and puts NaN after the numbers.
  EXPECT_EQ((std::vector<double>{d[0], d[2], d[4]}), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(std::isnan(d[6]) && std::isnan(d[8]));
  EXPECT_EQ((std::vector<double>{d[1], d[3], d[5], d[7], d[9]}),
            (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST(EffectRoutines, PercentileColumns) {
  struct Case {
    double R, lower, upper;
  };
  // The expected columns are 0.025 * R and 0.975 * R rounded with halves going up, and at least 1.
  // R = 100 gives 2.5 and 97.5, so 3 and 98; R = 10 gives 0.25, which rounds to 0 and is raised to
  // 1.
  for (const Case& c : {Case{1, 1, 1}, Case{10, 1, 10}, Case{20, 1, 20}, Case{100, 3, 98},
                        Case{500, 13, 488}, Case{1000, 25, 975}}) {
    double lower = 0, upper = 0;
    effect_percentile_columns(c.R, &lower, &upper);
    EXPECT_EQ(lower, c.lower) << "R = " << c.R;
    EXPECT_EQ(upper, c.upper) << "R = " << c.R;
  }
}

TEST(EffectRoutines, MaxPairLetsANumberWinOverNaN) {
  const double nan = NAN;
  // Each triple is the pair handed to the routine followed by the expected maximum. NaN is tried
  // in both positions because a bare comparison treats the two differently.
  const double pairs[][3] = {{nan, 2, 2}, {3, nan, 3}, {1, 0, 1}, {0, 1, 1}};
  for (const auto& p : pairs) EXPECT_EQ(md_max_pair(p), p[2]);
  const double both[2] = {nan, nan};
  EXPECT_TRUE(std::isnan(md_max_pair(both)));
}

TEST(EffectRoutines, StackAndSliceReshapes) {
  ArrayHolder<double> v(2), stacked(2), slice(3), column(2);
  fill(v.get(), 2, 1, {7, 8});
  // Three copies are laid end to end in a single column of six rows, not side by side.
  md_stack_column(v.get(), 3.0, stacked.get());
  EXPECT_EQ(std::vector<double>(stacked->data, stacked->data + 6),
            (std::vector<double>{7, 8, 7, 8, 7, 8}));
  EXPECT_EQ(runtime::cols(stacked.get()), 1);
  runtime::resize_3d(slice.get(), 1, 1, 3);
  for (int k = 0; k < 3; ++k) slice->data[k] = k + 0.5;
  effect_slice_to_column(slice.get(), column.get());
  EXPECT_EQ(runtime::rows(column.get()), 3);
  EXPECT_EQ(column->data[2], 2.5);
}

TEST(EffectPrint, LabelledMatrixLayouts) {
  ArrayHolder<double> M(2), v(1), cube(3);
  fill(M.get(), 2, 2, {1, 3, 2, 4.5});
  runtime::resize_1d(v.get(), 2);
  v->data[0] = 0.25;
  v->data[1] = -1;
  runtime::resize_3d(cube.get(), 1, 2, 2);
  ::testing::internal::CaptureStdout();
  print_labelled_matrix("y", M.get());
  print_labelled_matrix("v", v.get());
  print_labelled_matrix("c", cube.get());
  // The label passed here does not show up in the expected text, which has the fixed heading
  // "Table id".
  md_print_result_table("anything", M.get());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "y -> 2 2 \n1.000\t2.000\t\n3.000\t4.500\t\n\n"
            "v -> 2 \n0.250\n-1.000\n\n"
            "c -> 1 2 2 \n"
            "Table id -> 2 2 \n1.000\t2.000\t\n3.000\t4.500\t\n\n");
}

TEST(EffectRequest, WholeNumbersStopAtTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Text without digits reads as 0 and still succeeds; a value outside the 32-bit range is what
  // makes the read fail.
  const Case cases[] = {
      {"12", true, 12},          {" \t+7", true, 7},           {"-3", true, -3},
      {"abc", true, 0},          {"12x4", true, 12},           {"-", true, 0},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},  {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // The odd start value shows whether a successful read really stored its result, since 0 is a
    // valid answer.
    int32_t value = -99;
    EXPECT_EQ(read_whole_number(c.text, &value), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(value, c.value) << c.text;
  }
}

std::vector<std::vector<double>> parsed(const runtime::DynArrayCellF64* paths) {
  std::vector<std::vector<double>> out;
  for (int64_t s = 0; s < runtime::element_count(paths); ++s) {
    const DynArrayF64* p = paths->data[s];
    out.emplace_back(p->data, p->data + runtime::element_count(p));
    // The row count goes in front of each path's elements, so the comparison covers the shape as
    // well as the contents.
    out.back().insert(out.back().begin(), double(runtime::rows(p)));
  }
  return out;
}

TEST(EffectRequest, BothFormsParseTheWindowsTexts) {
  ArrayHolder<DynArrayF64*> paths(1);
  const char* reason = nullptr;
  std::string id = "3\n0 2 1 1 1 2 2\n1 1 1 2 ";
  ASSERT_TRUE(parse_id_request(id.data(), 2, paths.get(), &reason));
  EXPECT_EQ(parsed(paths.get()), (std::vector<std::vector<double>>{{2, 0, 2, 1, 1, 1, 2},
                                                                   {2, 1, 1, 1, 2}}));
  std::string md = "5\n2\n2 1 1 4 1 1 2 0 0 0 3\n1\n1 3 0 ";
  // The same holder is parsed into again, so the second request must replace the first one's
  // paths. Its two paths have different widths, 5 fields by 2 nodes and then 3 fields by 1 node.
  ASSERT_TRUE(parse_md_request(md.data(), 2, paths.get(), &reason));
  EXPECT_EQ(parsed(paths.get()), (std::vector<std::vector<double>>{
                                      {5, 2, 1, 1, 4, 1, 1, 2, 0, 0, 0}, {3, 1, 3, 0}}));
}

} // namespace
} // namespace velmora::effects
