// Model comparison logic: comparability letters, when OK may run, the fit
// series, rows read from a test_dif table, shown and exported cells, CSV.
#include "ComparisonLogic.h"
#include "ModelNames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Follows a model comparison from start to end on hand-made values, with no window and no engine.
// Chain ids become letters, and those letters decide whether the chosen models may be compared and
// what reason is given if not. The fit series are then cut to the samples that converged in every
// model and joined into one block. The resulting table is turned back into rows that carry model
// numbers, and these become screen cells, export cells and CSV text.
TEST(ComparisonLogic, ComparabilityLettersByFirstOccurrence) {
  const std::vector<ComparableModel> models = {
      {true, 7}, {false, 7}, {true, std::nullopt}, {true, 3}, {true, 7}};
  // Letters go by the order in which chain ids first appear, not by their size: 7 comes first and
  // is "a", 3 is "b", and the last 7 gets "a" again. The second model also has id 7 but gets no
  // letter, because its flag is false.
  EXPECT_EQ(comparabilityTexts(models), (QStringList{"a", "Not allowed", "can not use", "b", "a"}));
}

TEST(ComparisonLogic, OkNeedsTwoModelsOfOneChainAndSaysWhy) {
  // A model number is a 1-based position in this list: "3" has letter b, and "9" lies past the
  // end, so it must be refused before its text is looked up.
  const QStringList comp = {"a", "a", "b", "Not allowed", "can not use"};
  struct Case { QStringList compared; bool ok; QString why; };
  for (const Case& c : std::vector<Case>{
           {{}, false, "Move two or more models of one letter"},
           {{"1"}, false, "Move two or more models of one letter"},
           {{"1", "2"}, true, ""},
           {{"1", "2", "3"}, false,
            "Models 1 (a) and 3 (b) are of different chains: they did not share their bootstrap samples and cannot "
            "be compared."},
           {{"3", "1"}, false, "Models 3 (b) and 1 (a) are of different chains"},
           {{"1", "4"}, false, "Model 4 was run without \"Model Comparison: Yes\""},
           {{"1", "5"}, false, "Model 5 has not been run yet"},
           {{"1", "9"}, false, "There is no model 9."},
           {{"2", "1"}, true, ""}}) {
    const std::string trace = c.compared.join(",").toStdString();
    EXPECT_EQ(comparisonRunnable(c.compared, comp), c.ok) << trace;
    const QString why = comparisonBlockedReason(c.compared, comp);
    // The two functions must agree: a reason is given exactly when the comparison may not run.
    EXPECT_EQ(why.isEmpty(), c.ok) << trace;
    // The cases may give just the start of a message, so the rest of its wording can change
    // without breaking them.
    EXPECT_TRUE(c.ok ? why.isEmpty() : why.startsWith(c.why)) << trace << ": " << why.toStdString();
  }
}

// A name of blanks or line ends alone leaves the number; a line end in a name
// would split the list's line.
TEST(ComparisonLogic, ModelLabelsShowNumberAndName) {
  struct Case { int number; QString name, label; };
  for (const Case& c : std::vector<Case>{{1, "Basic", "1 Basic"},
                                         {12, "Reduced model", "12 Reduced model"},
                                         {2, "", "2"},
                                         {3, "  \n", "3"},
                                         {4, "two\nlines", "4 two lines"}})
    EXPECT_EQ(modelLabel(c.number, c.name), c.label) << c.name.toStdString();
}

