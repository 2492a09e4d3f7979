// The stored forms of the output buffers.
#include "DataMaker.h"
#include "EngineBuffers.h"
#include "OutputStore.h"
#include "RunInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

RunCounts smallCounts() {
  RunCounts k;
  k.N = k.Nrow = 2;
  k.J0 = k.J = 3;
  k.P = k.P1 = 2;
  k.C = 1;
  k.nbt = 3;
  k.PD = 1;
  k.CANC = 3;
  return k;
}

TEST(OutputStore, RoundsTablesAndKeepsSingleValuesScoresAndFitRows) {
  OutputBuffers o(outputLayout(AnalysisType::Basic, smallCounts(), false));
  const double x = 0.123456789, nan = std::numeric_limits<double>::quiet_NaN();
  o.at(0, 4)[0] = x;   // parameter count: a single value
  o.at(0, 5)[0] = x;   // R2M, a table
  o.at(0, 5)[1] = nan;
  o.at(0, 16)[0] = x;  // a score matrix
  o.at(0, 23)[0] = x;  // a VIF array
  o.at(1, 0)[0] = x;   // the FIT row
  o.at(1, 8)[0] = x;   // the weight table
  const StoredOutputs s = convertOutputs(AnalysisType::Basic, o, false);
  EXPECT_EQ(s.lists[0][4][0].toDouble(), x);
  EXPECT_EQ(s.lists[0][5][0][0].toDouble(), 0.1234568);
  EXPECT_TRUE(std::isnan(s.lists[0][5][0][1].toDouble()));
  EXPECT_EQ(s.lists[0][16][0][0].toDouble(), x);
  EXPECT_EQ(s.lists[0][23][0][0][0].toDouble(), 0.1234568);
  EXPECT_EQ(s.lists[1][0][0].toDouble(), x);
  EXPECT_EQ(s.lists[1][8][0][0].toDouble(), 0.1234568);
}

// The flag buffer is as long as the engine's shape says: the observed
// sample's flag alone, or followed by one per bootstrap sample; the store
// keeps every flag as a whole number.
TEST(OutputStore, KeepsEveryConvergenceFlagOfTheEngine) {
  OutputLayout layout = outputLayout(AnalysisType::Basic, smallCounts(), false);
  const std::int64_t ownLength = layout.shapes[0][0].count();
  EXPECT_TRUE(ownLength == 1 || ownLength == 1 + smallCounts().nbt);
  layout.shapes[0][0] = velmora::api::shape1(4);
  OutputBuffers o(layout);
  ASSERT_EQ(o.converged.size(), 4u);
  o.converged = {1, 1, 0, 1};
  const StoredOutputs s = convertOutputs(AnalysisType::Basic, o, false);
  EXPECT_EQ(s.lists[0][0], Value::list({1, 1, 0, 1}));
  EXPECT_EQ(s.sizes[0][0], Value::list({4}));
}

