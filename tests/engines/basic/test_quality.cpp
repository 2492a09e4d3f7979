// Observed-sample quality measures on a two-group model whose group codes
// are not sorted in the data: invariants of the measures, the row order of
// the scores, and a component with one indicator.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "mg_driver.h"
#include "mg_quality.h"

#include <velmora/runtime/bootstrap/bootstrap_summaries.h>
#include <velmora/runtime/stats/component_quality.h>

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

constexpr int32_t kN = 40, kJ = 6, kP = 3;

// Deterministic data: three latent variables with a chain 1 -> 2 -> 3,
// indicators 1-3 on the first, 4-5 on the second, 6 alone on the third.
struct TwoGroupModel {
  std::vector<double> Z, G;
  TwoGroupModel() {
    uint64_t s = 12345;
    auto u = [&s] {
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      return double(s >> 11) / 9007199254740992.0;
    };
    auto normal = [&] { return u() + u() + u() + u() - 2.0; };
    Z.resize(size_t(kN) * kJ);
    G.resize(kN);
    for (int32_t r = 0; r < kN; ++r) {
      const double f1 = normal(), f2 = 0.6 * f1 + normal(), f3 = 0.5 * f2 + normal();
      const double f[6] = {f1, f1, f1, f2, f2, f3};
      const double load[6] = {0.9, 0.8, 0.7, 0.85, 0.75, 1.0};
      for (int32_t j = 0; j < kJ; ++j) Z[size_t(j) * kN + r] = load[j] * f[j] + 0.5 * normal() + j;
      G[r] = (r * 7) % 5 < 2 ? 7 : 3;  // codes 7 and 3 interleaved
    }
  }
};

void put(DynArrayF64* a, int32_t m, int32_t n, const std::vector<double>& v) {
  const int32_t size[2] = {m, n};
  velmora::runtime::copy_matrix(v.data(), size, 2, a);
}

// The data rows in `order` (row k of the inputs is row order[k] of the model).
void two_group_inputs(vb::MgInputs* in, double itmax, const std::vector<int32_t>& order = {}) {
  TwoGroupModel m;
  if (!order.empty()) {
    const TwoGroupModel from;
    for (int32_t k = 0; k < kN; ++k) {
      m.G[size_t(k)] = from.G[size_t(order[size_t(k)])];
      for (int32_t j = 0; j < kJ; ++j) m.Z[size_t(j) * kN + k] = from.Z[size_t(j) * kN + order[size_t(k)]];
    }
  }
  put(in->Z, kN, kJ, m.Z);
  put(in->G, kN, 1, m.G);
  std::vector<double> W(size_t(kJ) * kP, 0), C(size_t(kP) * kJ, 0), B(size_t(kP) * kP, 0);
  const int32_t comp[6] = {0, 0, 0, 1, 1, 2};
  for (int32_t j = 0; j < kJ; ++j) {
    W[size_t(comp[j]) * kJ + j] = 99;
    C[size_t(j) * kP + comp[j]] = 99;
  }
  B[size_t(1) * kP + 0] = 99;  // 1 -> 2
  B[size_t(2) * kP + 1] = 99;  // 2 -> 3
  put(in->W, kJ, kP, W);
  put(in->C, kP, kJ, C);
  put(in->B, kP, kP, B);
  put(in->Loadtype, 1, kP, {1, 1, 1});
  put(in->Vartype, 1, kJ, std::vector<double>(kJ, 0));
  put(in->loc_scale, 1, kP, {0, 0, 0});
  in->nbt = 0;
  in->itmax = itmax;
  in->ceps = 1e-6;
  in->moption = 0;
  in->missing_value = -9999;
  in->ini_flag = 0;
  in->progress_mode = 0;
}

class QualityOfTwoGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    vb::mg_alloc_records(&rec);
    vb::mg_create_record_arrays(&rec);
    two_group_inputs(&in, 100);
    vb::mg_run(in, rec, run);
  }
  void TearDown() override { vb::mg_free_records(&rec); }
  vb::MgInputs in;
  vb::MgRecords rec;
  vb::MgRunState run;
};

TEST_F(QualityOfTwoGroups, GroupsInAscendingCodeOrder) {
  ASSERT_EQ(run.C, 2);
  EXPECT_EQ(run.group_codes[0], 3);
  EXPECT_EQ(run.group_codes[1], 7);
  ASSERT_TRUE(rec.ini->converged);
}

