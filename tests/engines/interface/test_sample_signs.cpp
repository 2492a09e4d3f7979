// Bootstrap samples whose components come out reflected, in every engine.
// A weak fixture (few rows) stores its samples; the same samples are run
// again with the signs their fits gave (VELMORA_SAMPLE_SIGNS=as_fitted) and
// aligned. Some samples come out reflected; the aligned run gives the same
// fit and prediction-error series bit for bit, every parameter series
// differs from the fitted one by the reflections alone, no aligned
// component points against the observed one, the tables are the summaries
// of the aligned series, and loadings whose fitted intervals straddle 0
// no longer do. A run in which nothing is reflected, and one whose every
// component has its sign-fixing indicator, give every output bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mg_model_variants.h"
#include "report_fixture.h"
#include "../higher_order/vorn_mg_ho2_library.h"
#include "../interaction/vorn_lint_library.h"
#include "../multilevel/vorn_multilevel_library.h"
#include "../regularized/vorn_reg_library.h"
#include "../support/quiet_run.h"
#include "../support/replicate_checks.h"
#include "../support/vorn_mg_library.h"

namespace velmora::engine_testing {
namespace {

using basic::testing::MgModel;
using basic::testing::MgStoredSamples;
using Values = std::vector<std::vector<double>>;

constexpr int kSamples = 200;

struct Outputs {
  Values table, etc;
  std::vector<int32_t> converged;  // per sample
  MgStoredSamples stored;
};

// Bit for bit, NaN included.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}
bool same_bits(const Values& a, const Values& b) {
  if (a.size() != b.size()) return false;
  for (size_t e = 0; e < a.size(); ++e)
    if (!same_bits(a[e], b[e])) return false;
  return true;
}

template <class Call>
Outputs outputs_of(Call& c, int tables, int etcs) {
  EXPECT_TRUE(c.out.damaged().empty());
  EXPECT_EQ(c.out.converged()[0], 1);
  Outputs o;
  for (int e = 0; e < tables; ++e) o.table.emplace_back(c.out.table(e), c.out.table(e) + c.out.table_count(e));
  for (int e = 0; e < etcs; ++e) o.etc.emplace_back(c.out.etc(e), c.out.etc(e) + c.out.etc_count(e));
  o.converged.assign(c.out.converged() + 1, c.out.converged() + c.out.ini_count(0));
  return o;
}

// X -> F1 -> F2 and X -> F2, three indicators each loading `load` on their
// component, paths `path`; few rows make the components weak.
MgModel weak_model(int N, int groups, unsigned seed, double path, double load) {
  MgModel m = basic::testing::make_model(N, 9, 3, groups, seed);
  m.B[size_t(2) * 3 + 0] = 99;  // X -> F2
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  for (int n = 0; n < N; ++n) {
    const double x = normal(gen), f1 = path * x + normal(gen), f2 = path * (f1 + x) + normal(gen);
    const double eta[3] = {x, f1, f2};
    for (int j = 0; j < 9; ++j) m.Z[size_t(j) * N + n] = load * eta[j / 3] + std::sqrt(1 - load * load) * normal(gen);
  }
  return m;
}

// Where an engine leaves its parameter tables (TableOutputs) and their
// replicates (EtcOutputs); -1 for none.
struct Layout {
  int W, C, B, W2;
  int W_reps, C_reps, B_reps, W2_reps;
};
constexpr Layout kBasicLayout{8, 9, 10, -1, 6, 7, 8, -1};
constexpr Layout kHo2Layout{8, 9, 10, 12, 6, 8, 9, 7};

// How one engine runs the fixture: stores kSamples samples (reuse null) or
// reuses them; the constructs 1..P1 are first-order components, P1+1..NP
// either product terms of `terms` or second-order components.
struct Case {
  const char* name;
  std::function<Outputs(const MgStoredSamples* reuse, const std::vector<double>& loc_scale)> run;
  Layout at;
  int P1, NP;
  std::vector<std::pair<int, int>> terms;
  bool second_order = false;
  int weight_groups = 1;  // groups with weights of their own
  // The fitted intervals of loadings straddle 0 mostly by reflected samples.
  bool reflections_spread_loadings = false;
};

std::string folder() { return (std::filesystem::current_path() / "timer").string(); }

template <class Options>
void settle(Options& o, const MgStoredSamples* reuse) {
  o.dirp = folder();
  o.progress_mode = 0;
  o.nbt = reuse ? 0 : kSamples;
  o.store = reuse == nullptr;
}

// One quiet call, `call()` with `o` settled for the store run (reuse
// null) or the reuse run: its outputs and the store run's samples.
template <class Options, class Call>
Outputs stored_or_reused(Options& o, const MgStoredSamples* reuse, int tables, int etcs, Call call) {
  settle(o, reuse);
  return quiet([&] {
    auto c = call();
    Outputs out = outputs_of(c, tables, etcs);
    if (!reuse) out.stored = stored_samples(c);  // the engine's own, found by the call's type
    return out;
  });
}

Outputs run_basic(MgModel m, const MgStoredSamples* reuse, const std::vector<double>& loc_scale) {
  if (!loc_scale.empty()) m.loc_scale = loc_scale;
  basic::testing::MgOptions o;
  o.reuse = reuse;
  return stored_or_reused(o, reuse, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS,
                          [&] { return basic::testing::run_vorn_mg(m, o); });
}

Outputs run_regularized(MgModel m, const MgStoredSamples* reuse, const std::vector<double>& loc_scale) {
  if (!loc_scale.empty()) m.loc_scale = loc_scale;
  regularized::testing::RegOptions o;
  o.reuse = reuse;
  o.lnorm = 1;
  o.grid_B = {0.05};
  return stored_or_reused(o, reuse, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS,
                          [&] { return regularized::testing::run_vorn_reg(m, o); });
}

Outputs run_interaction(MgModel m, const MgStoredSamples* reuse, const std::vector<double>& loc_scale) {
  if (!loc_scale.empty()) m.loc_scale = loc_scale;
  interaction::testing::LintModel lm{m, {{1, 2}}};
  interaction::testing::LintOptions o;
  o.reuse = reuse;
  return stored_or_reused(o, reuse, VORN_LINT_TABLE_OUTPUTS, VORN_LINT_ETC_OUTPUTS,
                          [&] { return interaction::testing::run_vorn_lint(lm, o); });
}

Outputs run_multilevel(MgModel m, const MgStoredSamples* reuse, const std::vector<double>& loc_scale) {
  if (!loc_scale.empty()) m.loc_scale = loc_scale;
  multilevel::testing::MlOptions o;
  o.stored = reuse;
  return stored_or_reused(o, reuse, VORN_MULTILEVEL_TABLE_OUTPUTS, VORN_MULTILEVEL_ETC_OUTPUTS,
                          [&] { return multilevel::testing::run_vorn_multilevel(m, o); });
}

// The weak fixture's data under a second-order component over X and F1,
// which leads into both and into F2.
Outputs run_higher_order(const MgModel& weak, const MgStoredSamples* reuse,
                         const std::vector<double>& loc_scale) {
  higher_order::testing::Ho2Model m = higher_order::testing::make_ho2_model(weak.N, 3, 1, 3, weak.groups());
  m.Z = weak.Z;
  m.G = weak.G;
  if (!loc_scale.empty()) {
    m.loc_scale.assign(loc_scale.begin(), loc_scale.begin() + 3);
    m.hi_loc_scale.assign(loc_scale.begin() + 3, loc_scale.end());
  }
  higher_order::testing::Ho2Options o;
  o.reuse = reuse;
  return stored_or_reused(o, reuse, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS,
                          [&] { return higher_order::testing::run_vorn_mg_ho2(m, o); });
}

// One parameter table, 7 columns [group | row | column | estimate | SE |
// lower | upper], and its replicates (rows as the table's, kSamples columns).
struct Table {
  const std::vector<double>* t;
  const std::vector<double>* reps;
  int64_t rows() const { return int64_t(t->size()) / 7; }
  double at(int64_t r, int c) const { return (*t)[size_t(c * rows() + r)]; }
  double rep(int64_t r, int64_t b) const { return (*reps)[size_t(b * rows() + r)]; }
  // 0-based group; engine_multilevel labels its pooled rows group 0.
  int group(int64_t r) const { return std::max(int(at(r, 0)), 1) - 1; }
};

Table table_of(const Outputs& o, int table, int reps) { return {&o.table[size_t(table)], &o.etc[size_t(reps)]}; }

// The signs of every construct of every sample of the fitted series
// against the observed estimates: sign[b][(g - 1) NP + q - 1].
using Signs = std::vector<std::vector<int>>;

Signs reflections(const Case& k, const Outputs& fitted, int groups, const std::vector<bool>& fixed) {
  Signs s(kSamples, std::vector<int>(size_t(groups * k.NP), 1));
  const Table W = table_of(fitted, k.at.W, k.at.W_reps);
  for (int64_t b = 0; b < kSamples; ++b) {
    std::vector<double> sum(size_t(groups * k.NP), 0.0);
    for (int64_t r = 0; r < W.rows(); ++r)
      sum[size_t(W.group(r) * k.NP + int(W.at(r, 2)) - 1)] += W.rep(r, b) * W.at(r, 3);
    for (int g = 0; g < groups; ++g)
      for (int p = 0; p < k.P1; ++p)
        if (!fixed[size_t(p)] && sum[size_t(g * k.NP + p)] < 0) s[size_t(b)][size_t(g * k.NP + p)] = -1;
    for (size_t t = 0; t < k.terms.size(); ++t)
      for (int g = 0; g < groups; ++g) {
        std::vector<int>& sg = s[size_t(b)];
        sg[size_t(g * k.NP + k.P1) + t] =
            sg[size_t(g * k.NP + k.terms[t].first - 1)] * sg[size_t(g * k.NP + k.terms[t].second - 1)];
      }
    if (!k.second_order) continue;
    // A second-order component against its weights over the aligned members.
    const Table W2 = table_of(fitted, k.at.W2, k.at.W2_reps);
    std::vector<double> sum2(size_t(groups * k.NP), 0.0);
    for (int64_t r = 0; r < W2.rows(); ++r) {
      const int g = W2.group(r), member = int(W2.at(r, 1)) - 1, h = int(W2.at(r, 2)) - 1;
      sum2[size_t(g * k.NP + h)] += s[size_t(b)][size_t(g * k.NP + member)] * W2.rep(r, b) * W2.at(r, 3);
    }
    for (int g = 0; g < groups; ++g)
      for (int h = k.P1; h < k.NP; ++h)
        if (!fixed[size_t(h)] && sum2[size_t(g * k.NP + h)] < 0) s[size_t(b)][size_t(g * k.NP + h)] = -1;
  }
  return s;
}

// Every replicate of the aligned table is the fitted one times the signs of
// the constructs it joins: a weight its component's (times a member's for
// a second-order weight), a loading its component's, a path both ends'.
void expect_reflected_by(const Table& aligned, const Table& fitted, const Signs& s, int NP,
                         std::function<int(const std::vector<int>&, int g, int row, int col)> sign_of,
                         const char* what) {
  ASSERT_EQ(aligned.rows(), fitted.rows()) << what;
  for (int64_t r = 0; r < aligned.rows(); ++r) {
    for (int c = 0; c < 4; ++c) ASSERT_EQ(aligned.at(r, c), fitted.at(r, c)) << what << " row " << r;
    const int g = aligned.group(r), row = int(aligned.at(r, 1)), col = int(aligned.at(r, 2));
    for (int64_t b = 0; b < kSamples; ++b) {
      const double x = fitted.rep(r, b), want = sign_of(s[size_t(b)], g * NP, row, col) < 0 ? -x : x;
      ASSERT_EQ(aligned.rep(r, b), want) << what << " row " << r << " sample " << b + 1;
    }
  }
}

// SE and bounds of every row from its replicates: the standard deviation
// and the order statistics at the engines' percentile positions.
// Only the converged samples enter them.
void expect_summaries_of_series(const Table& t, const std::vector<int32_t>& converged, const char* what) {
  const int64_t kept = std::count(converged.begin(), converged.end(), 1);
  ASSERT_GT(kept, kSamples / 2);
  const int64_t lo = std::max<int64_t>(1, std::lround(0.025 * double(kept))), hi = std::lround(0.975 * double(kept));
  for (int64_t r = 0; r < t.rows(); ++r) {
    std::vector<double> x;
    for (int64_t b = 0; b < kSamples; ++b)
      if (converged[size_t(b)] == 1) x.push_back(t.rep(r, b));
    EXPECT_NEAR(t.at(r, 4), sample_sd(x), 1e-12 * (1 + sample_sd(x))) << what << " row " << r;
    std::sort(x.begin(), x.end());
    EXPECT_EQ(t.at(r, 5), x[size_t(lo - 1)]) << what << " row " << r;
    EXPECT_EQ(t.at(r, 6), x[size_t(hi - 1)]) << what << " row " << r;
  }
}

std::vector<Case> cases() {
  using Run = std::function<Outputs(const MgStoredSamples*, const std::vector<double>&)>;
  using Engine = Outputs (*)(MgModel, const MgStoredSamples*, const std::vector<double>&);
  // The weak fixture of N rows per group, seed `seed`, run by `run`.
  auto on = [](int N, int groups, unsigned seed, Engine run) -> Run {
    const MgModel m = weak_model(N * groups, groups, seed, 0.2, 0.7);
    return [=](const MgStoredSamples* r, const std::vector<double>& f) { return run(m, r, f); };
  };
  Run nonmetric = [m = weak_model(10, 1, 2, 0.2, 0.7)](const MgStoredSamples* r, const std::vector<double>& f) {
    MgModel v = m;
    basic::testing::make_variant(v, 2, 0);
    return run_basic(v, r, f);
  };
  Run higher = [m = weak_model(10, 1, 3, 0.2, 0.7)](const MgStoredSamples* r, const std::vector<double>& f) {
    return run_higher_order(m, r, f);
  };
  return {
      {"basic, one group", on(10, 1, 3, run_basic), kBasicLayout, 3, 3, {}, false, 1},
      {"basic, two groups", on(10, 2, 2, run_basic), kBasicLayout, 3, 3, {}, false, 2},
      {"nonmetric, ordinal indicators", nonmetric, kBasicLayout, 3, 3, {}, false, 1},
      {"regularized", on(10, 1, 3, run_regularized), kBasicLayout, 3, 3, {}, false, 1},
      {"interaction, X x F1 into F2", on(10, 1, 6, run_interaction), kBasicLayout, 3, 4, {{1, 2}}, false, 1},
      {"higher order", higher, kHo2Layout, 3, 4, {}, true, 1},
      // The weights are common to the clusters.
      {"multilevel, 8 clusters of 5 rows", on(5, 8, 7, run_multilevel), kBasicLayout, 3, 3, {}, false, 1, true},
  };
}

class SampleSigns : public basic::testing::WorkFolderTest {
 protected:
  SampleSigns() : WorkFolderTest("sample_signs") {}
  void TearDown() override {
    unsetenv("VELMORA_SAMPLE_SIGNS");
    WorkFolderTest::TearDown();
  }
  // The run on `stored` with the fitted signs, then aligned.
  static std::pair<Outputs, Outputs> fitted_and_aligned(const Case& k, const MgStoredSamples& stored,
                                                        const std::vector<double>& loc_scale = {}) {
    setenv("VELMORA_SAMPLE_SIGNS", "as_fitted", 1);
    Outputs fitted = k.run(&stored, loc_scale);
    unsetenv("VELMORA_SAMPLE_SIGNS");
    return {std::move(fitted), k.run(&stored, loc_scale)};
  }
};

TEST_F(SampleSigns, ReflectedSamplesAreAlignedInEveryEngine) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    const Outputs stored = k.run(nullptr, {});
    const auto [fitted, aligned] = fitted_and_aligned(k, stored.stored);
    const Signs s = reflections(k, fitted, k.weight_groups, std::vector<bool>(size_t(k.NP), false));
    int reflected = 0;
    for (const std::vector<int>& sample : s) reflected += std::count(sample.begin(), sample.end(), -1) > 0;
    EXPECT_GE(reflected, 5);
    EXPECT_LT(reflected, kSamples / 4);
    // The store run aligned its own samples as the reuse does. A nonmetric
    // store maps its out-of-bag rows through each sample's quantification,
    // from its draw, which the reused arrays do not hold: its prediction
    // errors are its own.
    Values head = stored.table, reused = aligned.table;
    if (std::string(k.name).rfind("nonmetric", 0) == 0)
      head[api::table::prediction_errors] = reused[api::table::prediction_errors] = {};
    EXPECT_TRUE(same_bits(head, reused));
    // Fit and prediction errors do not depend on the signs.
    for (int e = 0; e < 6; ++e) EXPECT_TRUE(same_bits(aligned.etc[size_t(e)], fitted.etc[size_t(e)])) << "series " << e;
    for (int e = 0; e < 7; ++e) EXPECT_TRUE(same_bits(aligned.table[size_t(e)], fitted.table[size_t(e)])) << "fit row " << e;
    EXPECT_EQ(aligned.converged, fitted.converged);

