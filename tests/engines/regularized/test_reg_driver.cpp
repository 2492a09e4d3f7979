// The regularized run up to the end of its sample loop: the set-up rules,
// the observed sample against engine_basic's own run when no penalty acts,
// the stop rule, the imputed data in data order, and stored samples reused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <velmora/runtime/run/engine_inputs.h>
#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/run/stop_rule.h>
#include <velmora/runtime/stats/reductions.h>
#include <velmora/runtime/linalg/products.h>

#include "mg_driver.h"
#include "mg_fit.h"
#include "mg_observed.h"
#include "reg_driver.h"
#include "reg_inputs.h"

namespace vb = velmora::basic;
namespace vr = velmora::regularized;
using namespace velmora::runtime;

namespace {

// kN is even so that the alternating group codes give 15 rows to each of two groups; the
// comparison with engine_basic relies on that when it uses one row count for both.
constexpr int32_t kN = 30, kJ = 4, kP = 2;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The values in v run column by column and their number must equal the product of size; a shape
// with a zero extent goes with an empty v.
void put(DynArrayF64* a, std::vector<int32_t> size, const std::vector<double>& v) {
  copy_matrix(v.data(), size.data(), int32_t(size.size()), a);
}

// Two components of two indicators each, a path 1 -> 2; with two groups the
// codes 2 and 1 alternate, so the data rows are not in group order.
void model_inputs(vb::MgInputs* in, int groups, double nbt, double itmax, double ceps) {
  // A generator of its own with a fixed seed gives the same data in each call and leaves the
  // engine's random stream alone, which some tests compare before and after a run. The product
  // wraps modulo 2^64; the shift keeps 53 bits, and dividing by 2^53 gives a value in [0, 1).
  uint64_t s = 4242;
  auto u = [&s] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return double(s >> 11) / 9007199254740992.0;
  };
  std::vector<double> Z(size_t(kN) * kJ), G(kN);
  for (int32_t r = 0; r < kN; ++r) {
    // f1 lies in [-1, 1), and f2 is 0.6 of it plus noise of at most 0.3 either way, so the path
    // has something to explain. The declarators here and the braced list below are evaluated from
    // left to right, which keeps the order of the draws fixed.
    const double f1 = u() + u() - 1, f2 = 0.6 * f1 + 0.6 * (u() - 0.5);
    const double v[4] = {f1 + 0.4 * u(), f1 + 0.4 * u(), f2 + 0.4 * u(), f2 + 0.4 * u()};
    for (int32_t j = 0; j < kJ; ++j) Z[size_t(j) * kN + r] = v[j];
    G[size_t(r)] = r % 2 == 0 ? 2 : 1;
  }
  put(in->Z, {kN, kJ}, Z);
  if (groups == 2) put(in->G, {kN, 1}, G);
  else put(in->G, {0, 1}, {});
  // 99 marks a free parameter and 0 a fixed zero. Read by columns, W gives indicators 1 and 2 to
  // the first component and 3 and 4 to the second; C has one column of two entries per indicator;
  // the single 99 in B is element (1, 2).
  put(in->W, {kJ, kP}, {99, 99, 0, 0, 0, 0, 99, 99});
  put(in->C, {kP, kJ}, {99, 0, 99, 0, 0, 99, 0, 99});
  put(in->B, {kP, kP}, {0, 0, 99, 0});
  put(in->Loadtype, {1, kP}, {1, 1});
  put(in->loc_scale, {1, kP}, {0, 0});
  // Nothing is announced here. Tests that want samples stored or reused replace this shape
  // afterwards, since its third extent carries the request.
  put(in->boot_samples, {0, 0, 0}, {});
  in->nbt = nbt;
  in->itmax = itmax;
  in->ceps = ceps;
  in->moption = 0;
  in->missing_value = -9999;
  in->ini_flag = 0;
  in->progress_mode = 0;
}

// With the default, each of the three grids has one point, 0, so there is one combination and
// nothing to cross-validate. A longer grid_w multiplies the combinations: two values give two rows
// in the cross-validation table.
void penalties(vr::RegInputs* in, std::vector<double> grid_w = {0}) {
  in->lnorm = 2;
  in->nfold = 3;
  put(in->lambda_W_grid, {1, int32_t(grid_w.size())}, grid_w);
  put(in->lambda_C_grid, {1, 1}, {0});
  put(in->lambda_B_grid, {1, 1}, {0});
}