TEST_F(QualityOfTwoGroups, CorrelationMatricesHaveTheirDiagonals) {
  const vb::MgIniRecord& ini = *rec.ini;
  const int32_t PC = kP * 2;
  for (int32_t k = 1; k <= PC; ++k) EXPECT_NEAR(elem(ini.latentcorr, k, k), 1.0, 1e-12) << k;
  for (int32_t g = 0; g < 2; ++g)
    for (int32_t j = 1; j <= kJ; ++j) EXPECT_EQ(elem(ini.corr_corres, g * kJ + j, j), 0.0);
  // Fornell-Larcker: root AVE on the diagonal, nothing above it or outside
  // the group blocks.
  for (int32_t g = 0; g < 2; ++g)
    for (int32_t p = 1; p <= kP; ++p) {
      const double ave = elem(ini.AVE, g + 1, p);
      EXPECT_DOUBLE_EQ(elem(ini.FLC, g * kP + p, g * kP + p), std::sqrt(ave));
      for (int32_t q = p + 1; q <= kP; ++q) EXPECT_EQ(elem(ini.FLC, g * kP + p, g * kP + q), 0.0);
    }
  EXPECT_EQ(elem(ini.FLC, kP + 1, 1), 0.0);
  EXPECT_NE(elem(ini.FLC, 2, 1), 0.0);
}

TEST_F(QualityOfTwoGroups, StandardisedScoresPerGroupInTheDataRowOrder) {
  const vb::MgIniRecord& ini = *rec.ini;
  ASSERT_EQ(rows(ini.LV_score_std), kN);
  const TwoGroupModel m;
  for (double code : {3.0, 7.0}) {
    for (int32_t p = 1; p <= kP; ++p) {
      double sum = 0, squares = 0, n = 0;
      for (int32_t r = 1; r <= kN; ++r)
        if (m.G[size_t(r - 1)] == code) {
          const double v = elem(ini.LV_score_std, r, p);
          sum += v;
          squares += v * v;
          ++n;
        }
      EXPECT_NEAR(sum / n, 0.0, 1e-12) << "code " << code << ", component " << p;
      EXPECT_NEAR(squares / n, 1.0, 1e-12) << "code " << code << ", component " << p;
    }
  }
  // The data as used comes back row for row.
  for (int32_t j = 1; j <= kJ; ++j)
    for (int32_t r = 1; r <= kN; ++r) EXPECT_EQ(elem(ini.Z_imp, r, j), m.Z[size_t(j - 1) * kN + r - 1]);
}

TEST_F(QualityOfTwoGroups, OneIndicatorComponent) {
  const vb::MgIniRecord& ini = *rec.ini;
  for (int32_t g = 1; g <= 2; ++g) {
    EXPECT_DOUBLE_EQ(elem(ini.AVE, g, 3), elem(ini.R2M, g, 6));
    EXPECT_TRUE(std::isnan(elem(ini.Alpha, g, 3)));
    const double l = elem(ini.C, (g - 1) * kP + 3, 6);
    EXPECT_NEAR(elem(ini.rho, g, 3), l * l, 1e-15);
    EXPECT_EQ(elem(ini.Dimension, g, 3), 0.0);
    // Pairs with the one-indicator component have no HTMT.
    EXPECT_TRUE(std::isnan(elem(ini.HTMT, (g - 1) * 3 + 2, 3)));
    EXPECT_FALSE(std::isnan(elem(ini.HTMT, (g - 1) * 3 + 1, 3)));
    EXPECT_FALSE(std::isnan(elem(ini.Alpha, g, 1)));
  }
  // Components of loading type 1 have no measurement VIFs.
  for (int64_t k = 0; k < element_count(ini.VIFm); ++k) EXPECT_TRUE(std::isnan(ini.VIFm->data[k]));
}

TEST_F(QualityOfTwoGroups, ConvexScoreMomentsAndPathEffects) {
  const vb::MgIniRecord& ini = *rec.ini;
  const TwoGroupModel m;
  for (int32_t g = 1; g <= 2; ++g) {
    const double code = run.group_codes[g - 1];
    for (int32_t p = 1; p <= kP; ++p) {
      double sum = 0, n = 0;
      for (int32_t r = 1; r <= kN; ++r)
        if (m.G[size_t(r - 1)] == code) {
          sum += elem(ini.LV_score_cvx, r, p);
          ++n;
        }
      EXPECT_NEAR(elem(ini.LV_MEAN_cvx, g, p), sum / n, 1e-10);
      EXPECT_GT(elem(ini.LV_VAR_cvx, g, p), 0.0);
    }
    const double b12 = elem(ini.B, (g - 1) * kP + 1, 2);
    EXPECT_DOUBLE_EQ(elem(ini.fsquared, 2, (g - 1) * kP + 1), b12 * b12 / (1 - b12 * b12));
    EXPECT_EQ(elem(ini.fsquared, 1, (g - 1) * kP + 2), 0.0);
  }
}

