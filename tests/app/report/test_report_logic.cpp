// The report, the result file and the export files built from stored outputs,
// without a screen.
#include "ExportFiles.h"
#include "Golden.h"
#include "NameRules.h"
#include "FullResult.h"
#include "ReportModel.h"
#include "ReportRows.h"
#include "ReportTemplates.h"
#include "ResultCsv.h"
#include "ResultReport.h"
#include "RunSnapshot.h"
#include "StoredFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// Shared by the report and file tests as a record with all five progress lines; a record of three
// lines gives a header without timing lines. The tab, the runs of spaces and the trailing space in
// the fourth line matter: one test writes these lines to Timer.txt and expects them back
// unchanged.
const RunRecord TimedRun{"Tuesday, 15 December 2026 04:00:00",
                         {"Elapsed time for original sample: 0.01 sec", "(50/50)",
                          "Elapsed time for bootstrap samples: 1.2 sec",
                          "Total elapsed time:   \t    0 minute(s) 1.2 second(s) ", "Done"}};

// A failed ASSERT leaves this helper but not the calling test, which then goes on without the
// file. Opening with WriteOnly empties an existing file, so a second call replaces the first text,
// and the QFile destructor closes the file before the caller reads it.
void write(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

TEST(ReportNumbers, FormsOfTheReportAndTheFile) {
  // A quiet NaN with its sign bit set. Some C libraries print such a value as -nan, while the
  // report and the file must both say nan.
  const double engineNaN = std::bit_cast<double>(std::uint64_t(0xFFF8000000000000ull));
  // The columns are the expected texts of the four formatters: t3 rounds to three places and drops
  // trailing zeros down to one decimal, f3 keeps three places, and r7 and f7 do the same with
  // seven. So 0.00001234 rounds to 0.0000123 at seven places, which r7 writes as 1.23e-05 and f7
  // as 0.0000123.
  struct Case { double x; const char *t3, *f3, *r7, *f7; };
  const Case cases[] = {
      {1.0, "1.0", "1.000", "1.0", "1.0000000"},
      {0.12345, "0.123", "0.123", "0.12345", "0.1234500"},
      {0.1239, "0.124", "0.124", "0.1239", "0.1239000"},
      {-0.0001, "0.0", "0.000", "-0.0001", "-0.0001000"},  // a zero at three places has no sign
      {0.0005, "0.001", "0.001", "0.0005", "0.0005000"},  // just above the half in binary
      {0.00001234, "0.0", "0.000", "1.23e-05", "0.0000123"},
      {0.25, "0.25", "0.250", "0.25", "0.2500000"},
      {engineNaN, "nan", "nan", "nan", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(t3(c.x).toStdString(), c.t3);
    EXPECT_EQ(f3(c.x).toStdString(), c.f3);
    EXPECT_EQ(r7(c.x).toStdString(), c.r7);
    EXPECT_EQ(f7(c.x).toStdString(), c.f7);
  }
}

TEST(ReportTemplates, CellTextsAreEscaped) {
  const QString html = table1({"", "<b>"}, {{"A&B", "\"q\""}});
  EXPECT_TRUE(html.contains("<th>&lt;b&gt;</th>"));
  EXPECT_TRUE(html.contains("<td>A&amp;B</td><td>&quot;q&quot;</td>"));
  // The escaped header no longer contains the raw tag, so this fails if the header text also gets
  // through unescaped somewhere, or if the template itself starts to use that tag.
  EXPECT_FALSE(html.contains("<b>"));
  // There is one header and no row, yet the tail cell spans three columns: the span comes from the
  // argument, not from the number of headers.
  EXPECT_TRUE(table1_low({"a"}, {}, 3, "tail").contains("colspan=\"3\""));
}

TEST(ReportHeader, ConvergenceAndTimingLines) {
  StoredProject p = storedBasicProject();
  struct Case { double iterations, fit; bool converged; };
  // The fixture sets Estimation_data[0] to 100, and that limit is inclusive: 100 iterations count
  // as converged and 101 do not. A fit that is NaN means no convergence, however few iterations
  // were used.
  for (const Case& c : {Case{100, 0.5, true}, Case{101, 0.5, false}, Case{3, std::nan(""), false}}) {
    // The first index is the model, the second the entry: 1 holds the iterations. Both stored
    // values must be replaced before readReportModel, which builds the model that the header is
    // made from.
    p.S.control_run_output0[0][1] = Value::list({c.iterations});
    p.S.control_run_output1[0][0] = Value::list({c.fit, 0.0, 0.0, 0.0});
    const QStringList h = reportHeader(readReportModel(p.R, p.S), TimedRun);
    const QString line = h[5];
    EXPECT_EQ(line.startsWith("The ALS algorithm converged in "), c.converged) << line.toStdString();
    if (c.converged) EXPECT_EQ(line, "The ALS algorithm converged in 100 iterations (Convergence criterion = 0.0001)\n");
  }
  // The last case left a NaN fit behind, so a converged run is put back; what the next header
  // lacks is then due to the short run record alone.
  p.S.control_run_output0[0][1] = Value::list({100});
  p.S.control_run_output1[0][0] = Value::list({0.5, 0.0, 0.0, 0.0});
  const QStringList untimed = reportHeader(readReportModel(p.R, p.S), RunRecord{"date", {"only", "three", "lines"}});
  EXPECT_EQ(untimed.size(), 5);
  EXPECT_FALSE(untimed.join("").contains("Execution Date"));
  // The tab, the four spaces after it and the trailing space go, while the three spaces after the
  // colon stay.
  EXPECT_EQ(elapsedLine("Total elapsed time:   \t    0 minute(s) 1.2 second(s) "),
            "Total elapsed time:   0 minute(s) 1.2 second(s)");
}

TEST(ResultReport, OneGroupReportMatchesGolden) {
  StoredProject p = storedBasicProject();
  const ReportLines lines = buildReport(readReportModel(p.R, p.S), TimedRun);
  // In update mode expectGolden writes the golden file and compares nothing, so the checks below
  // are what still tests the text in such a run.
  expectGolden("report_fixture_one_group.html", asHtml(lines.main, lines.full));
  // The user's names are escaped; the f squared value 0.0005 shows as 0.001.
  EXPECT_TRUE(lines.main.join("").contains("Q&lt;&amp;&gt;"));
  EXPECT_FALSE(lines.main.join("").contains("Q<&>"));
  EXPECT_TRUE(lines.full.join("").contains("<td>0.001</td>"));
}

TEST(ResultReport, BootstrapCountZeroShowsTheEngineReport) {
  QTemporaryDir dir;
  StoredProject p = storedBasicProject();
  // Slot 1 is the number of bootstrap samples. At 0 the report is taken from the engine's aligned
  // text file instead of being built from the stored tables.
  p.R.Estimation_data[1] = 0;
  // With the name empty, PRINTMDL has to give the model one. It arrives at M01 for model 0, and
  // the file written below must carry that same name to be found.
  p.R.model_init_name.clear();
  keepRunModel(p.S, 0, p.R);  // as the run keeps it, before its report
  write(dir.path() + "/Result_initial_M01.txt", "Aligned report\n  FIT   0.5\n\nend\n");
  PRINTMDL(p.R, p.S, QDateTime::currentDateTime(), dir.path());
  // The file's text is split at its line ends: leading spaces and the blank line inside are kept,
  // and the final line end adds no empty line.
  EXPECT_EQ(p.R.model_result, (QStringList{"Aligned report", "  FIT   0.5", "", "end"}));
  EXPECT_TRUE(p.R.model_result_add.isEmpty());
  EXPECT_EQ(p.R.model_init_name, "M01");
  // The name the report gave the model is the run's too: the model did not change since its run.
  EXPECT_FALSE(changedSinceRun(p.R, p.S));
  EXPECT_EQ(p.S.control_mdl_all_result, p.R.model_result);
  // Both kinds of slash become underscores, so a model name containing them still gives a single
  // file name and not a path into another folder.
  EXPECT_EQ(alignedReportName("a/b\\c"), "Result_initial_a_b_c.txt");
}

TEST(ResultReport, PrintmdlKeepsTheRunRecordForTheFile) {
  QTemporaryDir dir;
  StoredProject p = storedBasicProject();
  // PRINTMDL reads the progress lines from this file, so it has to exist before the call. The line
  // end added after the last line must not come back as a sixth, empty progress line.
  write(dir.path() + "/Timer.txt", TimedRun.progress.join("\n").toUtf8() + "\n");
  PRINTMDL(p.R, p.S, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), dir.path());
  const RunRecord kept = keptRunRecord(p.S, 0);
  EXPECT_EQ(kept.progress, TimedRun.progress);
  EXPECT_EQ(kept.executionDate, executionDateText(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))));
  // The list's contains compares whole lines, so the execution date has to stand on a line of its
  // own with exactly this text.
  EXPECT_TRUE(p.R.model_result.contains("Execution Date : " + kept.executionDate));
  // A later Timer.txt of another run does not change what the file of this run says.
  write(dir.path() + "/Timer.txt", "other\n");
  const QString csv = buildResultCsv(readReportModel(p.R, p.S), keptRunRecord(p.S, 0));
  EXPECT_TRUE(csv.contains("Elapsed time for bootstrap samples: 1.2 sec\n"));
}

