// The small services of the cross-validation: the tolerant set difference,
// the first minimum and the replication of fold records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "reg_stages.h"

namespace velmora::regularized {
namespace {

using runtime::ArrayHolder;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest positive normal double. Below it the spacing no longer shrinks with the value, so
// tolerances relative to the value need cases of their own; kTiny / 4 is still exactly
// representable.
constexpr double kTiny = 2.2250738585072014e-308;

// Builds a 1 x n array; an empty list gives 1 x 0, not an array without a shape.
ArrayHolder<double> row(const std::vector<double>& v) {
  ArrayHolder<double> r;
  runtime::resize_2d(r.get(), 1, int64_t(v.size()));
  for (size_t k = 0; k < v.size(); ++k) r->data[k] = v[k];
  return r;
}
// Both ends are included, and the result ascends, as the set difference cases have it throughout.
std::vector<double> range(int from, int to) {
  std::vector<double> v;
  for (int k = from; k <= to; ++k) v.push_back(k);
  return v;
}

TEST(RegFoldServices, SetDifference) {
  const double one_up = std::nextafter(1.0, 2.0);
  struct Case {
    const char* name;
    std::vector<double> a, b, c;
    // Positions in a, counted from 1; a run of equal values gives its first position.
    std::vector<int32_t> ia;
  };
  // Both lists ascend, with NaN last. The tolerance is narrower than one spacing: 1 removes only
  // itself from {1, one_up, 3}, leaving positions 2 and 3. Near zero, kTiny / 4 must not remove 0
  // either.
  const Case cases[] = {
      {"a fold's training rows", range(1, 10), range(4, 6), {1, 2, 3, 7, 8, 9, 10}, {1, 2, 3, 7, 8, 9, 10}},
      {"empty b", range(1, 4), {}, range(1, 4), {1, 2, 3, 4}},
      {"b covers a", range(1, 4), range(0, 5), {}, {}},
      {"a run counts once", {1, 1, 2}, {2}, {1}, {1}},
      {"one spacing apart is not equal", {1, one_up, 3}, {1}, {one_up, 3}, {2, 3}},
      {"below the smallest normal", {0, kTiny / 4, 1}, {kTiny / 4}, {0, 1}, {1, 3}},
      {"one step apart at the smallest normal", {kTiny}, {std::nextafter(kTiny, 0.0)}, {kTiny}, {1}},
      {"infinities and NaN", {-kInf, 2, kInf, kNan}, {kInf}, {-kInf, 2, kNan}, {1, 2, 4}},
      {"NaN reported once b is used up", {1, kNan}, {1}, {kNan}, {2}},
      {"empty a", {}, {1, 2}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = row(c.a), b = row(c.b);
    ArrayHolder<double> out;
    ArrayHolder<int32_t> ia(1);
    // Starts at a value no case expects, so the 0 checked below must have been written by the
    // call.
    int32_t count = 7;
    reg_set_difference(a, b, out, ia, &count);
    EXPECT_EQ(count, 0);
    // The result stays a row even when nothing is left, with shape 1 x 0.
    ASSERT_EQ(out->size[0], 1);
    ASSERT_EQ(out->size[1], int32_t(c.c.size()));
    ASSERT_EQ(runtime::element_count(ia.get()), int64_t(c.ia.size()));
    for (size_t k = 0; k < c.c.size(); ++k) {
      if (std::isnan(c.c[k])) EXPECT_TRUE(std::isnan(out->data[k]));
      else EXPECT_EQ(out->data[k], c.c[k]);
      EXPECT_EQ(ia->data[k], c.ia[k]);
    }
  }
}

TEST(RegFoldServices, FirstMinimum) {
  struct Case {
    std::vector<double> x;
    double value;
    int32_t index;
  };
  // NaN is passed over wherever it stands, and the first of equal minima wins: {NaN, 3, 1, 1}
  // gives 1 at position 3. With nothing but NaN the result is NaN at position 1, so the index can
  // still be used to address an element.
  const Case cases[] = {
      {{kNan, 3, 1, 1}, 1, 3}, {{kNan, kNan}, kNan, 1}, {{5}, 5, 1},     {{kNan}, kNan, 1},
      {{2, 1}, 1, 2},          {{1, 1}, 1, 1},          {{kNan, 4}, 4, 2}, {{4, kNan}, 4, 1},
      {{kNan, kNan, kNan}, kNan, 1}, {{3, kNan, 2, 2, 5}, 2, 3},
  };
  for (const Case& c : cases) {
    ArrayHolder<double> x;
    runtime::resize_2d(x.get(), int64_t(c.x.size()), 1);
    for (size_t k = 0; k < c.x.size(); ++k) x->data[k] = c.x[k];
    double value = 0;
    int32_t index = 0;
    reg_min_with_index(x, &value, &index);
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(value));
    else EXPECT_EQ(value, c.value);
    EXPECT_EQ(index, c.index);
  }
}

TEST(RegFoldServices, ReplicationIntoLongerAndShorterArrays) {
  std::vector<ArrayHolder<double>> t;
  // Each template has its own row count and its own values, 0 and 1 for the first and 50 to 61 for
  // the last, so swapped fields would show.
  for (int f = 0; f < 6; ++f) {
    t.emplace_back();
    runtime::resize_2d(t.back().get(), f + 1, 2);
    for (int k = 0; k < 2 * (f + 1); ++k) t.back()->data[k] = 10 * f + k;
  }
  // Allocated with new because the final call takes the address of this pointer, frees the array
  // and sets the pointer to null.
  auto* folds = new CvFoldRecords;
  // The same array is used throughout: it grows, shrinks, becomes empty and is filled again.
  for (int32_t K : {3, 5, 2, 0, 4}) {
    SCOPED_TRACE(K);
    ArrayHolder<double> source(1);
    // Only the length of source matters here; its elements are never set.
    runtime::resize_1d(source.get(), K);
    if (!folds->empty()) runtime::resize_2d(folds->front().fields[0].get(), 9, 9);  // overwritten
    reg_replicate_fold_record(t[0], t[1], t[2], t[3], t[4], t[5], source, folds);
    ASSERT_EQ(int32_t(folds->size()), K);
    for (auto& record : *folds)
      for (int f = 0; f < 6; ++f) {
        const DynArrayF64* got = record.fields[f].get();
        ASSERT_EQ(got->num_dimensions, 2);
        EXPECT_EQ(got->size[0], f + 1);
        EXPECT_EQ(got->size[1], 2);
        for (int k = 0; k < 2 * (f + 1); ++k) EXPECT_EQ(got->data[k], 10 * f + k);
        // Each record needs its own buffer, since it is freed separately from the templates.
        EXPECT_NE(got->data, t[size_t(f)]->data);
      }
  }
  // The last round left four records, so front() exists. Freeing one record first also shows that
  // freeing the whole array copes with fields that are already null.
  reg_free_fold_record(&folds->front());
  EXPECT_EQ(folds->front().fields[0].get(), nullptr);
  reg_free_fold_records(&folds);
  EXPECT_EQ(folds, nullptr);
  reg_free_fold_records(&folds);  // a null array is left alone
}

}  // namespace
}  // namespace velmora::regularized
