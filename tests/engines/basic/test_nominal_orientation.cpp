// Nominal and ordinal indicators of a nonlinear analysis in the bootstrap:
// each indicator's estimate lies inside its own percentile interval, and
// what no statistic may see (a nominal column's codes, the columns' units
// and origins, an indicator's direction) leaves the whole report as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../support/child_outputs.h"
#include "../support/school_models.h"
#include "../support/school_scores.h"
#include "../support/vorn_mg_library.h"

namespace velmora::basic::testing {
namespace {

using engine_testing::SchoolScores;

// Pupils whose age bands run weakly against their reading: the observed
// quantification of the bands runs against the codes' order.
SchoolScores scores() { return engine_testing::make_school_scores(1939, 0.0, -0.2); }

MgModel school_model(const SchoolScores& s, bool two_groups) {
  return engine_testing::school_mg_model(s, two_groups, s.vartype);
}

// A table of TableOutputs: K rows of [labels (3) | estimate | SE | lower | upper].
struct Table {
  const double* t;
  int64_t rows;
  double at(int64_t r, int c) const { return t[c * rows + r]; }
};
Table table_of(MgCall& c, int e) { return {c.out.table(e), c.out.table_count(e) / 7}; }

// The weights (labels: group, indicator, component) and loadings (group,
// component, indicator) tables, with the label column naming the indicator.
struct ParameterTable {
  int element, indicator_label;
};
constexpr ParameterTable kWeights{8, 1}, kLoadings{9, 2};

constexpr int kPaths = 10;

// agecat (1-based among the indicators) as textual's sign-fixing indicator.
constexpr double kAgecatCode = SchoolScores::kNominal + 1;

// Percentile bounds of 60 samples are order statistics 2 and 59, which a
// negated series trades.
MgOptions bootstrap_options(double samples) {
  MgOptions o;
  o.nbt = samples;
  o.itmax = 1000;
  o.ceps = 1e-12;
  o.dirp = ::testing::TempDir();
  return o;
}

TEST(NominalOrientation, EveryEstimateLiesInItsOwnInterval) {
  // With agecat fixing textual's sign, a sample fixed on its quantification
  // before orienting it came out reflected whole: every weight, loading and
  // path of textual outside its interval.
  const SchoolScores s = scores();
  for (bool fixed : {false, true})
    for (bool two : {false, true}) {
      SCOPED_TRACE(std::string(two ? "two groups" : "one group") + (fixed ? ", agecat fixes textual" : ""));
      MgModel m = school_model(s, two);
      if (fixed) m.loc_scale[1] = kAgecatCode;
      MgCall c = run_vorn_mg(m, bootstrap_options(100));
      ASSERT_EQ(c.result, 0);
      int nonmetric = 0;
      for (int element : {kWeights.element, kLoadings.element, kPaths}) {
        const Table t = table_of(c, element);
        for (int64_t r = 0; r < t.rows; ++r) {
          const double estimate = t.at(r, 3), lower = t.at(r, 5), upper = t.at(r, 6);
          EXPECT_TRUE(lower <= estimate && estimate <= upper)
              << "table " << element << " row " << r << " group " << t.at(r, 0) << ": " << estimate << " outside "
              << lower << " .. " << upper;
          const int label = element == kWeights.element ? 1 : 2;
          if (element != kPaths && s.vartype[size_t(int(t.at(r, label)) - 1)] != 0) ++nonmetric;
        }
      }
      EXPECT_EQ(nonmetric, two ? 8 : 4);
    }
}

// The report of a run, made in a process of its own so that every run
// draws the same samples: every TableOutputs value (fit rows, tables of
// estimates, SEs and bounds).
// With `quality`, the observed sample's quality block and scores follow:
// every IniOutputs element that no code, only a column's unit, may move.
using Report = std::vector<std::vector<double>>;
constexpr int kQuality[] = {api::ini::indicator_r2, api::ini::ave, api::ini::alpha, api::ini::rho,
                            api::ini::dimensionality, api::ini::fornell_larcker, api::ini::structural_r2,
                            api::ini::f_squared, api::ini::htmt, api::ini::htmt_matrix,
                            api::ini::scores_standardized, api::ini::scores_unstandardized,
                            api::ini::score_means, api::ini::score_variances, api::ini::component_correlations,
                            api::ini::indicator_correlations, api::ini::indicator_component_correlations};
Report report_of(const MgModel& m, const MgOptions& o, bool quality = false) {
  return engine_testing::ini_in_child([&] {
    MgCall c = run_vorn_mg(m, o);
    Report r = engine_testing::outputs_of(c.out, VORN_MG_TABLE_OUTPUTS, 0);
    if (quality)
      for (int e : kQuality) r.emplace_back(c.out.ini(e), c.out.ini(e) + c.out.ini_count(e));
    r.push_back({double(c.result)});
    return r;
  });
}

// The largest difference of `got` from `want`, each relative to the
// largest value of its table; NaN matches NaN.
double largest_change(const Report& want, const Report& got) {
  double worst = want.size() == got.size() ? 0.0 : 1.0;
  for (size_t e = 0; e < want.size() && e < got.size(); ++e) {
    if (want[e].size() != got[e].size()) return 1.0;
    double scale = 0;
    for (double x : want[e])
      if (std::isfinite(x)) scale = std::max(scale, std::fabs(x));
    for (size_t k = 0; k < want[e].size(); ++k) {
      if (std::isnan(want[e][k]) && std::isnan(got[e][k])) continue;
      const double d = std::fabs(got[e][k] - want[e][k]);
      const double r = std::isnan(d) ? 1.0 : scale > 0 ? d / scale : d;
      worst = std::max(worst, r);
    }
  }
  return worst;
}

// Turns over indicator j's rows of the weights and loadings tables:
// estimate and bounds negated (the bounds trading places), SE as it is.
void turn_over(Report& r, int j) {
  for (const ParameterTable& p : {kWeights, kLoadings}) {
    std::vector<double>& v = r[size_t(p.element)];
    const int64_t rows = int64_t(v.size()) / 7;
    for (int64_t k = 0; k < rows; ++k) {
      if (int(v[size_t(p.indicator_label * rows + k)]) - 1 != j) continue;
      const double lower = v[size_t(5 * rows + k)], upper = v[size_t(6 * rows + k)];
      v[size_t(3 * rows + k)] = -v[size_t(3 * rows + k)];
      v[size_t(5 * rows + k)] = -upper;
      v[size_t(6 * rows + k)] = -lower;
    }
  }
}

// The nominal column's codes mapped through `to`.
std::function<void(SchoolScores&)> recode(std::function<double(double)> to, int column = SchoolScores::kNominal) {
  return [to, column](SchoolScores& d) {
    for (int n = 0; n < SchoolScores::kRows; ++n) d.at(n, column) = to(d.at(n, column));
  };
}

TEST(NominalOrientation, TheReportDoesNotSeeCodesUnitsOrDirections) {
  const SchoolScores s = scores();
  struct Case {
    const char* name;
    std::function<void(SchoolScores&)> change;
    int negated;  // 0-based indicator whose weight, loading and bounds turn over, -1 none
    bool quality;  // the quality block compared too (no column's unit changes)
  };
  const Case cases[] = {
      {"nominal codes permuted", recode([](double x) { return x == 1 ? 3 : x == 2 ? 1 : 2; }), -1, true},
      {"nominal codes 10, 20, 30", recode([](double x) { return 10 * x; }), -1, true},
      {"nominal codes 0, 1, 2", recode([](double x) { return x - 1; }), -1, true},
      {"nominal codes 1, 3, 4 (one unused)", recode([](double x) { return x == 1 ? 1 : x + 1; }), -1, true},
      {"nominal codes negative and far apart", recode([](double x) { return x == 1 ? -7 : x == 2 ? 1e6 : 0; }), -1, true},
      {"ordinal codes renamed in order",
       recode([](double x) { return x * x + 10; }, SchoolScores::kOrdinal), -1, true},
      {"every column shifted and scaled", [](SchoolScores& d) {
         for (int j = 0; j < SchoolScores::kColumns; ++j) {
           if (j == SchoolScores::kNominal) continue;  // the permutations above are its relabellings
           for (int n = 0; n < SchoolScores::kRows; ++n) d.at(n, j) = (0.5 + j) * d.at(n, j) + 100.0 * j - 7.0;
         }
       }, -1, false},
      {"a continuous indicator negated", recode([](double x) { return -x; }, 4), 4, false},
  };
  for (bool fixed : {false, true})
    for (bool two : {false, true}) {
      MgModel model = school_model(s, two);
      if (fixed) model.loc_scale[1] = kAgecatCode;
      const Report base = report_of(model, bootstrap_options(60)),
                   base_quality = report_of(model, bootstrap_options(60), true);
      ASSERT_EQ(base.back(), std::vector<double>{0.0});
      for (const Case& c : cases) {
        const std::string where = std::string(two ? ", two groups" : "") + (fixed ? ", agecat fixes textual" : "");
        SCOPED_TRACE(c.name + where);
        SchoolScores changed = s;
        c.change(changed);
        MgModel m = school_model(changed, two);
        m.loc_scale = model.loc_scale;
        Report got = report_of(m, bootstrap_options(60), c.quality);
        if (c.negated >= 0) turn_over(got, c.negated);
        const double worst = largest_change(c.quality ? base_quality : base, got);
        std::printf("%s%s: largest change %.3g\n", c.name, where.c_str(), worst);
        EXPECT_LT(worst, 1e-9);
      }
    }
}

}  // namespace
}  // namespace velmora::basic::testing
