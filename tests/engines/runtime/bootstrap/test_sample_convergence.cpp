// The samples a run's summaries read, the flags it hands out and the line
// it adds to its report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <velmora/runtime/bootstrap/sample_convergence.h>

namespace velmora::runtime {
namespace {

// Checks that failed bootstrap samples are left out of what the summaries read, and that flags and
// report text agree with the sample states. A small matrix and series go through KeptSamples and
// are compared by value, and the matrix by pointer too; flags, counts, note wording and the edited
// CSV are then compared with literals. The tests share only the state shorthands, and the report
// test writes to a directory named after the process id, so concurrent processes use different
// ones.
constexpr SampleState kOk = SampleState::converged, kFailed = SampleState::failed,
                      kNotRun = SampleState::not_run;

// A 4 x 2 replicate matrix, row b = (b, 10 b), and a 4-entry series.
struct Series {
  ArrayHolder<double> matrix{2}, series{1};
  Series() {
    resize_2d(matrix.get(), 4, 2);
    resize_1d(series.get(), 4);
    // elem counts from 1, so row 3 holds 3 and 30.
    for (int b = 1; b <= 4; ++b) {
      elem(matrix.get(), b, 1) = b;
      elem(matrix.get(), b, 2) = 10 * b;
      elem(series.get(), b) = b;
    }
  }
};

// Copies in storage order, column by column: keeping rows 1 and 3 gives {1, 3, 10, 30}.
std::vector<double> values(const DynArrayF64* a) { return {a->data, a->data + element_count(a)}; }

TEST(KeptSamples, LeaveOutTheFailedSamplesOnly) {
  struct Case {
    const char* name;
    SampleStates states;
    bool all;
    int32_t count;
    std::vector<double> matrix, series;  // column-major
  };
  const Case cases[] = {
      {"every sample converged", {kOk, kOk, kOk, kOk}, true, 4, {1, 2, 3, 4, 10, 20, 30, 40}, {1, 2, 3, 4}},
      {"no states kept", {}, true, 4, {1, 2, 3, 4, 10, 20, 30, 40}, {1, 2, 3, 4}},
      {"two failed", {kOk, kFailed, kOk, kFailed}, false, 2, {1, 3, 10, 30}, {1, 3}},
      // A stopped run's samples that never ran keep their rows, as before.
      {"stopped after one failed", {kFailed, kOk, kNotRun, kNotRun}, false, 3, {2, 3, 4, 20, 30, 40}, {2, 3, 4}},
      // None left: one row of zeros gives SE and bounds 0.
      {"every sample failed", {kFailed, kFailed, kFailed, kFailed}, false, 1, {0, 0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Series s;
    // The sample count is passed separately because the states may be empty, and all 4 rows must
    // then still count.
    KeptSamples kept(c.states, 4);
    EXPECT_EQ(kept.all(), c.all);
    EXPECT_EQ(kept.count(), c.count);
    const DynArrayF64* m = kept.rows_of(s.matrix);
    // m is read after this second call, so filtering the series must leave the matrix result
    // intact.
    const DynArrayF64* v = kept.rows_of(s.series);
    EXPECT_EQ(m == s.matrix.get(), c.all);  // all kept: the run's own series, untouched
    EXPECT_EQ(values(m), c.matrix);
    EXPECT_EQ(values(v), c.series);
    EXPECT_EQ(v->num_dimensions, 1);
    EXPECT_EQ(rows(m), c.count);
  }
}

TEST(SampleFlags, OnePerSampleAndOneZeroWithoutSamples) {
  // Four states fill four entries; the fifth must keep its 7, which shows nothing is written past
  // the end.
  std::vector<int32_t> flags(5, 7);
  write_sample_flags({kOk, kFailed, kNotRun, kOk}, flags.data());
  EXPECT_EQ(flags, (std::vector<int32_t>{1, 0, 0, 1, 7}));
  // flags[0] is 1 from the call before, so reading 0 proves that an empty list still writes one
  // flag.
  write_sample_flags({}, flags.data());
  EXPECT_EQ(flags[0], 0);
  // Samples not run are not drawn: four states less one gives 3.
  EXPECT_EQ(sample_counts({kOk, kFailed, kNotRun, kFailed}).drawn, 3);
  EXPECT_EQ(sample_counts({kOk, kFailed, kNotRun, kFailed}).failed, 2);
}

TEST(SampleNote, SaysHowManyFailedAndWhatTheSummariesUse) {
  EXPECT_EQ(unsettled_samples_note({100, 0}, 1000), "");
  EXPECT_EQ(unsettled_samples_note({100, 9}, 1000),
            "9 of 100 bootstrap samples did not converge within 1000 iterations; the standard errors and "
            "intervals use the other 91.");
  EXPECT_EQ(unsettled_samples_note({20, 20}, 100),
            "20 of 20 bootstrap samples did not converge within 100 iterations; with no sample left, the "
            "standard errors and intervals are given as 0.");
}

TEST(SampleNote, GoesUnderTheHeadLinesOfTheCommaReport) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velmora_note_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string base = (dir / "Result_initial_M01").string();
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the note is added.
  std::ofstream(base + ".csv", std::ios::binary) << "The results from the original sample\n----\n FIT,0.5\n";
  add_report_note(base, "2 of 9 bootstrap samples did not converge.");
  add_report_note(base, "");  // nothing to say: the file stays as it is
  std::ifstream in(base + ".csv", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "The results from the original sample\n----\n 2 of 9 bootstrap samples did not converge.\n FIT,0.5\n");
  add_report_note((dir / "none").string(), "no report: no file is made");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.csv"));
  // EXPECT failures do not return early, so this cleanup still runs after one; an ASSERT above
  // would skip it.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::runtime