TEST(OutputStore, MatricesBecomeRowsFromTheColumnMajorBuffer) {
  RunCounts k = smallCounts();
  k.J = 1;  // EtcOutputs 6 is then [1, 3]
  k.C = 2;  // IniOutputs 5 is [2, 3]; VIF arrays [3, 2, 2]
  OutputBuffers o(outputLayout(AnalysisType::Basic, k, false));
  for (int i = 0; i < 6; ++i) o.at(0, 5)[i] = i + 1;
  for (int i = 0; i < 12; ++i) o.at(0, 23)[i] = i;
  const StoredOutputs s = convertOutputs(AnalysisType::Basic, o, false);
  EXPECT_EQ(s.lists[0][5].toRows(), (Rows{{1, 3, 5}, {2, 4, 6}}));
  EXPECT_EQ(s.lists[0][23][1].toRows(), (Rows{{6, 9}, {7, 10}, {8, 11}}));  // slice 1
  // A 2-D series matrix keeps the buffer order, read row by row.
  const Value& etc6 = s.lists[2][6];
  ASSERT_EQ(etc6.kind(), Value::Kind::Float32Array);
  EXPECT_EQ(etc6.asF32().shape, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(s.sizes[2][6].toNumbers(), (std::vector<double>{2, 3}));
}

TEST(OutputStore, StoredSamplesOnlyWithModelComparison) {
  RunCounts k = smallCounts();
  OutputBuffers o(outputLayout(AnalysisType::Basic, k, true));
  for (double& v : o.lists[2][9]) v = 0.5;
  const StoredOutputs off = convertOutputs(AnalysisType::Basic, o, false);
  const StoredOutputs on = convertOutputs(AnalysisType::Basic, o, true);
  for (int e = 9; e <= 15; ++e) EXPECT_TRUE(off.lists[2][e].isEmpty()) << e;
  EXPECT_EQ(off.sizes[2][9].toNumbers(), (std::vector<double>{2, 3, 3}));  // the allocated shape
  ASSERT_EQ(on.lists[2][9].kind(), Value::Kind::Float64Array);
  EXPECT_EQ(on.lists[2][9].asF64().data.size(), 18u);
  EXPECT_EQ(on.lists[2][9].asF64().data[0], 0.5);
  // Handing the buffers over stores the same arrays as copying them.
  const StoredOutputs moved = convertOutputs(AnalysisType::Basic, std::move(o), true);
  EXPECT_TRUE(moved.lists[2] == on.lists[2]);
  EXPECT_TRUE(moved.sizes[2] == on.sizes[2]);

  // Without store mode the sample buffers are one element each.
  const OutputLayout small = outputLayout(AnalysisType::Basic, k, false);
  for (int e : storedSamplePositions(AnalysisType::Basic)) EXPECT_EQ(small.shapes[2][e].count(), 1) << e;
}

// The stored-sample buffers of a large run are made apart from the others
// (their pages first written on several threads): they arrive as every
// buffer does, zero-filled at the size of their shape, also on memory that
// a previous run's buffers filled.
TEST(OutputStore, LargeSampleBuffersArriveZeroFilledAtTheirShape) {
  RunCounts k = smallCounts();
  k.N = k.Nrow = 3000;
  k.nbt = 400;  // 3,000 x 3 x 400 doubles: 27 MiB in each of five cubes
  const OutputLayout layout = outputLayout(AnalysisType::Basic, k, true);
  for (int run = 0; run < 2; ++run) {
    OutputBuffers o(layout);
    for (int list = 0; list < 3; ++list)
      for (std::size_t e = 0; e < layout.shapes[std::size_t(list)].size(); ++e) {
        const std::vector<double>& b = o.values(list, int(e));
        ASSERT_EQ(std::int64_t(b.size()), std::max<std::int64_t>(1, layout.shapes[std::size_t(list)][e].count()))
            << list << " " << e;
        EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](double x) { return x == 0.0; })) << list << " " << e;
      }
    for (int e : storedSamplePositions(AnalysisType::Basic)) {
      std::vector<double>& b = o.lists[2][std::size_t(e)];
      std::fill(b.begin(), b.end(), 1.0);
    }
  }
}

TEST(OutputStore, MultilevelBetweenGroupTablesKeepTheDeliveredDeviations) {
  RunCounts k = smallCounts();
  k.C = 2;
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  OutputBuffers o(outputLayout(AnalysisType::Multilevel, k, false));
  // The engine delivers standard deviations: estimate, SE and bounds of the deviation.
  const std::int64_t rows = o.layout.shapes[1][14].size[0];  // [PD, 7]
  const double delivered[7] = {0.123456789, 1.123456789, 2.5, 0.2, 0.123456789, NaN, 0.30000004};
  for (int c = 0; c < 7; ++c) o.at(1, 14)[c * rows] = delivered[c];
  o.at(1, 15)[3 * o.layout.shapes[1][15].size[0]] = 0.04;
  const StoredOutputs s = convertOutputs(AnalysisType::Multilevel, o, false);
  const std::vector<double> row = s.lists[1][14][0].toNumbers();
  ASSERT_EQ(row.size(), 7u);
  // The label columns as delivered, the values rounded to 7 decimals and never square-rooted.
  const double expected[7] = {0.123456789, 1.123456789, 2.5, 0.2, 0.1234568, NaN, 0.3};
  for (int c = 0; c < 7; ++c)
    if (std::isnan(expected[c])) EXPECT_TRUE(std::isnan(row[std::size_t(c)])) << c;
    else EXPECT_EQ(row[std::size_t(c)], expected[c]) << c;
  EXPECT_EQ(s.lists[1][15][0][3].toDouble(), 0.04);
  EXPECT_EQ(s.lists[1].size(), 16u);
}

}  // namespace
