// Descriptive statistics: the values of each code, missing-code handling, the
// split by a grouping column, and the CSV export.
#include "DescriptiveStats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

DescriptiveRequest oneColumn(std::vector<double> x, std::vector<int> codes, std::optional<double> missing) {
  DescriptiveRequest r;
  r.data = DataMatrix::zeros(std::int64_t(x.size()), 1);
  for (std::size_t i = 0; i < x.size(); ++i) r.data.set(std::int64_t(i), 0, x[i]);
  r.names = QStringList{"x"};
  r.variables = {0};
  r.codes = std::move(codes);
  r.missing = missing;
  return r;
}

std::vector<int> allCodes() {
  std::vector<int> c;
  for (int i = 0; i < kDescriptiveCodes; ++i) c.push_back(i);
  return c;
}

QStringList cellsOf(const DescriptiveTable& t) {
  QStringList out;
  for (const auto& row : t.rows) out << row.cells.value(0);
  return out;
}

TEST(DescriptiveStats, ValuesOfOneToFour) {
  const DescriptiveTable t = buildDescriptiveTable(oneColumn({1, 2, 3, 4}, allCodes(), std::nullopt));
  ASSERT_EQ(t.rows.size(), size_t(kDescriptiveCodes));
  EXPECT_EQ(cellsOf(t), (QStringList{"2.5", "2.5", "1.118", "4", "0", "1.0", "4.0", "0.0", "-1.36", "4"}));
  EXPECT_EQ(t.rows[3].label, "# of non-missing cases");
}

TEST(DescriptiveStats, ConstantColumnHasNanShape) {
  const auto t = buildDescriptiveTable(oneColumn({5, 5, 5}, {kSd, kSkewness, kKurtosis}, std::nullopt));
  EXPECT_EQ(cellsOf(t), (QStringList{"0.0", "nan", "nan"}));
}

// A column with three missing codes. The expected values are numpy's over the
// eleven other cells (computed once): mean, median, std (ddof 0), min, max,
// mean(z**3) and mean(z**4) - 3 with z = (x - mean) / std.
TEST(DescriptiveStats, EveryStatisticLeavesTheMissingCellsOut) {
  const std::vector<double> x = {7, 8, -9999, 6.5, 9, 7, -9999, 10, 5.5, 8, 7.5, -9999, 4, 9.5};
  const std::optional<double> code = missingValueOf("-9999");
  const struct {
    int code;
    double numpy;
    const char* shown;
  } cases[] = {{kMean, 7.454545454545454, "7.455"},     {kMedian, 7.5, "7.5"},
               {kSd, 1.6713433009863852, "1.671"},      {kNonMissing, 11, "11"},
               {kMissing, 3, "3"},                    {kMin, 4, "4.0"},
               {kMax, 10, "10.0"},                      {kSkewness, -0.40275637155544575, "-0.403"},
               {kKurtosis, -0.398491386856203, "-0.398"}, {kTotal, 14, "14"}};
  std::vector<int> codes;
  QStringList shown;
  for (const auto& c : cases) {
    EXPECT_NEAR(descriptiveValue(c.code, x, code), c.numpy, 1e-12) << descriptiveLabel(c.code).toStdString();
    codes.push_back(c.code);
    shown << c.shown;
  }
  const DescriptiveTable t = buildDescriptiveTable(oneColumn(x, codes, code));
  EXPECT_EQ(cellsOf(t), shown);
  EXPECT_EQ(descriptiveCsv(t).split('\n').value(1), "Mean,7.455,");

  // Without a missing value (an empty or non-numeric field) the code is data.
  for (const char* field : {"", "abc"}) {
    const auto none = missingValueOf(field);
    EXPECT_EQ(cellsOf(buildDescriptiveTable(oneColumn(x, {kNonMissing, kMissing, kMin}, none))),
              (QStringList{"14", "0", "-9999.0"}))
        << field;
  }
  // A column of missing cells only: counts, and nan for everything taken over the data.
  const DescriptiveTable empty =
      buildDescriptiveTable(oneColumn({-9999, -9999}, {kMean, kMedian, kSd, kNonMissing, kMin, kKurtosis}, code));
  EXPECT_EQ(cellsOf(empty), (QStringList{"nan", "nan", "nan", "0", "nan", "nan"}));
}

TEST(DescriptiveStats, MedianOfOddAndEvenCounts) {
  EXPECT_EQ(descriptiveValue(kMedian, {3, 1, 2}, std::nullopt), 2.0);
  EXPECT_EQ(descriptiveValue(kMedian, {4, 1, 3, 2}, std::nullopt), 2.5);
}

TEST(DescriptiveStats, SplitGroupsInOrderOfFirstAppearance) {
  DescriptiveRequest r;
  r.data = {{2, 10}, {1, 20}, {2, 30}};
  r.names = QStringList{"g", "y"};
  r.variables = {1};
  r.split = 0;
  r.codes = {kMean, kTotal};
  const DescriptiveTable t = buildDescriptiveTable(r);
  ASSERT_EQ(t.rows.size(), 6u);
  EXPECT_EQ(t.rows[0].label, "[Group1(ID : 2.0)]");
  EXPECT_TRUE(t.rows[0].groupLabel);
  EXPECT_TRUE(t.rows[0].cells.isEmpty());
  EXPECT_EQ(t.rows[1].cells, QStringList{"20.0"});
  EXPECT_EQ(t.rows[2].cells, QStringList{"2"});  // a count is a whole number
  EXPECT_EQ(t.rows[3].label, "[Group2(ID : 1.0)]");
  EXPECT_EQ(t.rows[4].cells, QStringList{"20.0"});
  EXPECT_EQ(t.rows[5].cells, QStringList{"1"});

  EXPECT_EQ(descriptiveCsv(t),
            ",y\n[Group1(ID : 2.0)],\nMean,20.0,\n# of total cases,2,\n"
            "[Group2(ID : 1.0)],\nMean,20.0,\n# of total cases,1,\n");
}

TEST(DescriptiveStats, RowsOfTheMissingGroupCodeFormNoGroup) {
  DescriptiveRequest r;
  r.data = {{-9999, 10}, {1, 20}, {2, 30}, {-9999, 40}, {1, 50}};
  r.names = QStringList{"g", "y"};
  r.variables = {1};
  r.split = 0;
  r.codes = {kMean, kTotal};
  r.missing = -9999;
  const DescriptiveTable t = buildDescriptiveTable(r);
  ASSERT_EQ(t.rows.size(), 6u);
  EXPECT_EQ(t.rows[0].label, "[Group1(ID : 1.0)]");
  EXPECT_EQ(t.rows[1].cells, QStringList{"35.0"});
  EXPECT_EQ(t.rows[3].label, "[Group2(ID : 2.0)]");
  EXPECT_EQ(t.rows[5].cells, QStringList{"1"});
  // A column read as missing in every row leaves no group and no row of nans.
  for (std::int64_t i = 0; i < r.data.rows(); ++i) r.data.set(i, 0, -9999);
  EXPECT_TRUE(buildDescriptiveTable(r).rows.empty());
}

TEST(DescriptiveStats, ExportQuotesNamesAndHasEmptyFirstLineWithoutVariables) {
  DescriptiveRequest r = oneColumn({1, 2}, {kMean}, std::nullopt);
  r.names = QStringList{"a,\"b\""};
  EXPECT_EQ(descriptiveCsv(buildDescriptiveTable(r)), ",\"a,\"\"b\"\"\"\nMean,1.5,\n");
  r.variables.clear();
  EXPECT_EQ(descriptiveCsv(buildDescriptiveTable(r)), "\nMean,\n");
}

}  // namespace