TEST(ResultCsv, OneGroupFileMatchesGolden) {
  StoredProject p = storedBasicProject();
  const QString csv = buildResultCsv(readReportModel(p.R, p.S), TimedRun);
  expectGolden("result_fixture_one_group.csv", csv);
  EXPECT_TRUE(csv.startsWith("Model Number : 1\n\nAnalysis Type : Basic VORN / Single group\n"));
  EXPECT_TRUE(csv.contains("OPE,0.2\nOPEs,0.3\nOPEm,nan\n\n"));
}

// The engines leave OPE, OPEs and OPEm at 0 when no bootstrap sample gave an
// out-of-bag error, which would read as a perfect prediction: the report and
// the file show no value then, and the note says why.
TEST(ResultReport, NoConvergedSampleShowsNoPredictionError) {
  const QString sentence = "OPE, OPEs and OPEm need a converged bootstrap sample, so they show no value.";
  // The type goes to model_analysis_flag and nbt to the bootstrap count. The first flag belongs to
  // the observed sample and the later ones to the bootstrap samples. The field shown says whether
  // the stored OPE values are printed, noted whether the explaining sentence appears; the two are
  // not opposites, since a run without samples has neither.
  struct Case { const char* what; int type, nbt; Value flags; bool shown, noted; };
  const Case cases[] = {
      {"no sample converged", 0, 3, Value::list({1, 0, 0, 0}), false, true},
      {"multilevel, no sample converged", 4, 3, Value::list({1, 0, 0, 0}), false, true},
      {"observed and samples failed", 0, 3, Value::list({0, 0, 0, 0}), false, true},
      {"one sample converged", 0, 3, Value::list({1, 0, 1, 0}), true, false},
      {"a file of before the flags", 0, 3, Value::list({1}), true, false},
      {"a run without samples", 0, 0, Value::list({1}), false, false},
      {"no OPE in the type, no sample converged", 6, 3, Value::list({1, 0, 0, 0}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, because the flags, the type and the OPE entry are overwritten
    // in place.
    StoredProject p = storedBasicProject();
    p.R.model_analysis_flag = c.type;
    p.R.Estimation_data[1] = c.nbt;
    p.S.control_run_output0[0][0] = c.flags;
    p.S.control_run_output1[0][6] = Value::list({0.0, 0.0, 0.0});  // as the engines leave them
    const ReportModel m = readReportModel(p.R, p.S);
    const QString csv = buildResultCsv(m, TimedRun);
    EXPECT_EQ(bootstrapNote(m).contains(sentence), c.noted) << bootstrapNote(m).toStdString();
    EXPECT_EQ(csv.contains(sentence), c.noted);
    // The opening sentence about the observed sample depends on the first flag alone, whatever
    // became of the bootstrap samples.
    EXPECT_EQ(bootstrapNote(m).startsWith("The observed sample did not converge"), c.flags[0].toInt() == 0);
    if (c.type == 6) continue;  // no OPE cells to look at
    EXPECT_EQ(csv.contains("OPE,0.0\nOPEs,0.0\nOPEm,0.0\n\n"), c.shown) << csv.toStdString();
    EXPECT_EQ(csv.contains("OPE,\nOPEs,\nOPEm,\n\n"), !c.shown);
    // Picks the report line with the OPE header, whose table must end in the three OPE cells. It
    // is checked for being empty first, because endsWith on an empty text is false and would let
    // one of the two comparisons below pass without looking at anything.
    const QString fit = buildReport(m, TimedRun).main.filter("<th>OPE</th>").join("");
    ASSERT_FALSE(fit.isEmpty());
    EXPECT_EQ(fit.endsWith("<td></td><td></td><td></td></tr></table>"), !c.shown) << fit.toStdString();
    EXPECT_EQ(fit.endsWith("<td>0.0</td><td>0.0</td><td>0.0</td></tr></table>"), c.shown) << fit.toStdString();
    // Standard errors and intervals need a converged sample too; the estimates the observed sample.
    const bool observed = c.flags[0].toInt() == 1, intervals = c.shown || c.nbt == 0;
    // Cuts out the text between the Weights title and the next blank line. Index 2 of the split
    // lines is the first indicator, hence the size check before it is used.
    const QStringList weightLines = csv.section("\nWeights\n", 1).section("\n\n", 0, 0).split('\n');
    ASSERT_GT(weightLines.size(), 2) << csv.toStdString();
    const QStringList cells = weightLines[2].split(',');  // the first indicator's line
    ASSERT_EQ(cells.size(), 6) << weightLines[2].toStdString();
    EXPECT_EQ(cells[1].isEmpty(), !observed) << weightLines[2].toStdString();
    // Cells 2 to 4 are the standard error and the two bounds, after the name and the estimate. A
    // run with nbt 0 counts as having intervals here, so its stored values are expected to stay
    // although its OPE cells are empty.
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(cells[k].isEmpty(), !intervals || !observed) << weightLines[2].toStdString();
  }
}

// An estimate that is not finite gets no standard error or interval, in
// the report and the file, and the note says why; the other rows keep theirs.
TEST(ResultReport, AnEstimateNotFiniteShowsEmptyBounds) {
  const QString sentence = "An estimate that is not finite has no standard error or interval: those cells are empty.";
  // NaN and infinity are both not finite but print differently; the finite value is the control
  // case, in which the note must be absent and the bounds present.
  for (double estimate : {std::nan(""), HUGE_VAL, 0.12345}) {
    SCOPED_TRACE(estimate);
    StoredProject p = storedBasicProject();
    Value& weights = p.S.control_run_output1[0][8];
    // Index 3 is the estimate, after group, row and column. The standard error and bounds in the
    // row stay as stored, so empty cells later show that the output withholds them, not that they
    // were missing.
    weights[0][3] = estimate;
    const ReportModel m = readReportModel(p.R, p.S);
    const bool finite = std::isfinite(estimate);
    EXPECT_EQ(bootstrapNote(m).contains(sentence), !finite) << bootstrapNote(m).toStdString();
    const QString csv = buildResultCsv(m, TimedRun);
    EXPECT_EQ(csv.contains(sentence), !finite);
    const QStringList weightLines = csv.section("\nWeights\n", 1).section("\n\n", 0, 0).split('\n');
    ASSERT_GT(weightLines.size(), 2) << csv.toStdString();
    const QStringList cells = weightLines[2].split(',');
    ASSERT_EQ(cells.size(), 6) << weightLines[2].toStdString();
    // NaN compares false with everything, so the test for greater than 0 sends infinity to inf and
    // NaN to nan.
    EXPECT_EQ(cells[1], finite ? "0.12345" : estimate > 0 ? "inf" : "nan") << weightLines[2].toStdString();
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(cells[k].isEmpty(), !finite) << weightLines[2].toStdString();
    const QString report = buildReport(m, TimedRun).main.join("");
    EXPECT_EQ(report.contains(sentence), !finite);
    // These are the stored standard error and bounds of the first weight row. No other weight row
    // of the fixture has the same three values, so the text disappears exactly when that row is
    // blanked.
    EXPECT_EQ(report.contains("<td>0.05</td><td>0.4</td><td>0.6</td>"), finite) << report.toStdString();
  }
}

// Bounds over samples some of which gave a value that is not finite take
// the finite ones alone: the note says of how many estimates, and how many
// samples one left out at most (converged samples only).
TEST(ResultReport, BoundsOfFiniteSamplesAreCounted) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> spoilt;  // (weight row, sample), 0-based
    const char* says;                         // empty: no such sentence
  };
  const Case cases[] = {
      {"every value finite", {}, ""},
      {"one weight, two samples", {{1, 3}, {1, 7}},
       "The interval of 1 estimate takes only the samples with a finite value (2 of 50 left out at most)."},
      {"two weights", {{0, 3}, {2, 4}, {2, 9}, {2, 11}},
       "The intervals of 2 estimates take only the samples with a finite value (3 of 50 left out at most)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredProject p = storedBasicProject();
    // Four weights by 50 samples, with the weight index running fastest: weight 1 in sample 3 lies
    // at 3 * 4 + 1 = 13.
    Value::F64 weights{{4, 50}, std::vector<double>(200, 0.25)};
    // Odd samples get NaN and even ones minus infinity, so both kinds must be left out. In the
    // last case weight 0 loses one sample and weight 2 loses three (4, 9 and 11), which gives 2
    // estimates and 3 of 50 at most.
    for (auto [row, sample] : c.spoilt) weights.data[std::size_t(sample * 4 + row)] = sample % 2 ? NAN : -HUGE_VAL;
    Value etc = Value::list();
    // The bootstrap weights are read from entry 6, so the entries around it are filled with empty
    // lists to keep that position.
    for (int e = 0; e < 9; ++e) etc.append(e == 6 ? Value(weights) : Value::list());
    p.S.control_run_output2.insert(0, etc);
    const QString note = bootstrapNote(readReportModel(p.R, p.S));
    // An empty expectation looks for the phrase common to the singular and the plural sentence, so
    // neither may appear.
    if (*c.says) EXPECT_TRUE(note.contains(c.says)) << note.toStdString();
    else EXPECT_FALSE(note.contains("finite value")) << note.toStdString();
  }
}

TEST(ResultCsv, NamesAreSafeFields) {
  struct Case { const char *name, *field; };
  // A leading =, +, - or @ gets an apostrophe so that a spreadsheet does not take the name for a
  // formula, but text that reads as a number, such as -1e-05 or -inf, stays as it is. Commas,
  // quotes and line breaks put the field in quotes, with inner quotes doubled.
  for (const Case& c : {Case{"plain", "plain"}, Case{"a,b", "\"a,b\""}, Case{"say \"hi\"", "\"say \"\"hi\"\"\""},
                        Case{"=SUM(A1)", "'=SUM(A1)"}, Case{"+1+A1", "'+1+A1"}, Case{"-x", "'-x"}, Case{"@a", "'@a"},
                        Case{"-0.25", "-0.25"}, Case{"-1e-05", "-1e-05"}, Case{"-inf", "-inf"},
                        Case{"two\nlines", "\"two\nlines\""}})
    EXPECT_EQ(csvField(c.name).toStdString(), c.field);
}

TEST(ExportFiles, VersionsMoveOnAndNothingIsOverwritten) {
  QTemporaryDir dir;
  StoredProject p = storedBasicProject();
  std::array<bool, ExportChoiceCount> onlyFull{};
  onlyFull[FullResultChoice] = true;
  QStringList failed;
  // The return value is the version number used for the files, here the first one, 0. Model 0
  // appears as model1 in the file name.
  EXPECT_EQ(writeExport(p.R, p.S, dir.path(), onlyFull, failed), 0);
  EXPECT_TRUE(QFile::exists(dir.path() + "/study_model1_full_result_ver0.csv"));
  std::array<bool, ExportChoiceCount> scores{};
  scores[StdChoice] = scores[UnstdChoice] = scores[ZImpChoice] = true;
  // One version number serves all files of an export and must be free for every kind: no score
  // file exists yet, but the full result holds version 0, so all three get version 1.
  EXPECT_EQ(writeExport(p.R, p.S, dir.path(), scores, failed), 1);  // ver0 is taken by the full result
  EXPECT_TRUE(failed.isEmpty());
  for (const char* kind : {"std", "unstd", "z_imp"})
    EXPECT_TRUE(QFile::exists(dir.path() + QString("/study_model1_%1_ver1.csv").arg(kind)));
  EXPECT_EQ(nextExportVersion(dir.path(), "study", 1), 2);
  EXPECT_EQ(exportFileName("F", "N", 3, ModelComparisonChoice, 4), "F/N_model_comparison_ver4.csv");

  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\tb"}) EXPECT_FALSE(isSafeName(bad)) << bad;
  p.S.control_name.insert(0, "../up");
  // The project name becomes part of the file name, so one that leads out of the folder is refused
  // with -1 instead of a version number.
  EXPECT_EQ(writeExport(p.R, p.S, dir.path(), onlyFull, failed), -1);
}

TEST(ExportFiles, ScoreAndImputedDataFiles) {
  StoredProject p = storedBasicProject();
  // Scores are written at full precision, with rows numbered from 1. The imputed data below are
  // rounded to three places instead, so 0.1234 becomes 0.123 there.
  EXPECT_EQ(scoreFileText(p.R, p.S, 0),
            "Standardized component/factor scores\n,Skill,Q<&>\n[1],0.123456789,-1.0,\n[2],1e-05,2.0,\n\n");
  EXPECT_EQ(scoreFileText(p.R, p.S, 1),
            "Unstandardized component/factor scores\nid,Skill,Q<&>\n[1],3.5,-2.0,\n[2],1.234e-05,4.0,\n\n");
  EXPECT_EQ(scoreFileText(p.R, p.S, 2),
            "Data with missing values imputed\nid,x1,x2,'=y1,\"y,2\"\n[1],0.123,1.0,2.0,nan,\n[2],0.0,0.5,1.5,2.5,\n\n");  // a zero has no sign
  // After a listwise deletion the rows carry their data row numbers.
  Value kept = Value::map();
  // The key is the model and the list holds the kept data rows counted from 0, so rows 2 and 5 are
  // labelled 3 and 6.
  kept.insert(Value(0), Value::list({2, 5}));
  p.S.control_result_add.insert(Value("rows_kept"), kept);
  EXPECT_EQ(scoreRowNumbers(p.S, 0, 2), (QStringList{"3", "6"}));
}

TEST(ExportFiles, ComparisonAndEffectEntries) {
  const Value entries = Value::list({Value("Model 1 vs Model 2"),
                                     Value::list({Value::list({Value("FIT"), Value(""), 0.1, 0.01, 0.05, 0.2})})});
  EXPECT_EQ(comparisonFileText(entries),
            "Model 1 vs Model 2\nModel,Compared with,Difference,SE,95%CI(L),95%CI(U)\nFIT,,0.1,0.01,0.05,0.2,\n");
  // The header line is written even when the list of effects is empty.
  EXPECT_TRUE(effectFileText(Value::list({Value::list({})}), true).startsWith("Index,Paths,Conditions,Estimate"));
}

}  // namespace

