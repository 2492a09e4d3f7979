// A second-order analysis with nominal and ordinal indicators: each such
// indicator's weight and loading lies inside its own percentile interval,
// in one group and two, however the observed quantification of a nominal
// column runs against its codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../support/child_outputs.h"
#include "../support/school_models.h"
#include "../support/school_scores.h"
#include "vorn_mg_ho2_library.h"

namespace velmora::higher_order::testing {
namespace {

using engine_testing::SchoolScores;

// visual, textual and speed, the first two members of one second-order
// component that leads into them and into speed.
Ho2Model school_model(const SchoolScores& s, bool two_groups) {
  return engine_testing::school_ho2_model(s, two_groups, s.vartype);
}

// The analysis of school_model with `samples` bootstrap samples, run to
// the convergence criterion ceps.
// With `fixed`, agecat fixes textual's sign and textual the second-order
// component's.
Ho2Call run_school_model(const SchoolScores& s, bool two_groups, double samples, double ceps, bool fixed = false) {
  Ho2Options o;
  o.nbt = samples;
  o.itmax = 1000;
  o.ceps = ceps;
  o.dirp = ::testing::TempDir();
  Ho2Model m = school_model(s, two_groups);
  if (fixed) {
    m.loc_scale[1] = SchoolScores::kNominal + 1;
    m.hi_loc_scale[0] = 2;
  }
  return run_vorn_mg_ho2(m, o);
}

TEST(Ho2NominalOrientation, EveryEstimateLiesInItsOwnInterval) {
  // A nominal sign-fixing indicator is oriented before the sign is fixed,
  // and a second-order component fixed by a first-order one turns with it.
  const SchoolScores s = engine_testing::make_school_scores(1939, 0.0, -0.2);
  for (bool fixed : {false, true})
    for (bool two : {false, true}) {
      SCOPED_TRACE(std::string(two ? "two groups" : "one group") + (fixed ? ", agecat fixes textual" : ""));
      Ho2Call c = run_school_model(s, two, 100, 1e-10, fixed);
      ASSERT_EQ(c.result, 0);
      int seen = 0;
      // Weights (labels: group, indicator, component), loadings (group,
      // component, indicator) and paths: K rows of [labels | estimate | SE |
      // lower | upper].
      for (auto [element, label] : {std::pair{8, 1}, std::pair{9, 2}, std::pair{10, -1}}) {
        const double* t = c.out.table(element);
        const int64_t rows = c.out.table_count(element) / 7;
        for (int64_t r = 0; r < rows; ++r) {
          const double estimate = t[3 * rows + r], lower = t[5 * rows + r], upper = t[6 * rows + r];
          EXPECT_TRUE(lower <= estimate && estimate <= upper)
              << "table " << element << " row " << r << ": " << estimate << " outside " << lower << " .. " << upper;
          const int indicator = label < 0 ? -1 : int(t[label * rows + r]) - 1;
          if (indicator >= 0 && indicator < SchoolScores::kColumns && s.vartype[size_t(indicator)] != 0) ++seen;
        }
      }
      EXPECT_EQ(seen, two ? 8 : 4);
    }
}

// The out-of-bag errors read a nominal indicator as the sample quantified
// it, so relabelling its categories leaves every sample's errors, and their
// summary, as they were; each run in a child process draws the same samples.
TEST(Ho2NominalOrientation, OutOfBagErrorsDoNotSeeANominalColumnsCodes) {
  const SchoolScores s = engine_testing::make_school_scores(1939, 0.0, -0.2);
  SchoolScores relabelled = s;
  for (int n = 0; n < SchoolScores::kRows; ++n) {
    double& x = relabelled.at(n, SchoolScores::kNominal);
    x = x == 1 ? 3 : x == 2 ? 1 : 2;
  }
  for (bool two : {false, true}) {
    SCOPED_TRACE(two ? "two groups" : "one group");
    auto errors = [two](const SchoolScores& d) {
      return engine_testing::ini_in_child([&] {
        Ho2Call c = run_school_model(d, two, 40, 1e-12);
        // The errors' table and their three series.
        std::vector<std::vector<double>> r = {{double(c.result)}};
        r.emplace_back(c.out.table(6), c.out.table(6) + c.out.table_count(6));
        for (int e = 3; e <= 5; ++e) r.emplace_back(c.out.etc(e), c.out.etc(e) + c.out.etc_count(e));
        return r;
      });
    };
    const std::vector<std::vector<double>> want = errors(s), got = errors(relabelled);
    ASSERT_EQ(want.size(), got.size());
    ASSERT_EQ(want[0][0], 0.0);
    double worst = 0;
    for (size_t e = 1; e < want.size(); ++e) {
      ASSERT_EQ(want[e].size(), got[e].size());
      for (size_t k = 0; k < want[e].size(); ++k)
        worst = std::max(worst, std::fabs(got[e][k] - want[e][k]) / std::max(1.0, std::fabs(want[e][k])));
    }
    EXPECT_LT(worst, 1e-9);
  }
}

// Every table of the report holds whatever labels the categories carry,
// and a negated continuous indicator turns over its own weight and loading
// alone (HTMT included), with and without sign-fixing indicators, in one
// group and two; each run in a child process draws the same samples (60:
// the bounds are order statistics 2 and 59, which a negated series trades).
TEST(Ho2NominalOrientation, TheReportDoesNotSeeCodesOrDirections) {
  using Report = std::vector<std::vector<double>>;
  const SchoolScores s = engine_testing::make_school_scores(1939, 0.0, -0.2);
  auto report = [](const SchoolScores& d, bool two, bool fixed) {
    return engine_testing::ini_in_child([&] {
      Ho2Call c = run_school_model(d, two, 60, 1e-12, fixed);
      Report r = engine_testing::outputs_of(c.out, VORN_HO2_TABLE_OUTPUTS, 0);
      r.push_back({double(c.result)});
      return r;
    });
  };
  auto recoded = [&s](auto to, int column) {
    SchoolScores d = s;
    for (int n = 0; n < SchoolScores::kRows; ++n) d.at(n, column) = to(d.at(n, column));
    return d;
  };
  constexpr int kNegated = 4;
  const struct {
    const char* name;
    SchoolScores data;
  } cases[] = {
      {"nominal codes permuted", recoded([](double x) { return x == 1 ? 3 : x == 2 ? 1 : 2; }, SchoolScores::kNominal)},
      {"nominal codes 10, 20, 30", recoded([](double x) { return 10 * x; }, SchoolScores::kNominal)},
      {"nominal codes 0, 1, 2", recoded([](double x) { return x - 1; }, SchoolScores::kNominal)},
      {"nominal codes 1, 3, 4", recoded([](double x) { return x == 1 ? 1 : x + 1; }, SchoolScores::kNominal)},
      {"a continuous indicator negated", recoded([](double x) { return -x; }, kNegated)},
  };
  for (bool fixed : {false, true})
    for (bool two : {false, true}) {
      const Report base = report(s, two, fixed);
      ASSERT_EQ(base.back(), std::vector<double>{0.0});
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (two ? ", two groups" : "") + (fixed ? ", signs fixed" : ""));
        Report got = report(c.data, two, fixed);
        ASSERT_EQ(got.size(), base.size());
        if (c.name[0] == 'a') {
          // Weights (indicator label column 1) and loadings (column 2):
          // estimate and bounds negated, the bounds trading places.
          for (auto [element, label] : {std::pair{8, 1}, std::pair{9, 2}}) {
            std::vector<double>& v = got[size_t(element)];
            const size_t rows = v.size() / 7;
            for (size_t r = 0; r < rows; ++r) {
              if (int(v[size_t(label) * rows + r]) - 1 != kNegated) continue;
              const double lower = v[5 * rows + r], upper = v[6 * rows + r];
              v[3 * rows + r] = -v[3 * rows + r];
              v[5 * rows + r] = -upper;
              v[6 * rows + r] = -lower;
            }
          }
        }
        double worst = 0;
        for (size_t e = 0; e < base.size(); ++e) {
          ASSERT_EQ(got[e].size(), base[e].size()) << e;
          for (size_t k = 0; k < base[e].size(); ++k) {
            if (std::isnan(base[e][k]) && std::isnan(got[e][k])) continue;
            const double d = std::fabs(got[e][k] - base[e][k]) / std::max(1.0, std::fabs(base[e][k]));
            worst = std::max(worst, std::isnan(d) ? 1.0 : d);
          }
        }
        EXPECT_LT(worst, 1e-9);
      }
    }
}

}  // namespace
}  // namespace velmora::higher_order::testing
