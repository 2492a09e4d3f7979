// engine_higher_order's result report: the sections it adds to engine_basic's
// (two weight tables, 1st-order rows over P1 and construct tables over NP),
// each group's own results, blank-cell rules, and which outputs a run writes.
#include <gtest/gtest.h>

#include <limits>

#include <velmora/runtime/run/engine_state.h>

#include "ho2_report.h"
#include "report_fixture.h"

namespace velmora::higher_order {
namespace {

using basic::MgIniRecord;
using basic::testing::ReportRecords;
using basic::testing::TempDir;
using basic::testing::fill;
using basic::testing::read_file;
using runtime::elem;

// The sign bit is set on purpose: printf-style formatting may write such a value as "-nan", and
// PiecesOfBothLayouts checks that this never reaches the text.
const double kNan = -std::numeric_limits<double>::quiet_NaN();
const std::string kRule(96, '-');

// Two 1st-order components eta1, eta2 and one 2nd-order component eta3 of
// four indicators; group g's HTMT ratio of eta1 and eta2 is 0.81 + 0.11 g.
struct Ho2Fixture {
  // NP counts the P1 1st-order components and the one 2nd-order component, which comes last, so
  // eta3 is column P1 + 1 within a group's block of NP columns.
  static constexpr int P1 = 2, NP = 3, J = 4;
  ReportRecords base;
  // Owned by the fixture: created in the constructor, freed in the destructor, and only lent out
  // by input().
  runtime::DynArrayF64* W2 = nullptr;

  // The base records are set up for NP constructs; the tables this report shows over the 1st-order
  // components alone are then refilled with P1 columns. The last two arguments of fill are the
  // first value and the step, so with one group AVE holds 0.50 and 0.53.
  explicit Ho2Fixture(int groups) : base(NP, J, groups) {
    runtime::create_array_2d(&W2);
    MgIniRecord& s = base.ini();
    fill(s.W, {J * groups, P1 * groups}, 0.1, 0.05);
    fill(s.AVE, {groups, P1}, 0.5, 0.03);
    fill(s.Alpha, {groups, P1}, 0.6, 0.02);
    fill(s.rho, {groups, P1}, 0.7, 0.01);
    fill(s.Dimension, {groups, P1}, 1, 1);
    fill(s.VIFm, {J, P1, groups}, 1.1, 0.1);
    // One row per group, since two 1st-order components form a single pair: the two component
    // numbers, then their ratio.
    runtime::resize_2d(s.HTMT, groups, 3);
    for (int g = 0; g < groups; ++g) {
      elem(s.HTMT, g + 1, 1) = 1;
      elem(s.HTMT, g + 1, 2) = 2;
      elem(s.HTMT, g + 1, 3) = 0.81 + 0.11 * g;
    }
    // A marker value: the report has to take its ratios from the rows of HTMT, and
    // EachGroupBlockShowsItsOwnResults fails if 0.5555 turns up in the text.
    fill(s.Matrix_HTMT, {P1, P1}, 0.5555, 0);
    fill(W2, {P1 * groups, NP * groups}, 0, 0);
    // Group g's block starts after g * P1 rows and g * NP columns, and elem counts from 1. The
    // block holds an identity for the 1st-order components, then the weights of eta3: 0.61 and
    // 0.71 in the first group, 0.81 and 0.91 in the second, where k = 1 lands in row 4, column 6.
    for (int g = 0; g < groups; ++g)
      for (int k = 0; k < P1; ++k) {
        elem(W2, g * P1 + k + 1, g * NP + k + 1) = 1;
        elem(W2, g * P1 + k + 1, g * NP + P1 + 1) = 0.61 + 0.1 * k + 0.2 * g;
      }
  }
  ~Ho2Fixture() { runtime::free_array(&W2); }