    const int NP = k.NP;
    // Weights (group, indicator, component), loadings (group, component,
    // indicator), paths and second-order weights by both their ends.
    auto last = [](const std::vector<int>& s, int g, int, int col) { return s[size_t(g + col - 1)]; };
    auto first = [](const std::vector<int>& s, int g, int row, int) { return s[size_t(g + row - 1)]; };
    auto both = [](const std::vector<int>& s, int g, int row, int col) {
      return s[size_t(g + row - 1)] * s[size_t(g + col - 1)];
    };
    const Layout& at = k.at;
    const Table Wa = table_of(aligned, at.W, at.W_reps), Ca = table_of(aligned, at.C, at.C_reps),
                Ba = table_of(aligned, at.B, at.B_reps);
    expect_reflected_by(Wa, table_of(fitted, at.W, at.W_reps), s, NP, last, "weights");
    expect_reflected_by(Ca, table_of(fitted, at.C, at.C_reps), s, NP, first, "loadings");
    expect_reflected_by(Ba, table_of(fitted, at.B, at.B_reps), s, NP, both, "paths");
    std::vector<Table> tables{Wa, Ca, Ba};
    if (at.W2 >= 0) {
      tables.push_back(table_of(aligned, at.W2, at.W2_reps));
      expect_reflected_by(tables.back(), table_of(fitted, at.W2, at.W2_reps), s, NP, both, "second-order weights");
    }
    // No aligned sample points against the observed one.
    for (const std::vector<int>& sample : reflections(k, aligned, k.weight_groups, std::vector<bool>(size_t(NP), false)))
      ASSERT_EQ(std::count(sample.begin(), sample.end(), -1), 0);
    for (const Table& t : tables) expect_summaries_of_series(t, aligned.converged, "table");