// Rows 3, 8, 21 and 26 (1-based; two of each group) hold the missing code
// in one cell each.
constexpr int32_t kIncomplete[4] = {3, 8, 21, 26};
// elem counts rows and columns from 1. Each indicator loses one cell, and the rows must stay in
// step with kIncomplete. Rows 3 and 21 belong to code 2, rows 8 and 26 to code 1, so dropping them
// leaves 13 rows in each group.
void with_missing_cells(vb::MgInputs* in) {
  elem(in->Z.get(), 3, 1) = -9999;
  elem(in->Z.get(), 8, 3) = -9999;
  elem(in->Z.get(), 21, 4) = -9999;
  elem(in->Z.get(), 26, 2) = -9999;
}

// The records need two calls in this order, allocation and then creation of their arrays, before
// mg_run may fill them. The destructor frees them, also when a failed ASSERT leaves the test
// early.
struct BasicRun {
  vb::MgInputs in;
  vb::MgRecords rec;
  vb::MgRunState run;
  BasicRun() {
    vb::mg_alloc_records(&rec);
    vb::mg_create_record_arrays(&rec);
  }
  ~BasicRun() { vb::mg_free_records(&rec); }
};

// The inputs have to be filled before go(). Tests that must step in between set-up and loop call
// those two stages themselves instead.
struct RegRun {
  vr::RegInputs in;
  vr::RegRecords rec;
  vr::RegRunState run;
  void go() { vr::reg_run(in, rec, run); }
};

// The copy outlives the run it came from and can be compared with ==. That comparison is exact,
// and a NaN in either vector makes it fail.
std::vector<double> values(const DynArrayF64* a) {
  return std::vector<double>(a->data, a->data + element_count(a));
}

// An empty array counts as all zero, so where that matters the element count is checked
// separately. A NaN makes the result false.
bool all_zero(const DynArrayF64* a) {
  for (int64_t k = 0; k < element_count(a); ++k)
    if (a->data[k] != 0) return false;
  return true;
}

// Both the position and the whole state table are compared, because a draw may change just one of
// them.
bool same_stream(const RandomState& a, const RandomState& b) {
  return a.index == b.index && std::memcmp(a.mt, b.mt, sizeof a.mt) == 0;
}

// The count is checked first so that want is not read past its end; a failure there returns from
// this helper, not from the calling test. NaN has to stand at the same places in both arrays. The
// tolerance is absolute up to 1 and relative above: a wanted 250 allows a difference of 2.5e-8.
void expect_near(const DynArrayF64* got, const DynArrayF64* want, const char* what, double scale = 1) {
  ASSERT_EQ(element_count(got), element_count(want)) << what;
  for (int64_t k = 0; k < element_count(got); ++k) {
    const double a = got->data[k], b = want->data[k] * scale;
    if (std::isnan(a) || std::isnan(b)) {
      EXPECT_TRUE(std::isnan(a) && std::isnan(b)) << what << " at " << k;
      continue;
    }
    EXPECT_NEAR(a, b, 1e-10 * std::max(1.0, std::fabs(b))) << what << " at " << k;
  }
}

// ---- against engine_basic ----------------------------------------------------

struct Agreement {
  int groups;
  // 0 leaves the data complete. The others put in the missing cells: 1 drops the four incomplete
  // rows, 2 and 3 keep all rows and fill the cells.
  double moption;
};

class AgainstBasic : public ::testing::TestWithParam<Agreement> {};

