// A continuous item negated, in every engine, at the default tolerance and
// at a tight one: its start weight takes its block's sign, so every step of
// the fit is the mirror of the original's, and the report is the
// original's but for that item's weight and loading, negated with the same
// SE. From a start of +1 the fit would come back from the other side and
// stop elsewhere within the tolerance.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "report_fixture.h"
#include "../higher_order/vorn_mg_ho2_library.h"
#include "../interaction/vorn_lint_library.h"
#include "../multilevel/vorn_multilevel_library.h"
#include "../regularized/vorn_reg_library.h"
#include "../support/reversed_items.h"
#include "../support/vorn_mg_library.h"

namespace velmora::engine_testing {
namespace {

using basic::testing::MgModel;

constexpr int kRows = 240;
// The program's default tolerance, and a tight one.
constexpr double kTolerances[] = {1e-4, 1e-12};

// The three blocks of continuous items; `negated` 0-based, or -1 for none.
MgModel three_blocks(int groups, int negated) {
  MgModel m = basic::testing::make_model(kRows, kBlockItems, kBlocks, groups);
  m.Z = three_block_data(kRows, 4);
  if (negated >= 0) negate_column(m.Z, kRows, negated);
  return m;
}

template <class Options>
void settle(Options& o, double ceps) {
  o.nbt = 50;
  o.ceps = ceps;
  o.progress_mode = 0;
  o.dirp = (std::filesystem::current_path() / "timer").string();
}

struct Runs {
  Tables original, negated;
};

// The runs' tables without the Alpha and convergence flag the child adds,
// both converged.
void keep(Tables t, Tables& into, int tables) {
  EXPECT_EQ(t.size(), size_t(tables) + 2);
  EXPECT_EQ(t.back(), std::vector<double>{1});
  t.resize(size_t(tables));
  into = std::move(t);
}

// The original run and the one with `item` negated, each in a child, with
// the options `configure` adds to the settled ones.
template <class Options, class Configure, class Call>
Runs original_and_negated(int item, double ceps, int tables, Configure configure, Call call) {
  Runs r;
  for (int negated : {-1, item}) {
    Options o;
    settle(o, ceps);
    configure(o);
    keep(tables_in_child([&] { return call(negated, o); }, tables), negated < 0 ? r.original : r.negated, tables);
  }
  return r;
}

const auto kNothing = [](auto&) {};

Runs run_basic(int groups, int item, double ceps) {
  return original_and_negated<basic::testing::MgOptions>(
      item, ceps, VORN_MG_TABLE_OUTPUTS, kNothing,
      [&](int negated, const auto& o) { return basic::testing::run_vorn_mg(three_blocks(groups, negated), o); });
}

// Random start weights: each keeps its draw's size and takes its block's sign.
Runs run_basic_random_start(int groups, int item, double ceps) {
  return original_and_negated<basic::testing::MgOptions>(
      item, ceps, VORN_MG_TABLE_OUTPUTS, [](auto& o) { o.ini_flag = 1; },
      [&](int negated, const auto& o) { return basic::testing::run_vorn_mg(three_blocks(groups, negated), o); });
}

Runs run_regularized(int groups, int item, double ceps) {
  return original_and_negated<regularized::testing::RegOptions>(
      item, ceps, VORN_REG_TABLE_OUTPUTS,
      [](auto& o) {
        o.lnorm = 2;
        o.grid_B = {0, 5, 20};  // chosen by cross-validation, which starts from the same start
      },
      [&](int negated, const auto& o) { return regularized::testing::run_vorn_reg(three_blocks(groups, negated), o); });
}

Runs run_interaction(int, int item, double ceps) {
  return original_and_negated<interaction::testing::LintOptions>(
      item, ceps, VORN_LINT_TABLE_OUTPUTS, kNothing, [&](int negated, const auto& o) {
        return interaction::testing::run_vorn_lint({three_blocks(1, negated), {{1, 2}}}, o);
      });
}

Runs run_multilevel(int groups, int item, double ceps) {
  return original_and_negated<multilevel::testing::MlOptions>(
      item, ceps, VORN_MULTILEVEL_TABLE_OUTPUTS, kNothing, [&](int negated, const auto& o) {
        return multilevel::testing::run_vorn_multilevel(three_blocks(groups, negated), o);
      });
}

// A second-order component over visual and textual, leading into both and
// into speed.
Runs run_higher_order(int groups, int item, double ceps) {
  return original_and_negated<higher_order::testing::Ho2Options>(
      item, ceps, VORN_HO2_TABLE_OUTPUTS, kNothing, [&](int negated, const auto& o) {
        higher_order::testing::Ho2Model m = higher_order::testing::make_ho2_model(kRows, 3, 1, 3, groups);
        m.Z = three_blocks(groups, negated).Z;
        return higher_order::testing::run_vorn_mg_ho2(m, o);
      });
}

struct Case {
  const char* name;
  Runs (*run)(int groups, int item, double ceps);
  int groups;
  int loadings_by_cluster = -1;  // the table of the clusters' loadings
};

class NegatedItem : public basic::testing::WorkFolderTest, public ::testing::WithParamInterface<Case> {
 protected:
  NegatedItem() : WorkFolderTest("negated_item") {}
};

TEST_P(NegatedItem, GivesTheReportWithItsSignTurned) {
  const Case& c = GetParam();
  // x1 of the weak visual block and textual's x5 at the default tolerance, x1 at the tight one.
  for (auto [ceps, item] : {std::pair{kTolerances[0], 0}, {kTolerances[0], 4}, {kTolerances[1], 0}}) {
    SCOPED_TRACE(::testing::Message() << "x" << item + 1 << ", tolerance " << ceps);
    const Runs r = c.run(c.groups, item, ceps);
    Reversal mirror;
    mirror.items = {item + 1};
    mirror.blocks = {item / 3 + 1};
    mirror.tolerance = 1e-12;
    expect_mirrored(r.original, r.negated, mirror);
    // The tables beyond the shared ones: second-order weights, and the
    // multilevel clusters' paths and loadings with their spreads.
    for (size_t e = api::table::shared_count; e < r.original.size(); ++e)
      expect_parameters_mirrored(r.original[e], r.negated[e], c.loadings_by_cluster == int(e) ? 2 : -1,
                                 mirror, "engine's own table");
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryEngine, NegatedItem,
    ::testing::Values(Case{"basic_one_group", run_basic, 1}, Case{"basic_two_groups", run_basic, 2},
                      Case{"basic_random_start", run_basic_random_start, 2},
                      Case{"higher_order_one_group", run_higher_order, 1},
                      Case{"higher_order_two_groups", run_higher_order, 2},
                      Case{"regularized_one_group", run_regularized, 1},
                      Case{"regularized_two_groups", run_regularized, 2},
                      Case{"interaction", run_interaction, 1},
                      Case{"multilevel_six_clusters", run_multilevel, 6, api::vorn_multilevel_table::group_loadings}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::engine_testing