    // Loadings of 0.6 and more: where reflections spread them, nearly all
    // whose fitted bounds straddle 0 have aligned bounds above 0.
    if (!k.reflections_spread_loadings) continue;
    const Table Cf = table_of(fitted, at.C, at.C_reps);
    int straddled = 0, still = 0;
    for (int64_t r = 0; r < Ca.rows(); ++r) {
      if (Ca.at(r, 3) < 0.6) continue;
      straddled += Cf.at(r, 5) < 0 && Cf.at(r, 6) > 0;
      still += !(Ca.at(r, 5) > 0);
    }
    EXPECT_GE(straddled, 4);
    EXPECT_LE(still, 1);
  }
}

// A component with its sign-fixing indicator keeps the estimation's rule:
// with every sign fixed, nothing is reflected and every output keeps its
// bits.
TEST_F(SampleSigns, FixedSignsLeaveEveryOutput) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    std::vector<double> fixing;  // the first indicator of each component, the first member
    for (int p = 0; p < k.P1; ++p) fixing.push_back(3 * p + 1);
    for (int h = k.P1; h < k.NP && k.second_order; ++h) fixing.push_back(1);
    const Outputs stored = k.run(nullptr, fixing);
    const auto [fitted, aligned] = fitted_and_aligned(k, stored.stored, fixing);
    EXPECT_TRUE(same_bits(fitted.table, aligned.table));
    EXPECT_TRUE(same_bits(fitted.etc, aligned.etc));
  }
}

// Well-determined data reflect no sample: both runs give every output bit
// for bit.
TEST_F(SampleSigns, WellDeterminedDataReflectNothing) {
  const MgModel m = basic::testing::make_model(120, 9, 3, 2, 11);
  const Outputs stored = run_basic(m, nullptr, {});
  setenv("VELMORA_SAMPLE_SIGNS", "as_fitted", 1);
  const Outputs fitted = run_basic(m, &stored.stored, {});
  unsetenv("VELMORA_SAMPLE_SIGNS");
  const Outputs aligned = run_basic(m, &stored.stored, {});
  EXPECT_TRUE(same_bits(fitted.table, aligned.table));
  EXPECT_TRUE(same_bits(fitted.etc, aligned.etc));
  EXPECT_TRUE(same_bits(stored.table, aligned.table));
}

}  // namespace
}  // namespace velmora::engine_testing
