// Bootstrap samples that did not converge: the flags read from the stored
// outputs, the line under the report's header with its advice, and the
// result file that carries the same line.
#include "ProjectFile.h"
#include "ReportModel.h"
#include "ResultCsv.h"
#include "ResultReport.h"
#include "SampleConvergence.h"
#include "StoredFixture.h"

#include <gtest/gtest.h>

namespace {

// IniOutputs element 0 as the engines fill it: the observed flag, then one per sample.
Value flagsWith(int samples, int failed) {
  // The leading 1 is the observed sample's flag, so the list is one longer than the number of
  // samples.
  Value flags = Value::list({1});
  // The failed samples come last: 4 samples with 1 failed give {1, 1, 1, 1, 0}.
  for (int b = 0; b < samples; ++b) flags.append(Value(b < samples - failed ? 1 : 0));
  return flags;
}

// sampleConvergence takes the whole list of outputs and looks for the flags in its element 0,
// hence the extra level.
Value iniWith(const Value& flags) { return Value::list({flags}); }

// One fixed run record for every report here, so that two reports can differ only through the
// flags.
const RunRecord Untimed{"date", {}};

// The flags must number one, or one more than the samples. In the second form the first is
// skipped: {1, 1, 0, 1, 0} leaves 1, 0, 1, 0, so 2 of 4 converged. A wrong length or a flag other
// than the numbers 0 and 1 counts as none converged.
TEST(SampleConvergence, FlagsOfTheStoredOutputs) {
  struct Case { const char* what; Value flags; int samples, converged; };
  const Case cases[] = {
      {"one element: a file of before the flags", Value::list({1}), 4, 4},
      {"the observed sample failed, every sample converged", Value::list({0}), 4, 4},
      {"a flag per sample", Value::list({1, 1, 0, 1, 0}), 4, 2},
      // Damage, which the open refuses, is never read as every sample converged.
      {"a length that is no run's of 4 samples", Value::list({1, 0, 0}), 4, 0},
      {"no element at all", Value(), 4, 0},
      {"a flag of 2", Value::list({1, 1, 2, 1, 1}), 4, 0},
      {"a flag of text", Value::list({1, 1, "1", 1, 1}), 4, 0},
      {"no bootstrap samples", Value::list({1}), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SampleConvergence s = sampleConvergence(iniWith(c.flags), c.samples);
    // The number of samples stays the one asked for even when the flags are damaged, so such a
    // case reads as 0 of 4.
    EXPECT_EQ(s.samples(), c.samples);
    EXPECT_EQ(s.convergedCount(), c.converged);
  }
  const SampleConvergence s = sampleConvergence(iniWith(Value::list({1, 1, 0, 1, 0})), 4);
  // The count alone would not show a shift by one; the order proves that entry 0 belongs to the
  // first bootstrap sample, not to the observed one.
  EXPECT_EQ(s.converged, (std::vector<bool>{true, false, true, false}));
}

// The note is empty when nothing failed. Advice is added only above 5 %: 5 of 100 gets none, 9 of
// 100 does. With no sample left, the sentence about the remaining ones is replaced.
TEST(SampleConvergence, LineAndAdviceUnderTheHeader) {
  // Both advice texts begin with a blank because they are appended straight after the full stop of
  // the note.
  const QString basicAdvice =
      " Raise \"Maximum Number of Iterations\" in \"Estimation Options\" and run the model again.";
  const QString multilevelAdvice =
      " The likely cause is groups too small to resample: a small group's bootstrap sample holds few distinct rows. "
      "Raise \"Maximum Number of Iterations\" in \"Estimation Options\", or merge the smallest groups, and run the "
      "model again.";
  struct Case { const char* what; int failed; bool multilevel; QString note; };
  const Case cases[] = {
      {"all converged", 0, false, ""},
      {"all converged, multilevel", 0, true, ""},
      {"a few", 3, false,
       "3 of 100 bootstrap samples did not converge within 1000 iterations; the standard errors and intervals use "
       "the other 97."},
      {"5 % exactly: no advice yet", 5, true,
       "5 of 100 bootstrap samples did not converge within 1000 iterations; the standard errors and intervals use "
       "the other 95."},
      {"more than 5 %", 9, false,
       "9 of 100 bootstrap samples did not converge within 1000 iterations; the standard errors and intervals use "
       "the other 91." + basicAdvice},
      {"more than 5 %, multilevel", 9, true,
       "9 of 100 bootstrap samples did not converge within 1000 iterations; the standard errors and intervals use "
       "the other 91." + multilevelAdvice},
      {"none converged", 100, false,
       "100 of 100 bootstrap samples did not converge within 1000 iterations; no sample is left for the standard "
       "errors and intervals, so they show no value." + basicAdvice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With 100 samples the number of failures is also the percentage that the limit is compared
    // with.
    const SampleConvergence s = sampleConvergence(iniWith(flagsWith(100, c.failed)), 100);
    // Converted to std::string so that a failed comparison prints readable text.
    EXPECT_EQ(convergenceNote(s, 1000, c.multilevel).toStdString(), c.note.toStdString());
  }
}

// A sample counts for a comparison only if it converged in every run. Sample 2 failed in the first
// and sample 4 in the second, so 1 and 3 remain.
TEST(SampleConvergence, ConvergedColumnsAndSamplesInEveryRun) {
  const SampleConvergence a = sampleConvergence(iniWith(Value::list({1, 1, 0, 1, 1})), 4);
  const SampleConvergence b = sampleConvergence(iniWith(Value::list({1, 1, 1, 1, 0})), 4);
  const SampleConvergence both = convergedInAll({a, b});
  EXPECT_EQ(both.converged, (std::vector<bool>{true, false, true, false}));
  // The second argument is put in before the full stop, so it has to bring its own leading blank.
  EXPECT_EQ(samplesUsedNote(both, " in every compared model"),
            "The standard errors and intervals use the 2 of 4 bootstrap samples that converged in every compared "
            "model.");
  // When every sample converged there is nothing to say, and the note is empty.
  EXPECT_TRUE(samplesUsedNote(sampleConvergence(iniWith(Value::list({1})), 4)).isEmpty());
  // Two rows by four samples, column-major: the columns of samples 1 and 3 stay.
  EXPECT_EQ(convergedColumns({1, 2, 3, 4, 5, 6, 7, 8}, both), (std::vector<double>{1, 2, 5, 6}));
  // A matrix whose columns are no samples of these flags stays whole.
  EXPECT_EQ(convergedColumns({1, 2, 3}, both), (std::vector<double>{1, 2, 3}));
}

TEST(SampleConvergence, ReportAndResultFileSayItOnceUnderTheHeader) {
  StoredProject p = storedBasicProject();  // 50 bootstrap samples, 100 iterations
  // The report and the result file before any change of flags are the baseline for the comparisons
  // below.
  const ReportLines before = buildReport(readReportModel(p.R, p.S), Untimed);
  const QString csvBefore = buildResultCsv(readReportModel(p.R, p.S), Untimed);

  // Flags that say every sample converged change nothing.
  p.S.control_run_output0[0][0] = flagsWith(50, 0);
  EXPECT_EQ(buildReport(readReportModel(p.R, p.S), Untimed).main, before.main);
  EXPECT_EQ(buildResultCsv(readReportModel(p.R, p.S), Untimed), csvBefore);

  // Element 0 of the first model's outputs is replaced by 51 flags, the last two of them 0.
  p.S.control_run_output0[0][0] = flagsWith(50, 2);
  // The model is read again because the flags reach the report and the result file through it.
  const ReportModel m = readReportModel(p.R, p.S);
  // 2 of 50 is 4 %, below the limit for advice, so the note ends after this sentence.
  const QString note = "2 of 50 bootstrap samples did not converge within 100 iterations; the standard errors and "
                       "intervals use the other 48.";
  const QStringList header = reportHeader(m, Untimed);
  EXPECT_EQ(header.last(), note + "\n");
  const StoredProject plain = storedBasicProject();
  // Apart from its last line, the header must equal that of an unchanged project: the note is
  // added and nothing else moves.
  EXPECT_EQ(header.mid(0, header.size() - 1), reportHeader(readReportModel(plain.R, plain.S), Untimed));
  const ReportLines lines = buildReport(m, Untimed);
  EXPECT_EQ(lines.main.count(note + "\n"), 1);
  // One line more than the baseline, together with the count of 1 above, shows that the note is
  // the only addition.
  EXPECT_EQ(lines.main.size(), before.main.size() + 1);
  const QString csv = buildResultCsv(m, Untimed);
  EXPECT_EQ(csv.count(note), 1);
  // In the result file a blank line must separate the note from the first table; on failure the
  // start of the file is printed.
  EXPECT_TRUE(csv.contains(note + "\n\nModel fit measures")) << csv.left(600).toStdString();
}

// The flags go into the project file with the run and come back from it; a
// file of before the flags (one element) opens as every sample converged.
TEST(SampleConvergence, FlagsComeBackFromTheProjectFile) {
  // -1 leaves the fixture's flags as they are, while 0 and 3 write one flag per sample.
  for (const int failed : {-1, 0, 3}) {
    SCOPED_TRACE(failed);
    StoredProject p = storedBasicProject();
    if (failed >= 0) p.S.control_run_output0[0][0] = flagsWith(50, failed);
    const ProjectFile::ReadResult back = ProjectFile::decodeFile(ProjectFile::encodeFile(p.S));
    // An ASSERT, because the store read below means nothing unless decoding succeeded.
    ASSERT_EQ(back.status, ProjectFile::ReadStatus::Ok);
    const Value& ini = back.store.control_run_output0.value(0);
    EXPECT_EQ(ini[0], p.S.control_run_output0.value(0)[0]);
    // For -1 the expected number of failures is max(-1, 0) = 0, the same as for flags that are all
    // 1.
    EXPECT_EQ(sampleConvergence(ini, 50).failedCount(), std::max(failed, 0));
  }
}

}  // namespace
