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

// The HTMT ratios take the indicators' correlations with their signs (a
// negated indicator leaves them without a root).
constexpr int kHtmt = 7;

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

TEST(NominalOrientation, EveryNonmetricEstimateLiesInItsOwnInterval) {
  const SchoolScores s = scores();
  for (bool two : {false, true}) {
    SCOPED_TRACE(two ? "two groups" : "one group");
    MgCall c = run_vorn_mg(school_model(s, two), bootstrap_options(100));
    ASSERT_EQ(c.result, 0);
    int seen = 0;
    for (const ParameterTable& p : {kWeights, kLoadings}) {
      const Table t = table_of(c, p.element);
      for (int64_t r = 0; r < t.rows; ++r) {
        const int indicator = int(t.at(r, p.indicator_label)) - 1;
        if (s.vartype[size_t(indicator)] == 0) continue;
        ++seen;
        const double estimate = t.at(r, 3), lower = t.at(r, 5), upper = t.at(r, 6);
        EXPECT_TRUE(lower <= estimate && estimate <= upper)
            << s.names[size_t(indicator)] << " in table " << p.element << " group " << t.at(r, 0) << ": "
            << estimate << " outside " << lower << " .. " << upper;
      }
    }
    EXPECT_EQ(seen, two ? 8 : 4);
  }
}

// The report of a run, made in a process of its own so that every run
// draws the same samples: every TableOutputs value (fit rows, tables of
// estimates, SEs and bounds).
using Report = std::vector<std::vector<double>>;
Report report_of(const MgModel& m, const MgOptions& o) {
  return engine_testing::ini_in_child([&] {
    MgCall c = run_vorn_mg(m, o);
    Report r = engine_testing::outputs_of(c.out, VORN_MG_TABLE_OUTPUTS, 0);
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

TEST(NominalOrientation, TheReportDoesNotSeeCodesUnitsOrDirections) {
  const SchoolScores s = scores();
  struct Case {
    const char* name;
    std::function<void(SchoolScores&)> change;
    int negated;  // 0-based indicator whose weight, loading and bounds turn over, -1 none
    std::vector<int> left_out;  // TableOutputs not compared
  };
  const Case cases[] = {
      {"nominal codes relabelled", [](SchoolScores& d) {
         for (int n = 0; n < SchoolScores::kRows; ++n) {
           double& x = d.at(n, SchoolScores::kNominal);
           x = x == 1 ? 3 : x == 2 ? 1 : 2;
         }
       }, -1, {}},
      {"every column shifted and scaled", [](SchoolScores& d) {
         for (int j = 0; j < SchoolScores::kColumns; ++j) {
           if (j == SchoolScores::kNominal) continue;  // its codes are the categories 1 .. K
           for (int n = 0; n < SchoolScores::kRows; ++n) d.at(n, j) = (0.5 + j) * d.at(n, j) + 100.0 * j - 7.0;
         }
       }, -1, {}},
      {"a continuous indicator negated", [](SchoolScores& d) {
         for (int n = 0; n < SchoolScores::kRows; ++n) d.at(n, 4) = -d.at(n, 4);
       }, 4, {kHtmt}},
  };
  for (bool two : {false, true}) {
    const Report base = report_of(school_model(s, two), bootstrap_options(60));
    ASSERT_EQ(base.back(), std::vector<double>{0.0});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (two ? ", two groups" : ", one group"));
      SchoolScores changed = s;
      c.change(changed);
      Report got = report_of(school_model(changed, two), bootstrap_options(60));
      if (c.negated >= 0) turn_over(got, c.negated);
      Report want = base;
      for (int e : c.left_out) want[size_t(e)] = got[size_t(e)];
      const double worst = largest_change(want, got);
      std::printf("%s%s: largest change %.3g\n", c.name, two ? ", two groups" : "", worst);
      EXPECT_LT(worst, 1e-9);
    }
  }
}

}  // namespace
}  // namespace velmora::basic::testing
