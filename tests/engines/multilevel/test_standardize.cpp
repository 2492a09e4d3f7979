// The draw's standardisation of gathered rows, and that of the observed
// sample read where it lies, give the bits of centring and scaling a copy
// with the observed sample's steps, whatever the column count (four at a
// time and the rest) and the row count (within one block of the blocked
// sums or across several).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ml_standardize.h"

namespace velmora::multilevel {
namespace {

using runtime::ArrayHolder;

bool same_bits(const DynArrayF64* a, const DynArrayF64* b) {
  return runtime::rows(a) == runtime::rows(b) && runtime::cols(a) == runtime::cols(b) &&
         std::memcmp(a->data, b->data, size_t(runtime::element_count(a)) * sizeof(double)) == 0;
}

TEST(GatherStandardized, BitsOfGatheringThenStandardising) {
  struct Case {
    const char* name;
    int rows, cols, picked;
    bool constant_column;
  };
  const Case cases[] = {{"four columns, one block", 300, 4, 300, false},
                        {"seven columns across blocks", 2500, 7, 2500, false},
                        {"fewer rows picked than held", 3000, 9, 1100, false},
                        {"one column", 50, 1, 40, false},
                        {"a constant column", 200, 6, 200, true},
                        {"one row", 10, 5, 1, false}};
  std::mt19937 gen(7);
  std::normal_distribution<double> normal(3.0, 2.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ArrayHolder<double> data, gathered, centred, want, sums, squares, raw, got, in_place;
    runtime::resize_2d(data.get(), k.rows, k.cols);
    for (int64_t e = 0; e < int64_t(k.rows) * k.cols; ++e) data->data[e] = normal(gen);
    if (k.constant_column)
      for (int i = 0; i < k.rows; ++i) data->data[2 * k.rows + i] = 1.5;
    std::vector<int32_t> picked(size_t(k.picked));
    std::uniform_int_distribution<int32_t> row(0, k.rows - 1);
    for (int32_t& r : picked) r = row(gen);
    runtime::resize_2d(gathered.get(), k.picked, k.cols);
    for (int j = 0; j < k.cols; ++j)
      for (int i = 0; i < k.picked; ++i)
        gathered->data[int64_t(j) * k.picked + i] = data->data[int64_t(j) * k.rows + picked[size_t(i)]];
    ml_standardize_into(gathered, centred, want, sums, squares);
    ml_gather_standardized(data, picked.data(), k.picked, raw, got);
    EXPECT_TRUE(same_bits(raw, gathered));
    EXPECT_TRUE(same_bits(got, want));
    ml_standardized(gathered, in_place);
    EXPECT_TRUE(same_bits(in_place, want));
  }
}

}  // namespace
}  // namespace velmora::multilevel