TEST(LoadingMembers, ExclusiveUnlessAnIndicatorLoadsElsewhere) {
  ArrayHolder<double> Cp;
  // Component 1: indicators 1, 2; component 2: indicators 2, 3; component 3: 4.
  put(Cp, 3, 4, {99, 0, 0, 99, 99, 0, 0, 99, 0, 0, 0, 99});
  const LoadingMembers a = loading_members(Cp, 1), c = loading_members(Cp, 3);
  EXPECT_EQ(a.members, (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(a.exclusive);
  EXPECT_EQ(c.members, (std::vector<int32_t>{4}));
  EXPECT_TRUE(c.exclusive);
}

// With the rows already in group order the scores are written where the
// caller reads them, without the group-order copy: each data row gets the
// same bits as when its group's rows are interleaved with the other's.
TEST(QualityScores, SameBitsWhetherTheRowsComeInGroupOrderOrNot) {
  const TwoGroupModel m;
  std::vector<int32_t> order;
  for (double code : {3.0, 7.0})
    for (int32_t r = 0; r < kN; ++r)
      if (m.G[size_t(r)] == code) order.push_back(r);
  struct Run {
    vb::MgInputs in;
    vb::MgRecords rec;
    vb::MgRunState run;
  } interleaved, sorted;
  for (Run* r : {&interleaved, &sorted}) {
    vb::mg_alloc_records(&r->rec);
    vb::mg_create_record_arrays(&r->rec);
    two_group_inputs(&r->in, 100, r == &sorted ? order : std::vector<int32_t>{});
    vb::mg_run(r->in, r->rec, r->run);
  }
  const vb::MgIniRecord &a = *interleaved.rec.ini, &b = *sorted.rec.ini;
  const struct {
    const char* name;
    const DynArrayF64 *from, *to;
  } scores[] = {{"standardised", a.LV_score_std, b.LV_score_std}, {"convex", a.LV_score_cvx, b.LV_score_cvx}};
  for (const auto& c : scores) {
    ASSERT_EQ(rows(c.to), kN) << c.name;
    ASSERT_EQ(cols(c.to), cols(c.from)) << c.name;
    for (int32_t p = 1; p <= cols(c.to); ++p)
      for (int32_t k = 1; k <= kN; ++k)
        EXPECT_EQ(elem(c.to, k, p), elem(c.from, order[size_t(k - 1)] + 1, p)) << c.name << " row " << k << ", component " << p;
  }
  vb::mg_free_records(&interleaved.rec);
  vb::mg_free_records(&sorted.rec);
}

}  // namespace

// With a nominal indicator the quality block reads its quantified column:
// the same block as of data holding that column in place of the codes.
TEST(QualityOfNominalIndicators, TheQuantifiedColumnStandsForTheCodes) {
  vb::MgInputs in;
  vb::MgRecords rec;
  vb::MgRunState run;
  vb::mg_alloc_records(&rec);
  vb::mg_create_record_arrays(&rec);
  two_group_inputs(&in, 300);
  // Indicator 4 cut into three bands whose codes run against its order.
  constexpr int32_t kNominal = 3;
  for (int32_t r = 1; r <= kN; ++r) {
    const double x = elem(in.Z.get(), r, kNominal + 1);
    elem(in.Z.get(), r, kNominal + 1) = x < 2.7 ? 2 : x < 3.4 ? 3 : 1;
  }
  std::vector<double> types(kJ, 0);
  types[kNominal] = 1;
  put(in.Vartype, 1, kJ, types);
  vb::mg_run(in, rec, run);
  ASSERT_TRUE(rec.ini->converged);

  vb::MgQualityInput q = vb::mg_quality_input(in, run);
  ASSERT_EQ(q.vartype, in.Vartype.get());
  using Field = DynArrayF64* vb::MgIniRecord::*;
  const std::pair<Field, const char*> fields[] = {
      {&vb::MgIniRecord::Alpha, "Alpha"}, {&vb::MgIniRecord::rho, "rho"}, {&vb::MgIniRecord::Dimension, "Dimension"},
      {&vb::MgIniRecord::corr_corres, "corr"}, {&vb::MgIniRecord::LV_score_cvx, "convex scores"},
      {&vb::MgIniRecord::LV_MEAN_cvx, "convex means"}};
  std::vector<std::vector<double>> got;
  for (const auto& [field, name] : fields) {
    const DynArrayF64* a = (*rec.ini).*field;
    got.emplace_back(a->data, a->data + element_count(a));
  }
  // The same block again, of data holding the quantified column.
  ArrayHolder<double> quantified;
  velmora::runtime::copy_array(run.grouped_data, quantified);
  for (int32_t g = 1; g <= run.C; ++g)
    for (int32_t r = int32_t(elem(run.row_ranges.get(), g, 1)); r <= int32_t(elem(run.row_ranges.get(), g, 2)); ++r)
      elem(quantified.get(), r, kNominal + 1) = elem(run.est_data.get(), r, (g - 1) * kJ + kNominal + 1);
  q.grouped_data = quantified;
  q.vartype = nullptr;
  vb::mg_quality_measures(q, *rec.ini);
  for (size_t f = 0; f < std::size(fields); ++f) {
    const DynArrayF64* want = (*rec.ini).*(fields[f].first);
    ASSERT_EQ(int64_t(got[f].size()), element_count(want)) << fields[f].second;
    for (int64_t k = 0; k < element_count(want); ++k)
      if (!(std::isnan(want->data[k]) && std::isnan(got[f][size_t(k)])))
        EXPECT_EQ(got[f][size_t(k)], want->data[k]) << fields[f].second << " " << k;
  }
  vb::mg_free_records(&rec);
}
