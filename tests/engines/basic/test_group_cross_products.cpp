// The estimation's Z_g'Z_g are the products the fit measures would form, and
// the fit measures give the same bits from them.
#include <cstring>

#include <gtest/gtest.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_als_calls.h"
#include "mg_fit.h"

namespace velmora::testing {
namespace {

// Runs the multigroup estimation once, checks the per-group cross-products it hands over against a
// direct matmul_tn of each group's own rows, then computes the fit measures twice from the same
// estimates. One pass starts from the handed-over products, the other from an empty scratch, and
// both must agree to the last bit. The helper same_bits compares shapes first, so memcmp only runs
// over two arrays of equal size.
bool same_bits(const DynArrayF64* a, const DynArrayF64* b) {
  return runtime::rows(a) == runtime::rows(b) && runtime::cols(a) == runtime::cols(b) &&
         std::memcmp(a->data, b->data, sizeof(double) * size_t(runtime::element_count(a))) == 0;
}

TEST(GroupCrossProducts, EstimationLeavesWhatTheFitWouldSum) {
  ModelOptions o;
  o.group_rows = {40, 4, 30};  // the middle group has fewer rows than indicators
  o.J = 6;
  o.P = 3;
  Model m;
  make_model(o, m);
  Start s(m);
  Fit f;
  basic::MgFitScratch with;
  basic::mg_als_multigroup(s.Z, m.wp, m.lpp, s.W, s.A, s.V, m.L, m.T, m.J, m.P, m.C, 20, 0,
                           m.loc_scale, m.table.data(), m.table_size, f.scores, &f.criterion,
                           f.residual_ss, &f.iterations, &f.improvement, &with.given);
  ASSERT_TRUE(with.given.filled);
  Holder block, S;
  for (int32_t g = 0; g < m.C; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(with.given.first[size_t(g)], m.first_row(g));
    EXPECT_EQ(with.given.count[size_t(g)], m.rows_of(g));
    runtime::resize_2d(block.get(), m.rows_of(g), m.J);
    for (int32_t c = 0; c < m.J; ++c)
      for (int32_t r = 0; r < m.rows_of(g); ++r)
        block->data[c * m.rows_of(g) + r] = s.Z->data[(g * m.J + c) * m.N + m.first_row(g) + r];
    runtime::matmul_tn(block, block, S);
    // The handed-over blocks are stacked one below another, J * C rows by J columns. With J = 6
    // and C = 3, cell r = 3, c = 2 of group g = 1 is at 2 * 18 + 6 + 3 = 45.
    for (int32_t c = 0; c < m.J; ++c)
      for (int32_t r = 0; r < m.J; ++r)
        EXPECT_EQ(0, std::memcmp(&S->data[c * m.J + r],
                                 &with.given.blocks->data[c * m.J * m.C + g * m.J + r], sizeof(double)));
  }

  double gfi[2], srmr[2];
  Holder resid[2];
  basic::MgFitScratch without;
  // This pass leaves given.filled false, so it has to follow the loop that checks the blocks.
  basic::mg_fit_gfi_srmr(s.Z, s.W, s.A, m.J, m.P, m.C, m.table.data(), m.table_size, &gfi[0], &srmr[0],
                         resid[0], with);
  basic::mg_fit_gfi_srmr(s.Z, s.W, s.A, m.J, m.P, m.C, m.table.data(), m.table_size, &gfi[1], &srmr[1],
                         resid[1], without);
  EXPECT_FALSE(with.given.filled);  // taken by the one pass it belongs to
  EXPECT_EQ(0, std::memcmp(&gfi[0], &gfi[1], sizeof(double)));
  EXPECT_EQ(0, std::memcmp(&srmr[0], &srmr[1], sizeof(double)));
  EXPECT_TRUE(same_bits(resid[0], resid[1]));
  EXPECT_TRUE(same_bits(with.cross_products, without.cross_products));
}

}  // namespace
}  // namespace velmora::testing