namespace {

TEST(ReportRows, PathPassesAndTheCanonicalSecondOrderSkip) {
  StoredProject p = storedBasicProject();
  ReportModel m = readReportModel(p.R, p.S);
  // The fields of the read model are set directly, to get a second-order component H over A and B
  // without a stored project of that kind. In the structural list A, B and H are numbers 1, 2 and
  // 3, which the table rows use after their group column.
  m.type = 1;
  m.components = QStringList{"A", "B"};
  m.higher = QStringList{"H"};
  m.higherMembers = {{"A", "B"}};
  m.structural = QStringList{"A", "B", "H"};
  const Rows table{{1, 3, 1, 0.1}, {1, 1, 3, 0.2}, {1, 1, 2, 0.3}, {1, 3, 2, 0.4}};
  struct Case { int loadtype; QStringList labels; };
  // The output does not follow the table: paths between components come first, then those into H,
  // then those out of H. With loadtype 0 the two rows leaving H for its own members are dropped.
  for (const Case& c : {Case{0, {"A->B", "A->H"}}, Case{1, {"A->B", "A->H", "H->A", "H->B"}}}) {
    m.higherLoadtype = {c.loadtype};
    QStringList labels;
    for (const LabelledRow& r : pathBlock(m, table, "->")) labels << r.label;
    EXPECT_EQ(labels, c.labels) << c.loadtype;
  }
  // HTMT pairs beyond the component list show for type 1 only, after the component pairs.
  const Rows pairs{{1, 3, 0.5}, {1, 2, 0.6}};
  EXPECT_EQ(htmtBlock(m, pairs, " <-> ").front().label, "A <-> B");
  EXPECT_EQ(htmtBlock(m, pairs, " <-> ").size(), 2u);
  m.type = 0;
  EXPECT_EQ(htmtBlock(m, pairs, " <-> ").size(), 1u);
  // The one row Main allocates for a table whose count is 0 is no row:
  // every path removed as a canonical member path, or no HTMT pair.
  m.type = 1;
  m.higherLoadtype = {0};
  EXPECT_TRUE(pathBlock(m, Rows{{0, 0, 0, 0, 0, 0, 0}}, "->").empty());
  EXPECT_TRUE(htmtBlock(m, Rows{{0, 0, 0, 0, 0, 0}}, " <-> ").empty());
}

TEST(ReportRows, GroupBlocksAndTheMarkOfTheSmallestError) {
  const Rows table{{1}, {2}, {3}, {4}, {5}, {6}};
  // Six rows over three groups make blocks of two, and group index 1 counts from 0, so it gets the
  // third and fourth row.
  EXPECT_EQ(groupBlock(table, 1, 3), (Rows{{3}, {4}}));
  // Equal smallest errors: the first keeps the mark; 7-place rounding can make two equal.
  const Rows cv{{0, 0, 0.1, 0.50000001}, {0, 0, 0.2, 0.5}, {0, 0, 0.3, 0.5}};
  // Column 3 holds the error. Rounded to seven places 0.50000001 equals 0.5, so all three rows tie
  // and the first wins; unrounded, row 0 is larger and the tie is between rows 1 and 2.
  EXPECT_EQ(markedRow(cv, 3, true), 0);
  EXPECT_EQ(markedRow(cv, 3, false), 1);
}

TEST(ResultReport, GroupLinesOfThreeGroups) {
  StoredProject p = storedBasicProject();
  p.R.model_run_output_var = {1.0, 2.0, 3.0};
  p.R.group_var_idx = 4;
  Value& table = p.S.control_run_output1[0];
  Value weights = Value::list();
  // The value tells its origin: g + j / 10 gives 1.1 for the first indicator of the second group,
  // which is looked for below.
  for (int g = 0; g < 3; ++g)
    for (int j = 1; j <= 4; ++j) weights.append(summaryRow(g + 1, j, j <= 2 ? 1 : 2, g + j / 10.0, 0, 0, 0));
  table[8] = weights;
  const ReportLines lines = buildReport(readReportModel(p.R, p.S), TimedRun);
  const int weightsAt = int(lines.main.indexOf("\nWeights"));
  ASSERT_GE(weightsAt, 0);
  // The section runs title, Group1 line, its table, Group2 line, its table, so offsets 3 and 4
  // belong to the second group.
  EXPECT_EQ(lines.main[weightsAt + 3], "\nGroup2 (ID : 2.0)");
  EXPECT_TRUE(lines.main[weightsAt + 4].contains("<td>x1</td><td>1.1</td>"));  // the second block
  EXPECT_EQ(lines.main.count("\nGroup3 (ID : 3.0)"), 4);
  EXPECT_FALSE(lines.main[weightsAt - 2].contains("Group"));  // the fit measures have none
}

}  // namespace