TEST_P(AgainstBasic, ObservedSampleWithoutPenaltiesIsEngineBasics) {
  const Agreement a = GetParam();
  // With moption 1, 26 of the 30 rows remain, so two groups have 13 rows each; otherwise they have
  // 15.
  const double kept = a.moption == 1 ? kN - 4 : kN;
  const double ceps = 1e-13, group_rows = kept / a.groups;
  BasicRun basic;
  model_inputs(&basic.in, a.groups, 0, 2000, ceps);
  // This has to follow model_inputs, which sets moption back to 0.
  basic.in.moption = a.moption;
  if (a.moption > 0) with_missing_cells(&basic.in);
  put(basic.in.Vartype, {1, kJ}, {0, 0, 0, 0});
  vb::mg_run(basic.in, basic.rec, basic.run);
  // Unconverged estimates could differ by more than the 1e-10 allowed below, so both runs must
  // have reached their much tighter stop before they are compared.
  ASSERT_TRUE(basic.rec.ini->converged);

  RegRun reg;
  // The criterion of plain z-scores is N_g times that of unit-length columns.
  model_inputs(&reg.in, a.groups, 0, 2000, ceps * group_rows);
  reg.in.moption = a.moption;
  if (a.moption > 0) with_missing_cells(&reg.in);
  penalties(&reg.in);
  reg.go();
  ASSERT_TRUE(reg.rec.ini.converged);

  const vb::MgIniRecord& b = *basic.rec.ini;
  const vr::RegIniRecord& r = reg.rec.ini;
  expect_near(r.W, b.W, "W");
  expect_near(r.C, b.C, "C");
  expect_near(r.B, b.B, "B");
  // The two lists are paired by position, and a failure reports only that position: 0 is FIT, 3 is
  // AFIT, 5 is SRMR.
  const double fit_r[6] = {r.FIT, r.FITm, r.FITs, r.AFIT, r.GFI, r.SRMR};
  const double fit_b[6] = {b.FIT, b.FITm, b.FITs, b.AFIT, b.GFI, b.SRMR};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(fit_r[k], fit_b[k], 1e-10) << "fit " << k;
  EXPECT_EQ(r.parameter_count, b.parameter_count);
  expect_near(r.R2M, b.R2M, "R2M");
  expect_near(r.R2_s, b.R2_s, "R2_s");
  expect_near(r.AVE, b.AVE, "AVE");
  expect_near(r.rho, b.rho, "rho");
  expect_near(r.Alpha, b.Alpha, "Alpha");
  expect_near(r.Dimension, b.Dimension, "Dimension");
  expect_near(r.HTMT, b.HTMT, "HTMT");
  expect_near(r.VIFm, b.VIFm, "VIFm");
  expect_near(r.VIFs, b.VIFs, "VIFs");
  expect_near(r.latentcorr, b.latentcorr, "latentcorr");
  expect_near(r.corZr, b.corZr, "corZr");
  expect_near(r.LV_score_std, b.LV_score_std, "LV_score_std");
  expect_near(r.LV_MEAN_cvx, b.LV_MEAN_cvx, "LV_MEAN_cvx");
  expect_near(r.Z_imp, b.Z_imp, "Z_imp");
  // This engine leaves the Fornell-Larcker matrix at 0 and divides the
  // convex-score variances by N_g - 1.
  EXPECT_TRUE(all_zero(r.FLC));
  // The factor turns a divisor of N_g into N_g - 1: for two complete groups the basic variances
  // are multiplied by 15 / 14.
  expect_near(r.LV_VAR_cvx, b.LV_VAR_cvx, "LV_VAR_cvx", group_rows / (group_rows - 1));
}

INSTANTIATE_TEST_SUITE_P(GroupsAndMissingData, AgainstBasic,
                         ::testing::Values(Agreement{1, 0}, Agreement{2, 0}, Agreement{1, 1},
                                           Agreement{2, 1}, Agreement{1, 2}, Agreement{2, 2}, Agreement{1, 3},
                                           Agreement{2, 3}));

// ---- input copy -------------------------------------------------------------------

