// The observed sample of continuous data takes GFI, SRMR, the
// residual correlations, the indicators' correlations and their
// correlations with the scores from Z'Z and its products with the weights:
// they agree with those summed over the rows, also where an indicator is
// so well explained that its residual is left to the rows.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "mg_driver.h"
#include "mg_fit.h"
#include "mg_quality.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

constexpr int32_t kN = 120, kJ = 6;

void put(DynArrayF64* a, std::vector<int32_t> size, const std::vector<double>& v) {
  copy_matrix(v.data(), size.data(), int32_t(size.size()), a);
}

// Two components of three indicators, a path 1 -> 2; `noise` is the first
// indicator's own share (the others' is 0.4). `single`: the last indicator
// is a component of its own (its residual is zero), a path 1 -> 3. With two
// groups the codes 2 and 1 alternate over the rows.
void model_inputs(vb::MgInputs* in, double noise, bool single, int groups) {
  uint64_t s = 4242;
  auto u = [&s] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return double(s >> 11) / 9007199254740992.0 - 0.5;
  };
  std::vector<double> Z(size_t(kN) * kJ);
  for (int32_t r = 0; r < kN; ++r) {
    const double f1 = u() + u(), f2 = 0.6 * f1 + 0.6 * u();
    const double v[kJ] = {f1 + noise * u(), f1 + 0.4 * u(), f1 + 0.4 * u(),
                          f2 + 0.4 * u(), f2 + 0.4 * u(), 3.0 * f2 + 100.0 + 0.4 * u()};
    for (int32_t j = 0; j < kJ; ++j) Z[size_t(j) * kN + r] = v[j];
  }
  put(in->Z, {kN, kJ}, Z);
  std::vector<double> G(kN);
  for (int32_t r = 0; r < kN; ++r) G[size_t(r)] = r % 2 == 0 ? 2 : 1;
  if (groups == 2) put(in->G, {kN, 1}, G);
  else put(in->G, {0, 1}, {});
  if (single) {
    put(in->W, {kJ, 3}, {99, 99, 99, 0, 0, 0, 0, 0, 0, 99, 99, 0, 0, 0, 0, 0, 0, 99});
    put(in->C, {3, kJ}, {99, 0, 0, 99, 0, 0, 99, 0, 0, 0, 99, 0, 0, 99, 0, 0, 0, 99});
    put(in->B, {3, 3}, {0, 0, 0, 99, 0, 0, 99, 0, 0});
    put(in->Loadtype, {1, 3}, {1, 1, 1});
    put(in->loc_scale, {1, 3}, {0, 0, 0});
  } else {
    put(in->W, {kJ, 2}, {99, 99, 99, 0, 0, 0, 0, 0, 0, 99, 99, 99});
    put(in->C, {2, kJ}, {99, 0, 99, 0, 99, 0, 0, 99, 0, 99, 0, 99});
    put(in->B, {2, 2}, {0, 0, 99, 0});
    put(in->Loadtype, {1, 2}, {1, 1});
    put(in->loc_scale, {1, 2}, {0, 0});
  }
  put(in->Vartype, {1, kJ}, {0, 0, 0, 0, 0, 0});
  in->nbt = 0;
  in->itmax = 300;
  in->ceps = 1e-10;
  in->moption = 0;
  in->missing_value = -9999;
  in->ini_flag = 0;
  in->progress_mode = 0;
}

struct DriverRun {
  vb::MgInputs in;
  vb::MgRecords rec;
  vb::MgRunState run;
  DriverRun(double noise, bool single, int groups) {
    vb::mg_alloc_records(&rec);
    vb::mg_create_record_arrays(&rec);
    model_inputs(&in, noise, single, groups);
    vb::mg_run(in, rec, run);
  }
  ~DriverRun() { vb::mg_free_records(&rec); }
};

void expect_near_all(const DynArrayF64* got, const DynArrayF64* want, const char* what, const char* name) {
  ASSERT_EQ(element_count(got), element_count(want)) << name << " " << what;
  for (int64_t k = 0; k < element_count(want); ++k) {
    const double a = got->data[k], b = want->data[k];
    if (std::isnan(b)) EXPECT_TRUE(std::isnan(a)) << name << " " << what << " " << k;
    else EXPECT_NEAR(a, b, 1e-13) << name << " " << what << " " << k;
  }
}

TEST(ObservedFit, FromTheProductsAsFromTheRows) {
  const struct {
    const char* name;
    double noise;
    bool single;
    int groups;
  } cases[] = {{"ordinary indicators", 0.4, false, 1},
               {"an indicator its component all but explains", 1e-5, false, 1},
               {"an indicator that is its component", 0.4, true, 1},
               {"ordinary indicators, two groups", 0.4, false, 2},
               {"an indicator its component all but explains, two groups", 1e-5, false, 2},
               {"an indicator that is its component, two groups", 0.4, true, 2}};
  for (const auto& c : cases) {
    DriverRun fast(c.noise, c.single, c.groups);
    ASSERT_TRUE(fast.rec.ini->converged) << c.name;
    const vb::MgRunState& run = fast.run;
    // The rows' own figures: the fit summed over the residual rows ...
    vb::MgFitScratch own;
    ArrayHolder<double> residual_corr;
    double GFI = 0, SRMR = 0;
    vb::mg_fit_gfi_srmr(run.est_data, run.Wb, run.Ab, run.J, run.P, run.C, run.row_ranges->data,
                        run.row_ranges->size, &GFI, &SRMR, residual_corr, own);
    EXPECT_NEAR(fast.rec.ini->GFI, GFI, 1e-13) << c.name;
    EXPECT_NEAR(fast.rec.ini->SRMR, SRMR, 1e-13) << c.name;
    expect_near_all(run.residual_corr, residual_corr, "residual correlations", c.name);
    // ... and the quality measures from the data's rows.
    DriverRun rows(c.noise, c.single, c.groups);
    vb::MgQualityInput q = vb::mg_quality_input(rows.in, rows.run);
    q.unit_data_standardise_grouped = false;
    q.unit_cross = nullptr;
    q.residual_corr = residual_corr;
    q.centred = nullptr;
    vb::mg_quality_measures(q, *rows.rec.ini);
    const vb::MgIniRecord &a = *fast.rec.ini, &b = *rows.rec.ini;
    expect_near_all(a.corr_corres, b.corr_corres, "correlations", c.name);
    expect_near_all(a.corZr, b.corZr, "indicator-score correlations", c.name);
    expect_near_all(a.AVE, b.AVE, "AVE", c.name);
    expect_near_all(a.rho, b.rho, "rho", c.name);
    expect_near_all(a.Alpha, b.Alpha, "alpha", c.name);
    expect_near_all(a.Dimension, b.Dimension, "dimension", c.name);
    expect_near_all(a.Matrix_HTMT, b.Matrix_HTMT, "HTMT", c.name);
  }
}

}  // namespace