namespace {

TEST(ResultCsv, FitBlockByType) {
  StoredProject p = storedBasicProject();
  // Each block runs on into the Weights title, so a measure too many fails as well as one missing.
  // Type 4 has no GFI and SRMR, and type 6 has no AFIT, GFI or OPE lines.
  struct Case { int type; const char* block; };
  const Case cases[] = {
      {0, "FIT,0.5,\nAFIT,0.45,\nFITs,0.6,\nFITm,0.4,\nGFI,0.99,\nSRMR,0.07,\nOPE,0.2\nOPEs,0.3\nOPEm,nan\n\n\nWeights"},
      {4, "FIT,0.5,\nAFIT,0.45,\nFITs,0.6,\nFITm,0.4,\nOPE,0.2\nOPEs,0.3\nOPEm,nan\n\n\nWeights"},
      {6, "FIT,0.5,\nFITs,0.6,\nFITm,0.4,\nSRMR,0.07,\n\nWeights"},
  };
  for (const Case& c : cases) {
    p.R.model_analysis_flag = c.type;
    const QString csv = buildResultCsv(readReportModel(p.R, p.S), TimedRun);
    EXPECT_TRUE(csv.contains(QString("Model fit measures\n\n") + c.block)) << c.type << "\n" << csv.toStdString();
  }
}

}  // namespace

