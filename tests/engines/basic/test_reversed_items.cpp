// A reversed ordinal item fits exactly as well as the original coding:
// its quantification must rise with its codes, so only its weight's sign
// may change. From start weights that are all +1 the ALS on the reversed
// codes stops at a worse solution it cannot leave; the start that takes the
// signs of the block's first principal component reaches the mirrored one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <velmora/runtime/model/start_signs.h>

#include <velmora/runtime/arrays/builders.h>

#include "mg_als_calls.h"
#include "report_fixture.h"
#include "../support/reversed_items.h"
#include "../support/vorn_mg_library.h"

namespace velmora::basic {
namespace {


constexpr int kRows = 301;
constexpr unsigned kSeed = 6;

// The three blocks with item j (0-based) cut into K categories, its codes
// reversed when asked, as the ALS routines take them: one group, no
// sign-fixing indicator.
velmora::testing::Model als_model(int item, int K, bool reversed) {
  velmora::testing::ModelOptions o;
  o.group_rows = {kRows};
  o.J = engine_testing::kBlockItems;
  o.P = engine_testing::kBlocks;
  o.vartype.assign(size_t(o.J), 0);
  o.vartype[size_t(item)] = 2;
  o.sign_fixing = false;
  velmora::testing::Model m;
  velmora::testing::make_model(o, m);
  std::vector<double> z = engine_testing::three_block_data(kRows, kSeed);
  engine_testing::cut_into_categories(z, kRows, item, K);
  if (reversed) engine_testing::reverse_codes(z, kRows, item, K);
  for (int j = 0; j < m.J; ++j)
    for (int i = 0; i < kRows; ++i) {
      velmora::testing::cell(m.raw, i, j) = z[size_t(j) * kRows + i];
      velmora::testing::cell(m.Xb, i, j) = z[size_t(j) * kRows + i];
    }
  velmora::testing::standardise_blocks(m, m.raw, m.Z);
  return m;
}

// The nonmetric ALS's criterion from the model's start weights (all +1),
// with item j's negated when asked.
double criterion_from(const velmora::testing::Model& m, int item, bool negative) {
  velmora::testing::Start s(m);
  if (negative) {
    const int p = m.component_of(item);
    velmora::testing::cell(s.W, item, p) = -1.0;
    velmora::testing::cell(s.V, item, m.J + p) = -1.0;
  }
  velmora::testing::Fit fit;
  velmora::testing::call(velmora::testing::Routine::nonmetric, m, s, 1000, 1e-12, fit);
  return fit.criterion;
}

// x1 in quintiles: from +1 the reversed codes stop at a worse fit; textual's
// x5 in quartiles recovers. In both, the start with the item at -1 reaches
// the original coding's fit, and that is the start the block's first
// principal component gives.
TEST(ReversedOrdinalItem, TheComponentsSignsStartWhereTheOriginalFitIsReached) {
  const struct { int item, K; bool equal_start_recovers; } cases[] = {{0, 5, false}, {4, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x" << c.item + 1);
    const velmora::testing::Model original = als_model(c.item, c.K, false);
    const velmora::testing::Model reversed = als_model(c.item, c.K, true);
    const double best = criterion_from(original, c.item, false);
    if (c.equal_start_recovers) EXPECT_NEAR(criterion_from(reversed, c.item, false), best, 1e-9);
    else EXPECT_GT(criterion_from(reversed, c.item, false), best + 0.1);
    EXPECT_NEAR(criterion_from(reversed, c.item, true), best, 1e-9);

    runtime::GroupColumns z;
    z.data = reversed.Z->data;
    z.leading = z.rows = kRows;
    runtime::ArrayHolder<double> pattern;
    runtime::resize_zeroed(pattern, reversed.J, reversed.P);
    for (int j = 0; j < reversed.J; ++j) runtime::elem(pattern.get(), j + 1, reversed.component_of(j) + 1) = 99;
    std::vector<double> signs;
    EXPECT_TRUE(runtime::start_weight_signs(z, pattern, reversed.vartype, signs));
    for (int j = 0; j < reversed.J; ++j)
      EXPECT_EQ(signs[size_t(reversed.component_of(j)) * reversed.J + j], j == c.item ? -1.0 : 1.0) << j;
    // The original coding correlates positively: nothing turns.
    z.data = original.Z->data;
    EXPECT_FALSE(runtime::start_weight_signs(z, pattern, original.vartype, signs));
  }
}

// The same data through the whole engine: the report of the reversed codes
// is the original's but for the reversed items' signs, in one group and in
// two.
testing::MgModel three_block_model(const engine_testing::OrdinalReversal& c, int groups, bool reversed) {
  testing::MgModel m = testing::make_model(kRows, engine_testing::kBlockItems, engine_testing::kBlocks, groups);
  m.Z = engine_testing::three_block_data(kRows, kSeed);
  engine_testing::code_ordinal_items(c, reversed, kRows, m.Z, m.Vartype, m.loc_scale);
  return m;
}

class ReversedOrdinalRuns
    : public testing::WorkFolderTest,
      public ::testing::WithParamInterface<std::tuple<engine_testing::OrdinalReversal, int>> {
 protected:
  ReversedOrdinalRuns() : testing::WorkFolderTest("reversed_ordinal") {}
};

TEST_P(ReversedOrdinalRuns, GiveTheReportWithTheItemsSignsTurned) {
  const auto& [c, groups] = GetParam();
  testing::MgOptions o;
  engine_testing::tight_options(o, timer_folder());
  auto run = [&](bool reversed) {
    return engine_testing::tables_in_child(
        [&] { return testing::run_vorn_mg(three_block_model(c, groups, reversed), o); }, VORN_MG_TABLE_OUTPUTS);
  };
  engine_testing::expect_runs_mirrored(run(false), run(true), engine_testing::reversal_of(c),
                                       VORN_MG_TABLE_OUTPUTS, groups, engine_testing::kBlocks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReversedOrdinalRuns,
    ::testing::Combine(::testing::ValuesIn(engine_testing::ordinal_reversals()), ::testing::Values(1, 2)),
    [](const auto& info) { return engine_testing::ordinal_case_name(info); });

}  // namespace
}  // namespace velmora::basic
