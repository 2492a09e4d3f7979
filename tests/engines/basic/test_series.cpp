// What a bootstrap sample leaves in the series: fit values at position b,
// parameter estimates in row b in the order of the label tables, and the
// per-group HTMT ratios.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <velmora/runtime.h>

#include "mg_series.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

void set_matrix(DynArrayF64* a, int32_t m, int32_t n, std::vector<double> v) {
  resize_2d(a, m, n);
  for (size_t k = 0; k < v.size(); ++k) a->data[k] = v[k];
}

std::vector<double> row_of(const DynArrayF64* a, int32_t r) {
  std::vector<double> v;
  for (int32_t c = 1; c <= cols(a); ++c) v.push_back(elem(a, r, c));
  return v;
}

// Two groups, J = 2, P = 2: indicator k forms component k; loadings free on
// component 1 and fixed at 0.5 on component 2; one path 1 -> 2.
class SeriesOfTwoGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    run.J = 2;
    run.P = 2;
    run.C = 2;
    run.NC = 1;
    set_matrix(run.block_W_pattern, 4, 4, {99, 0, 0, 0, 0, 99, 0, 0, 0, 0, 99, 0, 0, 0, 0, 99});
    set_matrix(run.loading_pattern_t, 2, 4, {99, 0, 0, 0.5, 99, 0, 0, 0.5});
    set_matrix(run.path_pattern_t, 2, 4, {0, 99, 0, 0, 0, 99, 0, 0});
    set_matrix(run.pair_mask, 4, 4, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    find_nonzero_matrix(run.block_W_pattern, run.pos_W);
    find_nonzero_matrix(run.loading_pattern_t, run.pos_C);
    find_nonzero_matrix(run.path_pattern_t, run.pos_B);
    find_nonzero_matrix(run.pair_mask, run.pos_CORF);
    for (DynArrayF64* s : {run.FIT_series.get(), run.FITm_series.get(), run.FITs_series.get(),
                           run.AFIT_series.get(), run.GFI_series.get(), run.SRMR_series.get()}) {
      resize_1d(s, 3);
      for (int k = 0; k < 3; ++k) s->data[k] = 0;
    }
    for (DynArrayF64* m : {run.W_replicates.get(), run.C_replicates.get(), run.B_replicates.get(),
                           run.CORF_replicates.get()}) {
      resize_2d(m, 3, 4);
      for (int k = 0; k < 12; ++k) m->data[k] = 0;
    }
    resize_2d(run.CORF_replicates.get(), 3, 2);
    resize_2d(run.B_replicates.get(), 3, 2);
    set_matrix(run.Wb, 4, 4, {0.11, 0, 0, 0, 0, 0.22, 0, 0, 0, 0, 0.33, 0, 0, 0, 0, 0.44});
    // [loadings | paths] of group 1 in rows 1-2, group 2 in rows 3-4.
    set_matrix(run.Ab, 4, 4,
               {0.7, 0, 0.8, 0, 0, 0.5, 0, 0.5, 0, 0, 0, 0, 0.3, 0, 0.4, 0});
    set_matrix(run.FtF, 4, 4, {1, 0.6, 0, 0, 0.6, 1, 0, 0, 0, 0, 1, 0.65, 0, 0, 0.65, 1});
  }
  vb::MgRunState run;
};

TEST_F(SeriesOfTwoGroups, RowBHoldsEachGroupsParametersInTurn) {
  run.b = 2;
  run.FIT = 0.5;
  run.SRMR = 0.07;
  vb::mg_store_sample_series(run);
  EXPECT_EQ((std::vector<double>(run.FIT_series->data, run.FIT_series->data + 3)),
            (std::vector<double>{0, 0.5, 0}));
  EXPECT_EQ(elem(run.SRMR_series.get(), 2), 0.07);
  EXPECT_EQ(row_of(run.W_replicates, 2), (std::vector<double>{0.11, 0.22, 0.33, 0.44}));
  // The fixed loading is a parameter too and repeats its value.
  EXPECT_EQ(row_of(run.C_replicates, 2), (std::vector<double>{0.7, 0.5, 0.8, 0.5}));
  EXPECT_EQ(row_of(run.B_replicates, 2), (std::vector<double>{0.3, 0.4}));
  EXPECT_EQ(row_of(run.CORF_replicates, 2), (std::vector<double>{0.6, 0.65}));
  EXPECT_EQ(row_of(run.W_replicates, 1), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(row_of(run.W_replicates, 3), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(SeriesOfTwoGroups, HtmtRatiosOfEachGroupFromItsOwnBlock) {
  // J = 4, P = 2 in two groups of 5 rows; group 2's block differs.
  run.J = 4;
  run.NC = 1;
  set_matrix(run.row_ranges, 2, 2, {1, 6, 5, 10});
  resize_2d(run.est_data.get(), 10, 8);
  for (int64_t k = 0; k < 80; ++k) run.est_data->data[k] = 0;
  for (int32_t r = 1; r <= 5; ++r)
    for (int32_t j = 1; j <= 4; ++j) {
      // Indicators of a component move together, so every ratio is defined.
      const double f = j <= 2 ? r : r * r % 7;
      elem(run.est_data.get(), r, j) = f + 0.3 * std::sin(r * 1.3 + j * j);
      elem(run.est_data.get(), 5 + r, 4 + j) = f + 0.5 * std::cos(r * 0.7 + 2 * j);
    }
  ArrayHolder<double> Wp, block, table;
  set_matrix(Wp, 4, 2, {99, 99, 0, 0, 0, 0, 99, 99});
  resize_2d(run.HTMT_replicates.get(), 3, 2);
  for (int k = 0; k < 6; ++k) run.HTMT_replicates->data[k] = 0;
  run.b = 3;
  vb::mg_store_htmt_replicates(run, Wp);
  for (int32_t g = 0; g < 2; ++g) {
    resize_2d(block.get(), 5, 4);
    for (int32_t j = 1; j <= 4; ++j)
      for (int32_t r = 1; r <= 5; ++r) elem(block.get(), r, j) = elem(run.est_data.get(), g * 5 + r, g * 4 + j);
    htmt_table(block, Wp, table);
    ASSERT_FALSE(std::isnan(elem(table.get(), 1, 3)));
    EXPECT_EQ(elem(run.HTMT_replicates.get(), 3, g + 1), elem(table.get(), 1, 3));
  }
  EXPECT_NE(elem(run.HTMT_replicates.get(), 3, 1), elem(run.HTMT_replicates.get(), 3, 2));
}

}  // namespace