namespace {

TEST(ResultReport, MultilevelSectionsAndTheirGroupLines) {
  StoredProject p = storedBasicProject();
  p.R.model_analysis_flag = 4;
  p.R.group_var_idx = 4;
  p.R.model_run_output_var = {1.0, 2.0};
  // The fixture's table ends at entry 11, so the four appends land on 12 to 15, where a multilevel
  // model keeps its group and deviation tables. Their order must not change.
  Value& table = p.S.control_run_output1[0];
  table.append(Value::list({summaryRow(1, 1, 2, 0.5, 0, 0, 0), summaryRow(2, 1, 2, 0.7, 0, 0, 0)}));  // 12
  table.append(Value::list({summaryRow(1, 1, 1, 0.8, 0, 0, 0), summaryRow(2, 1, 1, 0.9, 0, 0, 0)}));  // 13
  table.append(Value::list({summaryRow(0, 0, 0, 0.1, 0.2, 0.3, 0.4)}));                              // 14
  table.append(Value::list({summaryRow(0, 2, 4, 0.25, 0.1, 0.05, 0.5)}));                            // 15
  const ReportLines lines = buildReport(readReportModel(p.R, p.S), TimedRun);
  const QStringList& main = lines.main;
  EXPECT_TRUE(main.contains("\nAverage loadings"));
  EXPECT_TRUE(main.contains("\nAverage path coefficients"));
  const int between = int(main.indexOf("\nBetween-group standard deviations of groupwise loadings"));
  ASSERT_GE(between, 0);
  EXPECT_TRUE(main[between + 1].contains("<td>y,2</td><td>0.250</td><td>0.100</td>"));  // fixed-3, indicator 4 named
  const int groupwise = int(main.indexOf("\nGroupwise loadings"));
  ASSERT_GT(groupwise, between);
  EXPECT_EQ(main.indexOf("\nGroup1 (ID : 1.0)"), groupwise + 1);  // no group lines before the groupwise tables
  // After the title come the Group1 line, its table, the Group2 line and its table, so offset 4
  // must show the second group's 0.9 and not the 0.8 of the first.
  EXPECT_TRUE(main[groupwise + 4].contains("<td>x1</td><td>0.9</td>"));
  EXPECT_EQ(main[main.size() - 2], "\nComponent correlations");
  EXPECT_EQ(main.count("\nComponent correlations"), 1);
  EXPECT_EQ(lines.full.count("\nHTMT"), 1);
  EXPECT_FALSE(lines.full.join("").contains("Group"));
}

}  // namespace