  MgIniRecord& ini() { return base.ini(); }
  // The result points into this fixture, so it must not outlive it.
  Ho2ReportInput input() const {
    return Ho2ReportInput{base.codes.data(), base.G,         P1, NP, J, &base.indicators,
                          &base.components,  base.rec.ini, W2};
  }
  // Captures what the writer sends to stdout. GoogleTest allows one stdout capture at a time, so
  // neither this nor aligned() may be called while another is open.
  std::string comma() const {
    testing::internal::CaptureStdout();
    ho2_write_comma_layout(runtime::TextSink{1, true}, input());
    return testing::internal::GetCapturedStdout();
  }
  std::string aligned() const {
    testing::internal::CaptureStdout();
    ho2_write_aligned_layout(runtime::TextSink{1, true}, input());
    return testing::internal::GetCapturedStdout();
  }
};

// The text of one section: from its title up to the next title given.
std::string section(const std::string& text, const std::string& from, const std::string& to,
                    size_t start = 0) {
  const size_t a = text.find(from, start);
  if (a == std::string::npos) return "";
  // The search starts behind the title, so a match inside the title cannot end the section; with
  // no later match the section runs to the end of the text.
  const size_t b = text.find(to, a + from.size());
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

class Ho2ReportTest : public ::testing::Test {
 protected:
  // Runs before each test, while the engine state outlasts a single test, hence the check before
  // initializing.
  void SetUp() override {
    if (!runtime::engine_state().initialized) runtime::initialize_engine();
  }
};

TEST_F(Ho2ReportTest, PiecesOfBothLayouts) {
  struct Case {
    const char* what;
    int groups;
    // A plain function pointer, so the edits must be lambdas without captures; each changes the
    // fixture before the report is written.
    void (*edit)(Ho2Fixture&);
    bool comma;
    std::string expected;
  };
  const auto none = [](Ho2Fixture&) {};
  // Each expected text is matched as a substring, with its line breaks and padding, which pins
  // neighbouring cells and titles as well. A NaN leaves a blank cell in the PVE row but is printed
  // as nan in the W1 table.
  const std::vector<Case> cases = {
      {"one group: the W1 title follows the head's rules", 1, none, true,
       kRule + "\n" + kRule + "\n W1 (Weights for the 1st order components) = \n" +
           ",        eta1,        eta2\n          x1,"},
      {"aligned W1 title", 1, none, false,
       kRule + "\n" + kRule + "\n W1 (Weights for the 1st order components) = \n" +
           "                eta1     eta2 \n"},
      {"R2(s) rounding, comma", 1,
       [](Ho2Fixture& f) {
         // Rounded to twelve decimals, 3e-13 is zero and 6e-13 is 1e-12: the first cell must be
         // blank, the second must read 0.0000.
         elem(f.ini().R2_s, 1, 1) = 3e-13;
         elem(f.ini().R2_s, 1, 2) = 6e-13;
         elem(f.ini().R2_s, 1, 3) = 0.5;
       },
       true, "\n R2(s),,  0.0000,  0.5000\n\n f_squared"},
      {"R2(s) rounding, aligned", 1,
       [](Ho2Fixture& f) {
         // The same values in the aligned layout, where the blank cell keeps its width as spaces
         // so that 0.0000 stays in the second column.
         elem(f.ini().R2_s, 1, 1) = 3e-13;
         elem(f.ini().R2_s, 1, 2) = 6e-13;
         elem(f.ini().R2_s, 1, 3) = 0.5;
       },
       false, "\n      R2(s)            0.0000   0.5000 \n\n f_squared"},
      {"Dimension 2, aligned", 1, [](Ho2Fixture& f) { elem(f.ini().Dimension, 1, 1) = 2; },
       false, "\n  Dimension        2 "},
      {"Dimension 2, comma", 1, [](Ho2Fixture& f) { elem(f.ini().Dimension, 1, 1) = 2; }, true,
       "\n Dimension,  2.0000,"},
      {"W2 comma title and rows over the 1st-order components", 1, none, true,
       "\n\n W2 (Weights for the 2nd order components)  = \n,        eta3"
       "\n        eta1,  0.6100\n        eta2,  0.7100\n" + kRule},
      {"W2 aligned title, header indented by twelve blanks", 1, none, false,
       "\n\n W2 (Weights for the 2nd order components) = \n            "
       "    eta3 \n       eta1   0.6100 \n       eta2   0.7100 \n\n" + kRule},
      {"aligned HTMT rows, P1 columns", 1, none, false,
       "\n\n HTMT = \n                eta1     eta2 "
       "\n        eta1           0.8100 \n        eta2                  \n\n W2"},
      {"NaN PVE gives an empty cell behind its label, comma", 1,
       [](Ho2Fixture& f) { elem(f.ini().AVE, 1, 1) = kNan; }, true, "\n PVE,,  0.5300\n"},
      {"NaN PVE gives an empty cell behind its label, aligned", 1,
       [](Ho2Fixture& f) { elem(f.ini().AVE, 1, 1) = kNan; }, false,
       "\n        PVE            0.5300 \n"},
      {"NaN in a table that blanks zeros", 1,
       [](Ho2Fixture& f) { elem(f.ini().W, 1, 1) = kNan; }, true, "\n          x1,     nan,"},
      {"a wide name widens its cell", 1,
       [](Ho2Fixture& f) { f.base.indicators[0] = "a_very_long_name"; }, true,
       "\na_very_long_name,  0.1000,"},
      {"a wide name widens its cell, aligned", 1,
       [](Ho2Fixture& f) { f.base.indicators[0] = "a_very_long_name"; }, false,
       "\n   a_very_long_name   0.1000 "},
      {"loadings over all constructs", 1, none, true,
       "\n C' (Loadings) = \n,        eta1,        eta2,        eta3,          ||,       R2(m)"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps one case's edit out of the next.
    Ho2Fixture f(c.groups);
    c.edit(f);
    const std::string text = c.comma ? f.comma() : f.aligned();
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << "\n" << text;
    EXPECT_EQ(text.find("-nan"), std::string::npos) << c.what;
    // Holds because every case above has one group; a report on two groups does carry these
    // headings.
    EXPECT_EQ(text.find("group #"), std::string::npos) << c.what;
  }
}

TEST_F(Ho2ReportTest, EachGroupBlockShowsItsOwnResults) {
  Ho2Fixture f(2);
  for (bool comma : {true, false}) {
    const std::string text = comma ? f.comma() : f.aligned();
    const size_t g1 = text.find("group #");
    const size_t g2 = text.find("group #", g1 + 1);
    // This also covers a text without any heading: g1 is then npos, g1 + 1 wraps to 0, and the
    // second search finds nothing either.
    ASSERT_NE(g2, std::string::npos);
    const std::string one = text.substr(g1, g2 - g1), two = text.substr(g2);
    EXPECT_NE(one.find("0.8100"), std::string::npos);
    EXPECT_NE(two.find("0.9200"), std::string::npos);
    EXPECT_EQ(text.find("0.5555"), std::string::npos) << "the last group's matrix is not shown";
    // Every table of group 2 reads group 2's rows, so no section repeats.
    for (const char* title : {"W1 (", "W2 (", "C' (", "B (", "R2(s)", "f_squared", "Component c",
                              "Correlations between", "Sample correlations"}) {
      // A section ends at the first blank line. The fixture's values differ between groups, so
      // equal sections would mean that both blocks read the same rows.
      const std::string a = section(one, title, "\n\n");
      const std::string b = section(two, title, "\n\n");
      ASSERT_FALSE(a.empty()) << title;
      EXPECT_NE(a, b) << title << (comma ? " comma" : " aligned");
    }
  }
}

TEST_F(Ho2ReportTest, OutputsChosenByBootstrapCountAndMode) {
  TempDir dir("ho2_report");
  const std::string base = (dir.path / "Result_initial_M01").string();
  Ho2Fixture f(1);
  f.ini().bootstrap_count = 0;
  for (int run = 0; run < 20; ++run) {
    // Removing both files first makes every run create them anew, so the comparison cannot pass on
    // what the run before left behind.
    std::filesystem::remove(base + ".csv");
    std::filesystem::remove(base + ".txt");
    ho2_write_results(base, 1, f.input());
    ASSERT_EQ(read_file(base + ".csv"), f.comma()) << "run " << run;
    ASSERT_EQ(read_file(base + ".txt"), f.aligned()) << "run " << run;
  }
  // Kept to show that a run with bootstrap samples rewrites the .csv but leaves the .txt as it
  // was; FIT changes too, so the input is no longer the one behind the saved text.
  const std::string earlier = read_file(base + ".txt");
  f.ini().bootstrap_count = 20;
  f.ini().FIT = 0.25;
  ho2_write_results(base, 1, f.input());
  EXPECT_EQ(read_file(base + ".csv"), f.comma());
  EXPECT_EQ(read_file(base + ".txt"), earlier);

  // Taken before the capture below opens, because aligned() opens one of its own. Mode 2 with an
  // empty base name is expected to send the aligned layout to stdout.
  const std::string console = f.aligned();
  testing::internal::CaptureStdout();
  ho2_write_results("", 2, f.input());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), console);
}

}  // namespace
}  // namespace velmora::higher_order