TEST(ComparisonLogic, FitMeasuresAndSeries) {
  auto names = [](const std::vector<const FitMeasure*>& measures) {
    QStringList out;
    for (const FitMeasure* m : measures) out << m->name;
    return out;
  };
  EXPECT_EQ(names(fitMeasures("All")), (QStringList{"FIT", "FITs", "FITm"}));
  EXPECT_EQ(names(fitMeasures("FITs")), QStringList{"FITs"});
  // Each reads its own series and its own table row.
  for (const FitMeasure* m : fitMeasures("All")) {
    // Table rows hold 11, 12, 13 and the series slots 21, 22, 23, so adding 10 matches only when a
    // measure's row and its series stand at the same position.
    const Value table = Value::list({Value::list({11.0}), Value::list({12.0}), Value::list({13.0})});
    const Value etc = Value::list({Value(21.0), Value(22.0), Value(23.0)});
    EXPECT_EQ(fitEstimate(table, *m) + 10, slotOf(etc, m->series).toDouble()) << m->name;
  }
  EXPECT_EQ(*fitReplicates({{1, 2}, {3, 4}}), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_FALSE(fitReplicates({{1, 2}, {3}}));  // series of unequal length are refused
  // Equal lengths are not enough: series without any sample are refused too.
  EXPECT_FALSE(fitReplicates({{}, {}}));
}

// The compared models share their draws: sample b of one model pairs with
// sample b of the other, and a pair counts only where both converged.
TEST(ComparisonLogic, SeriesKeepThePairsThatConvergedInEveryModel) {
  // The first flag is not a sample's; flag b belongs to sample b. So {1, 1, 0, 1, 1} fails sample
  // 2 of the four, and a list of one flag drops no sample.
  const auto flags = [](Value f) { return sampleConvergence(Value::list({f}), 4); };
  struct Case { const char* what; Value a, b; std::vector<double> keptOfA; };
  const Case cases[] = {
      {"files of before the flags", Value::list({1}), Value::list({1}), {1, 2, 3, 4}},
      {"one model failed sample 2", Value::list({1, 1, 0, 1, 1}), Value::list({1}), {1, 3, 4}},
      {"each failed another", Value::list({1, 1, 0, 1, 1}), Value::list({1, 1, 1, 1, 0}), {1, 3}},
      {"both failed the same", Value::list({1, 0, 1, 1, 1}), Value::list({1, 0, 1, 1, 1}), {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SampleConvergence paired = convergedInAll({flags(c.a), flags(c.b)});
    const auto series = pairedSeries({{1, 2, 3, 4}, {10, 20, 30, 40}}, paired);
    EXPECT_EQ(series[0], c.keptOfA);
    ASSERT_EQ(series[1].size(), c.keptOfA.size());
    // The second series is ten times the first, so this shows that both lost the same positions.
    for (std::size_t i = 0; i < c.keptOfA.size(); ++i) EXPECT_EQ(series[1][i], 10 * c.keptOfA[i]);
  }
  // A series of another length is no series of these samples: the lengths then refuse the comparison.
  const SampleConvergence paired = convergedInAll({flags(Value::list({1, 1, 0, 1, 1}))});
  // Dropping sample 2 leaves the first series three long, which is also the length of the second
  // as given. A short series passed through unchanged would therefore look like a match.
  EXPECT_FALSE(fitReplicates(pairedSeries({{1, 2, 3, 4}, {1, 2, 3}}, paired)));
}

TEST(ComparisonLogic, RowsMapPositionsToModelNumbers) {
  // Three compared models 4, 2, 5: D = 3, columns [a, b, mean, se, 0, lo, hi].
  const std::vector<double> table = {1, 1, 2,  2, 3, 3,  9, 9, 9,  0.1, 0.2, 0.3,
                                     0, 0, 0,  -1, -2, -3,  1, 2, 3};
  // The table is stored column by column, three pairs to a column. Pair 1 reads a = 1 and b = 3,
  // which are positions in {4, 2, 5} and so models 4 and 5. Its difference is 0.5 - 0.125 = 0.375,
  // taken from the estimates and not from the mean column, which holds 9.
  const auto rows = comparisonRows(table, {4, 2, 5}, {0.5, 0.25, 0.125});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].a, 4);
  EXPECT_EQ(rows[1].b, 5);
  EXPECT_DOUBLE_EQ(rows[1].difference, 0.375);
  EXPECT_EQ(rows[1].se, 0.2);
  EXPECT_EQ(rows[2].lower, -3);
  EXPECT_EQ(rows[2].upper, 3);
  EXPECT_EQ(shownCells(rows[1]), (QStringList{"4", "5", "0.375", "0.200", "-2.000", "2.000"}));
  // The screen pads to three decimals, while the export keeps the short form, with ".0" on whole
  // numbers.
  EXPECT_EQ(exportCells(rows[1]), (QStringList{"4", "5", "0.375", "0.2", "-2.0", "2.0"}));
}

TEST(ComparisonLogic, StandardErrorsNeedTwoSamples) {
  for (int n : {0, 1}) EXPECT_TRUE(tooFewSamplesNote(n).endsWith(QString("and has %1.").arg(n))) << n;
  for (int n : {2, 100}) EXPECT_TRUE(tooFewSamplesNote(n).isEmpty()) << n;
  // A standard error that is not a number also blanks both interval cells, though the limits here
  // hold 0.5.
  ComparisonRow r{4, 5, {}, {}, 0.375, std::nan(""), 0.5, 0.5, false};
  EXPECT_EQ(shownCells(r), (QStringList{"4", "5", "0.375", "", "", ""}));
  EXPECT_EQ(exportCells(r), (QStringList{"4", "5", "0.375", "", "", ""}));
}

TEST(ComparisonLogic, CsvOfTextsAndRowLists) {
  std::vector<ComparisonExport> list;
  // A line end is added after each text, so one that brings its own leaves a blank line. Data rows
  // end in a comma, the header does not.
  list.push_back({"Date : today\n", {}, false});
  list.push_back({"Model comparison : FIT\n", {}, false});
  list.push_back({"", {{"1", "2", "0.1", "0.2", "-0.3", "0.4"}}, true});
  list.push_back({QString(48, '='), {}, false});
  EXPECT_EQ(comparisonCsv(list),
            "Date : today\n\nModel comparison : FIT\n\n"
            "Model,Compared with,Difference,SE,95%CI(L),95%CI(U)\n1,2,0.1,0.2,-0.3,0.4,\n" +
                QString(48, '=') + "\n");
}

}  // namespace