namespace {

// The lines from a section title up to the next section title (group lines belong to the section).
QString section(const QStringList& lines, const QString& title) {
  const int at = int(lines.indexOf(title));
  if (at < 0) return {};
  QString out;
  for (int i = at + 1; i < lines.size() && !(lines[i].startsWith('\n') && !lines[i].startsWith("\nGroup")); ++i)
    out += lines[i];
  return out;
}

QString csvSection(const QString& csv, const QString& title) {
  const int at = int(csv.indexOf(title));
  if (at < 0) return {};
  // The search starts past the title, so a blank line directly after it does not end the section.
  int end = at + int(title.size());
  do end = int(csv.indexOf("\n\n", end + 1));
  while (end >= 0 && csv.mid(end + 2).startsWith("Group"));
  // Unlike the helper above, this keeps the title, so the first row also has a line break before
  // it. Without a closing blank line, the length -1 takes the rest of the text.
  return csv.mid(at, end < 0 ? -1 : end - at);
}

// Interleaved indicators (A holds x1, x3, x5) around an unused column:
// every loading row is named by its own indicator, with that row's value.
TEST(ResultReport, InterleavedMultilevelLoadingRowsCarryTheirIndicators) {
  StoredProject p = storedInterleavedMultilevelProject();
  const ReportModel m = readReportModel(p.R, p.S);
  const ReportLines lines = buildReport(m, TimedRun);
  const QString average = section(lines.main, "\nAverage loadings");
  const QString groupwise = section(lines.main, "\nGroupwise loadings");
  const QString between = section(lines.main, "\nBetween-group standard deviations of groupwise loadings");
  const QString csv = buildResultCsv(m, TimedRun);
  const QString csvAverage = csvSection(csv, "\nAverage loadings\n");
  const QString csvGroupwise = csvSection(csv, "\nGroupwise loadings\n");
  const QString csvBetween = csvSection(csv, "\nBetween-group standard deviations of groupwise loadings\n");
  // Six indicators in two groups make twelve rows. The loop below looks for expected rows only, so
  // this count is what catches a surplus one.
  ASSERT_EQ(groupwise.count("<td>x"), 12) << groupwise.toStdString();
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    const QString x = "x" + QString::number(i);
    const QString a = t3(0.5 + 0.01 * i), b = f3(0.2 + 0.001 * i);
    EXPECT_TRUE(average.contains("<td>" + x + "</td><td>" + a + "</td>")) << average.toStdString();
    EXPECT_TRUE(between.contains("<td>" + x + "</td><td>" + b + "</td>")) << between.toStdString();
    EXPECT_TRUE(csvAverage.contains("\n" + x + "," + r7(0.5 + 0.01 * i) + ",")) << csvAverage.toStdString();
    EXPECT_TRUE(csvBetween.contains("\n" + x + "," + f7(0.2 + 0.001 * i) + ",")) << csvBetween.toStdString();
    for (int g = 1; g <= 2; ++g) {
      // Group 1 gives 0.71 to 0.76 and group 2 gives 0.81 to 0.86, apart from each other and from
      // the averages of 0.51 to 0.56, so a value found beside a name can come from one row alone.
      const double v = 0.6 + 0.1 * g + 0.01 * i;
      EXPECT_TRUE(groupwise.contains("<td>" + x + "</td><td>" + t3(v) + "</td>")) << groupwise.toStdString();
      EXPECT_TRUE(csvGroupwise.contains("\n" + x + "," + r7(v) + ",")) << csvGroupwise.toStdString();
    }
  }
  // Average loadings stay under their components: A lists x1, x3, x5 in that order.
  const int a = int(average.indexOf("<td>A</td>")), b = int(average.indexOf("<td>B</td>"));
  EXPECT_LT(a, average.indexOf("<td>x5</td>"));
  EXPECT_LT(average.indexOf("<td>x5</td>"), b);
  EXPECT_GT(average.indexOf("<td>x6</td>"), b);
}