TEST(RegInputCopy, GridsNamesAndTexts) {
  const double Z[6] = {1, 2, 3, 4, 5, 6}, W[2] = {99, 99}, C[2] = {99, 99}, B[1] = {0}, one[1] = {1};
  const double grid_w[2] = {0.1, 0.2}, grid_c[1] = {0.5};
  // Null data pointers in the call below go with shapes that have a zero extent, as for G with {0,
  // 1} and the B grid with {1, 0}.
  const int32_t Z_size[2] = {3, 2}, G_size[2] = {0, 1}, W_size[2] = {2, 1}, C_size[2] = {1, 2},
                B_size[2] = {1, 1}, L_size[2] = {1, 1}, gw_size[2] = {1, 2}, gc_size[2] = {1, 1},
                gb_size[2] = {1, 0}, dirp_size[2] = {1, 5}, nmdl_size[2] = {1, 0}, nz_size[2] = {1, 2},
                nr_size[2] = {1, 1}, s3[3] = {0, 0, 0}, s2[2] = {0, 0};
  // These are writable arrays and not literals because unpacking writes into them: each blank that
  // ends a name becomes a terminator, as the memcmp below checks. The second extent in nz_size is
  // the number of names, not of characters.
  char nz[] = "ab c ", nr[] = "eta ";
  vr::RegInputs in;
  vr::reg_unpack_inputs(Z, Z_size, nullptr, G_size, W, W_size, C, C_size, B, B_size, one, L_size, one,
                        L_size, 100, 50, 1e-6, 0, -9999, 1, 0, 1, 5, grid_w, gw_size, grid_c, gc_size,
                        nullptr, gb_size, "timer", dirp_size, "", nmdl_size, nz, nz_size, nr, nr_size,
                        nullptr, s3, nullptr, s3, nullptr, s3, nullptr, s2, nullptr, s2, &in);
  EXPECT_EQ(values(in.Z), std::vector<double>(Z, Z + 6));
  EXPECT_EQ(values(in.lambda_W_grid), (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(values(in.lambda_C_grid), std::vector<double>{0.5});
  // An empty grid stands for {0} from here on.
  EXPECT_EQ(cols(in.lambda_B_grid.get()), 1);
  EXPECT_EQ(values(in.lambda_B_grid), std::vector<double>{0});
  EXPECT_EQ(in.lnorm, 1);
  EXPECT_EQ(in.nfold, 5);
  EXPECT_EQ(element_count(in.Vartype.get()), 0);
  EXPECT_EQ(in.indicator_names, (std::vector<std::string>{"ab", "c"}));
  EXPECT_EQ(in.component_names, std::vector<std::string>{"eta"});
  EXPECT_EQ(std::memcmp(nz, "ab\0c\0", 5), 0);
  EXPECT_EQ(text(in.dirp), "timer");
  EXPECT_EQ(model_name(in.nmdl), "M01");
}

// ---- set-up --------------------------------------------------------------------

struct SetupCase {
  std::string name;
  double ceps = 1e-6, nbt = 100, moption = 0;
  // The third extent given to boot_samples, whose other extents stay 0.
  int32_t shared_k = 0;
  double want_ceps = 1e-6;
  int want_est = 100;
  // share is set only for the store request; for announced slices the expected sharing is worked
  // out in the check itself.
  bool store = false, reuse = false, share = false;
};

TEST(RegSetup, ToleranceCountAndSharingMode) {
  // A tolerance of 100 is kept, while 101.5 is replaced by 5. The sample count stops at 65535.
  // Announced slices override nbt, so 25 slices give 25 samples, but a single slice is a store
  // request and leaves nbt at 100; with moption 2 that request is not taken up.
  const SetupCase cases[] = {
      {"ceps 100 stays", 100, 100, 0, 0, 100, 100},
      {"ceps 101.5 with J + P = 10", 101.5, 100, 0, 0, 5, 100},
      {"nbt 65536", 1e-6, 65536, 0, 0, 1e-6, 65535},
      {"25 stored slices announced", 1e-6, 100, 0, 25, 1e-6, 25},
      {"store request", 1e-6, 100, 0, 1, 1e-6, 100, true, false, true},
      {"store request, moption 2", 1e-6, 100, 2, 1, 1e-6, 100},
      {"40 slices, moption 1", 1e-6, 100, 1, 40, 1e-6, 40},
  };
  for (const SetupCase& c : cases) {
    // A new run for each case keeps the arrays and flags of one set-up out of the next.
    RegRun r;
    model_inputs(&r.in, 1, c.nbt, 100, c.ceps);
    penalties(&r.in);
    // J = 8: the four indicators twice over, the second four unassigned.
    std::vector<double> Z(size_t(kN) * 8);
    // The columns are gathered in a separate buffer because in.Z is still the source here and is
    // replaced only afterwards.
    for (int32_t j = 0; j < 8; ++j)
      for (int32_t i = 0; i < kN; ++i) Z[size_t(j) * kN + i] = elem(r.in.Z.get(), i + 1, j % 4 + 1);
    put(r.in.Z, {kN, 8}, Z);
    put(r.in.W, {8, kP}, {99, 99, 0, 0, 0, 0, 0, 0, 0, 0, 99, 99, 0, 0, 0, 0});
    put(r.in.C, {kP, 8}, {99, 0, 99, 0, 0, 99, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0});
    // The shape announces shared_k slices but has no elements, so there is nothing to replay.
    put(r.in.boot_samples, {0, 0, c.shared_k}, {});
    r.in.moption = c.moption;
    vr::reg_setup_run(r.in, r.rec, r.run);
    EXPECT_DOUBLE_EQ(r.run.ceps, c.want_ceps) << c.name;
    EXPECT_EQ(r.run.est, c.want_est) << c.name;
    EXPECT_EQ(r.run.store_samples, c.store) << c.name;
    // 25 announced slices that hold nothing are drawn afresh.
    EXPECT_EQ(r.run.reuse_samples, c.reuse) << c.name;
    // 25 slices with moption 0 share their series; 40 slices with moption 1 do not.
    EXPECT_EQ(r.run.share_series, c.share || (c.shared_k >= 10 && c.moption == 0)) << c.name;
    // The replicates have one row per sample, so their size has to follow the corrected count and
    // not the nbt that was passed in.
    EXPECT_EQ(rows(r.run.W_replicates.get()), c.want_est) << c.name;
  }
}

TEST(RegSetup, GroupsRowsStartsAndNames) {
  {
    RegRun r;
    model_inputs(&r.in, 1, 0, 100, 1e-6);
    penalties(&r.in, {0, 0.5});
    // Four rows and unsorted codes replace the generated data, small enough for the expected order
    // to be worked out by hand.
    put(r.in.Z, {4, kJ}, {1, 2, 3, 4, 2, 1, 4, 3, 5, 6, 8, 7, 1, 3, 2, 4});
    put(r.in.G, {4, 1}, {2, 1, 2, 1});
    vr::reg_setup_run(r.in, r.rec, r.run);
    EXPECT_EQ(r.run.C, 2);
    // Rows are listed group by group in ascending order of the code, keeping data order within a
    // group: code 1 stands in rows 2 and 4, code 2 in rows 1 and 3.
    EXPECT_EQ(values(r.run.row_order), (std::vector<double>{2, 4, 1, 3}));
    // One row per group, stored by columns: the first positions 1 and 3, then the last positions 2
    // and 4. They refer to the grouped order, not to the data rows.
    EXPECT_EQ(values(r.run.row_ranges), (std::vector<double>{1, 3, 2, 4}));
    // Default names when no indicator names came; the table shapes by the grids.
    EXPECT_EQ(r.in.indicator_names, (std::vector<std::string>{"z1", "z2", "z3", "z4"}));
    EXPECT_EQ(r.in.component_names, (std::vector<std::string>{"r1", "r2"}));
    // The number of table rows is the product of the grid lengths, 2 * 1 * 1.
    EXPECT_EQ(rows(r.rec.ini.cv_table.get()), 2);
    EXPECT_EQ(rows(r.rec.ini.cv_average_w.get()), 2);
    // Equal starts: every free weight and loading starts at 1 in both groups.
    EXPECT_EQ(elem(r.run.start_W.get(), 1, 1), 1);
    // The groups lie as blocks along the diagonal. Element (1, 1) of the first group becomes (1 +
    // kJ, 1 + kP) = (5, 3) in the second.
    EXPECT_EQ(elem(r.run.start_W.get(), 5, 3), 1);
  }
  // With the code -9999 row 3 goes and the NaN in row 5 stays; with NaN as the code row 5 goes and
  // -9999 is an ordinary value. Either way 29 rows remain. NaN does not equal itself, so an ==
  // test alone would miss the second case.
  for (const double code : {-9999.0, kNaN}) {
    RegRun r;
    model_inputs(&r.in, 2, 0, 100, 1e-6);
    penalties(&r.in);
    r.in.moption = 1;
    r.in.missing_value = code;
    elem(r.in.Z.get(), 3, 1) = -9999;
    elem(r.in.Z.get(), 5, 2) = kNaN;
    vr::reg_setup_run(r.in, r.rec, r.run);
    // Only the cells that hold the code remove their row.
    EXPECT_EQ(r.run.N, kN - 1) << code;
    EXPECT_EQ(rows(r.run.grouped_data.get()), kN - 1);
  }
  {
    // Random starts differ between the two groups; a canonical component
    // has no loadings.
    RegRun r;
    model_inputs(&r.in, 2, 0, 100, 1e-6);
    penalties(&r.in);
    r.in.ini_flag = 1;
    put(r.in.Loadtype, {1, kP}, {1, 0});
    vr::reg_setup_run(r.in, r.rec, r.run);
    // Both elements are the same free weight, once for each group; with equal starts both would be
    // 1.
    EXPECT_NE(elem(r.run.start_W.get(), 1, 1), elem(r.run.start_W.get(), 5, 3));
    // The input marks this loading, component 2 on indicator 3, as free with 99; Loadtype 0 takes
    // it out of the pattern.
    EXPECT_EQ(elem(r.run.C_pattern.get(), 2, 3), 0);
    EXPECT_EQ(r.run.KL, 2);
  }
}

// ---- the loop ---------------------------------------------------------------------

TEST(RegLoop, NonConvergedObservedSampleDrawsNothing) {
  RegRun r;
  // An itmax of 0 keeps the observed fit from converging although 50 samples are asked for. The
  // series must then have their full length and hold only zeros.
  model_inputs(&r.in, 2, 50, 0, 1e-6);
  penalties(&r.in);
  // The engine is started before the snapshot, so that starting it during the run cannot be
  // mistaken for a draw.
  if (!engine_state().initialized) initialize_engine();
  const RandomState before = engine_state().random;
  r.go();
  EXPECT_FALSE(r.rec.ini.converged);
  EXPECT_EQ(r.rec.ini.iterations, 1);
  EXPECT_TRUE(same_stream(before, engine_state().random));
  EXPECT_EQ(element_count(r.run.FIT_series.get()), 50);
  for (const DynArrayF64* s : {r.run.FIT_series.get(), r.run.OPE_series.get(), r.run.W_replicates.get(),
                               r.run.HTMT_replicates.get()})
    EXPECT_TRUE(all_zero(s));
  EXPECT_FALSE(std::isnan(r.rec.ini.FIT));
  // The one-point grids are the choice, with no cross-validation error.
  EXPECT_EQ(r.rec.ini.cv_choice[0], 0);
  // Positions here count from 0: 0 is the chosen weight penalty, 3 the cross-validation error and
  // 4 the chosen table row. The table has one row in this test, so its data[3] is column 4, again
  // the error.
  EXPECT_TRUE(std::isnan(r.rec.ini.cv_choice[3]) && std::isnan(r.rec.ini.cv_choice[4]));
  EXPECT_TRUE(std::isnan(r.rec.ini.cv_table->data[3]));
  EXPECT_TRUE(std::isnan(r.rec.ini.cv_average_b->data[0]));
  // A last step that rises by rounding size is convergence; a larger rise is not.
  EXPECT_TRUE(velmora::runtime::iteration_converged(12, 100, -1e-17, 1e-6));
  EXPECT_FALSE(velmora::runtime::iteration_converged(12, 100, -2e-6, 1e-6));
  // Every ordered comparison with NaN is false, so a rule written as a negated comparison would
  // take this step for convergence.
  EXPECT_FALSE(velmora::runtime::iteration_converged(12, 100, kNaN, 1e-6));
}

TEST(RegLoop, ImputedDataComeBackInDataOrder) {
  for (const double moption : {1.0, 2.0, 3.0}) {
    RegRun r;
    model_inputs(&r.in, 2, 0, 500, 1e-8);
    penalties(&r.in);
    r.in.moption = moption;
    with_missing_cells(&r.in);
    // The copy is made before the run, so the reference does not depend on what the run does with
    // in.Z.
    ArrayHolder<double> Z;
    put(Z, {kN, kJ}, values(r.in.Z));
    r.go();
    const DynArrayF64* Zi = r.rec.ini.Z_imp;
    // Counts the rows of the returned data, which fall behind the data rows once one is dropped:
    // with moption 1, data row 4 is compared with returned row 3.
    int32_t out = 0;
    for (int32_t i = 1; i <= kN; ++i) {
      const bool incomplete = std::count(std::begin(kIncomplete), std::end(kIncomplete), i) > 0;
      if (moption == 1 && incomplete) continue;
      ++out;
      for (int32_t j = 1; j <= kJ; ++j) {
        const double v = elem(Z.get(), i, j), got = elem(Zi, out, j);
        // A filled cell only has to be finite and differ from the code. An observed cell must come
        // back exactly, with no rounding left from scaling and back.
        if (v == -9999) EXPECT_TRUE(std::isfinite(got) && got != -9999) << moption << " " << i;
        else EXPECT_EQ(got, v) << moption << " row " << i << " col " << j;
      }
    }
    // 26 rows with moption 1 and 30 with the other two; this also catches surplus rows at the end.
    EXPECT_EQ(rows(Zi), out);
  }
}

// One grid of two values: the cross-validation runs over the whole grid,
// and the fit uses the row it chose.
TEST(RegLoop, SeveralGridPointsAreCrossValidated) {
  RegRun r;
  model_inputs(&r.in, 2, 0, 300, 1e-6);
  penalties(&r.in, {0, 0.5});
  r.go();
  const vr::RegIniRecord& ini = r.rec.ini;
  ASSERT_EQ(rows(ini.cv_table.get()), 2);
  ASSERT_EQ(rows(ini.cv_average_w.get()), 2);
  EXPECT_EQ(rows(ini.cv_average_b.get()), 1);
  const double row = ini.cv_choice[4];
  // This must stop the test on a NaN or a row outside the table, because row is converted to an
  // index below.
  ASSERT_TRUE(row == 1 || row == 2);
  EXPECT_TRUE(std::isfinite(ini.cv_choice[3]));
  // The error and the penalty are copied from the table, so they are compared exactly. Column 4
  // holds the error and column 1 the weight penalty.
  EXPECT_EQ(ini.cv_choice[3], elem(ini.cv_table.get(), int32_t(row), 4));
  EXPECT_EQ(ini.cv_choice[0], elem(ini.cv_table.get(), int32_t(row), 1));
  EXPECT_EQ(r.run.lambda_W, ini.cv_choice[0]);
  EXPECT_TRUE(ini.converged);
}

// The draws are taken in sample order on the calling thread, so the series
// do not depend on the number of threads.
TEST(RegLoop, ThreadsGiveTheSeriesOfOneThread) {
  if (!engine_state().initialized) initialize_engine();
  std::vector<std::vector<double>> series[2];
  for (int k = 0; k < 2; ++k) {
    RegRun r;
    model_inputs(&r.in, 2, 9, 300, 1e-6);
    penalties(&r.in);
    r.in.moption = 2;
    with_missing_cells(&r.in);
    // Restoring this state after the loop gives the second round the same draws as the first;
    // without it the series would differ whatever the thread count.
    const RandomState start = engine_state().random;
    vr::reg_setup_run(r.in, r.rec, r.run);
    // Set-up and loop are called separately so that the thread count can be fixed between them.
    r.run.threads = k == 0 ? 1 : 3;
    vr::reg_sample_loop(r.in, r.rec, r.run);
    engine_state().random = start;
    for (const DynArrayF64* s : {r.run.FIT_series.get(), r.run.SRMR_series.get(), r.run.OPE_series.get(),
                                 r.run.W_replicates.get(), r.run.CORF_replicates.get(),
                                 r.run.HTMT_replicates.get()})
      series[k].push_back(values(s));
    // Two runs that produced nothing would also agree, so some series has to be non-zero.
    EXPECT_FALSE(all_zero(r.run.OPEs_series));
  }
  // The comparison is exact: the thread count may not change even the last bit.
  EXPECT_EQ(series[0], series[1]);
}

// A replay of stored samples gives its chain head's series bit for bit:
// store mode fits the rows it stores, as the replay does, and never the
// products a lasso's drawn sample is otherwise fitted from.
TEST(RegLoop, ReuseRunReadsTheStoredSamples) {
  struct Case {
    const char* name;
    int groups;
    double lnorm, lambda_W;
  };
  for (const Case& c : {Case{"ridge, two groups", 2, 2, 0}, Case{"lasso, one group", 1, 1, 0.05},
                        Case{"lasso, two groups", 2, 1, 0.05}}) {
    SCOPED_TRACE(c.name);
    RegRun first;
    model_inputs(&first.in, c.groups, 12, 300, 1e-6);
    penalties(&first.in, {c.lambda_W});
    first.in.lnorm = c.lnorm;
    // One announced slice without data is the store request.
    put(first.in.boot_samples, {0, 0, 1}, {});
    first.go();
    // Without convergence no samples are drawn, and the replay would merely be compared with
    // zeros.
    ASSERT_TRUE(first.rec.ini.converged);
    ASSERT_TRUE(first.run.store_samples);
    const vr::RegEtcRecord& etc = first.rec.etc;
    EXPECT_FALSE(all_zero(first.run.OPE_series));

    RegRun second;
    model_inputs(&second.in, c.groups, 12, 300, 1e-6);
    penalties(&second.in, {c.lambda_W});
    second.in.lnorm = c.lnorm;
    // The chain head's Etc 14, 10, 11, 12 and 13; the second and fifth are
    // never read, so they may be anything.
    copy_matrix(etc.boot_samples_z->data, etc.boot_samples_z->size, 3, second.in.boot_samples);
    put(second.in.boot_samples_raw, {0, 0, 0}, {});
    copy_matrix(etc.oob_samples->data, etc.oob_samples->size, 3, second.in.oob_samples);
    copy_matrix(etc.oob_count->data, etc.oob_count->size, 2, second.in.oob_count);
    put(second.in.oob_group_counts, {0, 0}, {});
    const RandomState before = engine_state().random;
    second.go();
    ASSERT_TRUE(second.run.reuse_samples);
    // A replay takes no draws, so the random stream stands where it stood before the run.
    EXPECT_TRUE(same_stream(before, engine_state().random));
    EXPECT_EQ(values(second.run.W_replicates), values(first.run.W_replicates));
    EXPECT_EQ(values(second.run.C_replicates), values(first.run.C_replicates));
    EXPECT_EQ(values(second.run.B_replicates), values(first.run.B_replicates));
    EXPECT_EQ(values(second.run.FIT_series), values(first.run.FIT_series));
    EXPECT_EQ(values(second.run.OPE_series), values(first.run.OPE_series));
    EXPECT_EQ(values(second.run.OPEm_series), values(first.run.OPEm_series));
    EXPECT_EQ(values(second.run.HTMT_replicates), values(first.run.HTMT_replicates));
  }
}

// The observed fit's GFI, SRMR and residual correlations, from the
// estimation's Z_g'Z_g and their products with the weights where it kept
// them, and one group's indicator correlations and their correlations with
// the scores from the same product, agree with those summed over the rows:
// one group and two, under either penalty, with the missing cells imputed,
// and where two indicators are all but one (their residuals are left to the
// rows).
TEST(RegObservedFit, FromTheProductsAsFromTheRows) {
  if (!engine_state().initialized) initialize_engine();
  const struct {
    const char* name;
    int groups;
    double lnorm, moption;
    bool nearly_explained;
  } cases[] = {
      {"ridge, one group", 1, 2, 0, false}, {"lasso, one group", 1, 1, 0, false},
      {"ridge, two groups", 2, 2, 0, false}, {"ridge, one group, imputed", 1, 2, 3, false},
      {"ridge, indicators their component all but explains", 1, 2, 0, true},
  };
  // A NaN is expected exactly where the row-wise value is NaN; other values may differ by 1e-13 at
  // most, which leaves room for rounding alone.
  auto expect_close = [](double got, double want, const char* name, const char* what, int64_t k) {
    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << name << " " << what << " " << k;
    else EXPECT_NEAR(got, want, 1e-13) << name << " " << what << " " << k;
  };
  for (const auto& c : cases) {
    RegRun r;
    model_inputs(&r.in, c.groups, 0, 300, 1e-6);
    penalties(&r.in, {0.1});
    r.in.lnorm = c.lnorm;
    if (c.moption != 0) {
      r.in.moption = c.moption;
      with_missing_cells(&r.in);
    }
    // Indicator 2 becomes indicator 1 plus a multiple of 1e-6 from -3 to 3; row 1 gets 1 - 3 = -2,
    // so -2e-6. The residuals are then tiny differences of large sums, where products would lose
    // their digits.
    if (c.nearly_explained)
      for (int32_t i = 1; i <= kN; ++i) elem(r.in.Z.get(), i, 2) = elem(r.in.Z.get(), i, 1) + 1e-6 * (i % 7 - 3);
    r.go();
    const vr::RegRunState& run = r.run;
    // Scratch and output of its own keep the reference apart from whatever the run left in its
    // buffers.
    vb::MgFitScratch own;
    ArrayHolder<double> corr;
    double GFI = 0, SRMR = 0;
    // The reference is summed over the rows from the run's own data and estimates, so a difference
    // can come only from the way of summing and not from another fit.
    vb::mg_fit_gfi_srmr(run.est_data, run.Wb, run.Ab, run.J, run.P, run.C, run.row_ranges->data,
                        run.row_ranges->size, &GFI, &SRMR, corr, own, vb::MgMomentDivisor::group_rows);
    expect_close(run.GFI, GFI, c.name, "GFI", 0);
    expect_close(run.SRMR, SRMR, c.name, "SRMR", 0);
    ASSERT_EQ(element_count(run.pass_residual_corr.get()), element_count(corr.get())) << c.name;
    for (int64_t k = 0; k < element_count(corr.get()); ++k)
      expect_close(run.pass_residual_corr->data[k], corr->data[k], c.name, "residual correlation", k);
    // What follows treats the whole sample as a single group, and dividing by kN holds because no
    // case here drops rows.
    if (c.groups != 1) continue;
    ArrayHolder<double> R, ZF;
    column_correlations(run.grouped_data, R);
    matmul_tn(run.est_data, run.F, ZF);
    const vr::RegIniRecord& ini = r.rec.ini;
    for (int32_t i = 1; i <= kJ; ++i) {
      // Only the elements below the diagonal are compared.
      for (int32_t j = 1; j < i; ++j) expect_close(elem(ini.corr_corres, i, j), elem(R.get(), i, j), c.name, "correlation", i);
      for (int32_t p = 1; p <= kP; ++p)
        expect_close(elem(ini.corZr, i, p), elem(ZF.get(), i, p) / double(kN), c.name, "indicator-score correlation", i);
    }
  }
}

}  // namespace
