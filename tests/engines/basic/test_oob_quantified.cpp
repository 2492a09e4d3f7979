// The out-of-bag rows of a nominal or ordinal indicator, mapped through a
// sample's quantification: one group of six drawn rows (one row drawn
// twice) and four out-of-bag rows, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/drawn_sample.h>

#include "mg_oob_quantified.h"
#include "mg_sample_scratch.h"

namespace velmora::basic {
namespace {

using runtime::ArrayHolder;

struct Sample {
  std::vector<double> drawn_codes, drawn_values;  // the drawn rows' codes and quantified values
  std::vector<double> data_codes;                 // the group's data rows
  std::vector<int32_t> out_of_bag;                // 1-based data rows never drawn
};

// The out-of-bag column as the routine maps it (vartype 1 or 2).
std::vector<double> mapped(const Sample& c, double vartype) {
  const int64_t N = int64_t(c.drawn_codes.size()), n = int64_t(c.out_of_bag.size());
  ArrayHolder<double> Z, Xb, ranges, type, data, oob;
  runtime::resize_2d(Z.get(), N, 1);
  runtime::resize_2d(Xb.get(), N, 1);
  runtime::resize_2d(data.get(), N, 1);
  for (int64_t r = 0; r < N; ++r) {
    Z->data[r] = c.drawn_values[size_t(r)];
    Xb->data[r] = c.drawn_codes[size_t(r)];
    data->data[r] = c.data_codes[size_t(r)];
  }
  runtime::resize_2d(ranges.get(), 1, 2);
  ranges->data[0] = 1;
  ranges->data[1] = double(N);
  runtime::resize_2d(type.get(), 1, 1);
  type->data[0] = vartype;
  runtime::resize_2d(oob.get(), n, 1);
  MgDrawScratch draw;
  runtime::resize_1d(draw.all_oob.get(), n);
  for (int64_t i = 0; i < n; ++i) draw.all_oob->data[i] = c.out_of_bag[size_t(i)];
  runtime::DrawnSample s;
  s.oob_group_counts = {double(n)};
  MgOobQuantifyWork work;
  EXPECT_TRUE(mg_quantify_out_of_bag(Z.get(), Xb.get(), ranges.get(), type.get(), 1, 1, s, draw, data.get(),
                                     oob.get(), work));
  return std::vector<double>(oob->data, oob->data + n);
}

// Values standardised as an out-of-bag column: population z-scores over sqrt(n).
std::vector<double> standardised(const std::vector<double>& v) {
  const double n = double(v.size());
  double sum = 0, ss = 0;
  for (double x : v) sum += x;
  for (double x : v) ss += (x - sum / n) * (x - sum / n);
  std::vector<double> z;
  for (double x : v) z.push_back((x - sum / n) / std::sqrt(ss / n) / std::sqrt(n));
  return z;
}

// Drawn: category 1 three times (0.1 and a row drawn twice at 0.3), 2 once
// at 0.5, 4 twice (0.9, 1.1); 3 and 5 undrawn. Out of bag: codes 3, 5, 1, 2.
Sample ordinal_sample(bool reversed) {
  Sample c{{1, 1, 1, 2, 4, 4}, {0.1, 0.3, 0.3, 0.5, 0.9, 1.1}, {3, 5, 1, 2, 1, 1}, {1, 2, 3, 4}};
  if (reversed) {
    for (double& k : c.drawn_codes) k = 6 - k;
    for (double& k : c.data_codes) k = 6 - k;
  }
  return c;
}

TEST(QuantifiedOutOfBagRows, AnOrdinalCategoryTakesItsDrawsMeanAndAnUndrawnOneItsNeighboursMean) {
  // 3 lies between 2 (0.5) and 4 (mean 1.0); 5 above every drawn one takes
  // 4's; 1 its draws' mean, the twice-drawn row counted twice.
  const std::vector<double> expected = standardised({(0.5 + 1.0) / 2, 1.0, (0.1 + 0.3 + 0.3) / 3, 0.5});
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "codes reversed" : "codes as given");
    const std::vector<double> got = mapped(ordinal_sample(reversed), 2);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-15) << i;
  }
  EXPECT_EQ(mapped(ordinal_sample(true), 2), mapped(ordinal_sample(false), 2));
}

TEST(QuantifiedOutOfBagRows, ANominalCategoryKeepsItsValueAndAnUndrawnOneTakesTheDrawnMean) {
  // One value a category, as a nominal quantification gives; 3 undrawn.
  Sample c{{1, 1, 2, 4, 4, 4}, {-1.5, -1.5, 0.25, 0.75, 0.75, 0.75}, {3, 4, 1, 2, 1, 1}, {1, 2, 3, 4}};
  const double drawn_mean = (-1.5 * 2 + 0.25 + 0.75 * 3) / 6;
  const std::vector<double> expected = standardised({drawn_mean, 0.75, -1.5, 0.25});
  const std::vector<double> got = mapped(c, 1);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-15) << i;
}

}  // namespace
}  // namespace velmora::basic