// Canonical components only: no loading tables of any kind, the path tables stay.
TEST(ResultReport, MultilevelWithoutLoadingsShowsNoLoadingSections) {
  StoredProject p = storedInterleavedMultilevelProject();
  // Field 3 is the load type; 0 makes both components canonical.
  for (int k = 0; k < 2; ++k) p.R.Construct_data[k][3] = 0;
  Value& table = p.S.control_run_output1[0];
  for (int e : {9, 13, 15}) table[e] = Value::list();
  // The fixture stored the model before its load types changed, so it is stored again to keep the
  // project's copy equal to the changed model.
  p.S.AddMdlDB(p.R, 0);
  const ReportModel m = readReportModel(p.R, p.S);
  const QString report = buildReport(m, TimedRun).main.join('\n');
  const QString csv = buildResultCsv(m, TimedRun);
  for (const QString& text : {report, csv}) {
    EXPECT_FALSE(text.contains("loadings")) << text.toStdString();
    EXPECT_TRUE(text.contains("Between-group standard deviations of groupwise paths"));
    EXPECT_TRUE(text.contains("Groupwise paths"));
  }
}

// The note beside a chosen penalty: at the top of its grid, or at a bottom
// above 0; none inside, at a bottom of 0, or for a grid of one value.
TEST(ReportHeader, PenaltyAtAnEndOfItsGrid) {
  const QString largest = "the chosen penalty is the largest in its grid; a wider grid may choose differently";
  const QString smallest =
      "the chosen penalty is the smallest in its grid; a grid reaching closer to 0 may choose differently";
  const struct {
    double chosen;
    std::vector<double> grid;
    QString note;
  } cases[] = {{1.0, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, largest},
               {0.0, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, ""},
               {0.4, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, ""},
               {0.2, {0.2, 0.4}, smallest},
               {0.4, {0.2, 0.4, 0.2, 0.4}, largest},  // the cross-validation table repeats each value
               {0.5, {0.5}, ""},
               {0.5, {}, ""},
               {std::nan(""), {0, 1}, ""},
               {1.0, {0, std::nan(""), 1.0}, largest}};
  // An empty text means no note. NaN entries in the grid are passed over when its ends are sought,
  // and a grid with one distinct value has no end to warn about.
  for (const auto& c : cases) EXPECT_EQ(penaltyEdgeNote(c.chosen, c.grid), c.note) << c.chosen;
  // The lasso's weights are equal from a penalty of 1 on: no wider grid changes them.
  const QString equal =
      "the weights were shrunk to equal weights; a finer grid below the chosen penalty may choose differently";
  const struct {
    double chosen;
    std::vector<double> grid;
    QString note;
  } lasso[] = {{1.0, {0, 0.5, 1.0}, equal}, {0.5, {0, 0.25, 0.5}, largest}, {0.0, {0, 0.5, 1.0}, ""},
               {0.5, {0.5, 1.0}, smallest}};
  // The third argument selects the lasso. A penalty of 1 at the top then gets the equal-weights
  // note instead of the one about a wider grid, while a top of 0.5 and a bottom above 0 keep the
  // ordinary notes.
  for (const auto& c : lasso) EXPECT_EQ(penaltyEdgeNote(c.chosen, c.grid, true), c.note) << c.chosen;
}

}  // namespace
