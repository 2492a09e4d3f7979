// The arguments that the effect windows take from a run model and its stored
// results, without an engine.
#include "DataMaker.h"
#include "EffectInputs.h"
#include "EffectReports.h"
#include "ModelFixture.h"

#include <gtest/gtest.h>

namespace {

Value replicateMatrix(std::int64_t rows, std::int64_t samples, std::vector<float> data = {}) {
  Value::F32 a;
  a.shape = {rows, samples};
  a.data = data.empty() ? std::vector<float>(std::size_t(rows * samples), 0.5f) : std::move(data);
  return Value(std::move(a));
}

Value tableRows(int rows) {
  Value t = Value::list();
  for (int r = 0; r < rows; ++r) t.append(Value::list({0, 1, r + 1, 0.5, 0.1, 0.3, 0.7}));
  return t;
}

// A canonical component A (x1, x2) beside B (x3, x4) and the path A -> B, run with two groups.
Project runModel(int type) {
  Rows d;
  for (int i = 0; i < 8; ++i) d.push_back({double(i), double(i % 3), double(i % 5), double(i % 7), double(1 + i % 2)});
  Project p = makeProject({"x1", "x2", "x3", "x4", "g"}, d);
  p.R.model_analysis_flag = type;
  addComponent(p.R, "A", {"x1", "x2"}, 0);
  addComponent(p.R, "B", {"x3", "x4"});
  addPath(p.R, 0, 1);
  setGroupColumn(p.R, 4);
  p.R.model_run_output_var = {1.0, 2.0};
  DataMaker(p.R);
  Value tables = Value::list();
  for (int e = 0; e < 8; ++e) tables.append(Value::list());
  tables.append(tableRows(4));  // 8 weights
  tables.append(tableRows(2));  // 9 loadings of B only
  tables.append(tableRows(1));  // 10 paths
  Value etc = Value::list();
  for (int e = 0; e < 6; ++e) etc.append(Value::list());
  etc.append(replicateMatrix(4, 3));
  etc.append(replicateMatrix(4, 3));  // every loading of the pattern
  etc.append(replicateMatrix(1, 3));
  p.S.control_run_output1.insert(0, tables);
  p.S.control_run_output0.insert(0, Value::list({Value::list({1})}));  // the observed flag alone
  p.S.control_run_output2.insert(0, etc);
  p.S.AddMdlDB(p.R, 0);
  return p;
}

// The stored loading tables leave out canonical components in every type, the
// multilevel one included: the canonical rows of the loading pattern are
// cleared, so the pattern numbers B's loadings as the table lists them.
TEST(EffectInputs, CanonicalLoadingRowsAreClearedInEveryType) {
  for (const int type : {AnalysisType::Basic, AnalysisType::Multilevel}) {
    SCOPED_TRACE(type);
    const Project p = runModel(type);
    QString why;
    const auto call = effectCall(p.R, p.S, false, why);
    ASSERT_TRUE(call.has_value()) << why.toStdString();
    const EffectMatrix& C = call->C;
    ASSERT_EQ(C.size[0], 2);
    ASSERT_EQ(C.size[1], 4);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(C.data[std::size_t(j) * 2], 0.0) << "A, indicator " << j + 1;
      EXPECT_EQ(C.data[std::size_t(j) * 2 + 1], j >= 2 ? 99.0 : 0.0) << "B, indicator " << j + 1;
    }
    // The multilevel tables hold one block for all groups.
    EXPECT_EQ(call->groups, type == AnalysisType::Multilevel ? 1 : 2);
  }
}

// Replicates of a sample that did not converge stay out of the effects: the
// engines get only the columns of the samples that converged, R their count.
TEST(EffectInputs, OnlyTheConvergedSamplesReachTheEngine) {
  struct Case { const char* what; int nbt; Value flags; std::vector<float> pathColumns; };
  const Case cases[] = {
      {"a file of before the flags", 3, Value::list({1}), {1, 2, 3}},
      {"every sample converged", 3, Value::list({1, 1, 1, 1}), {1, 2, 3}},
      {"sample 2 did not converge", 3, Value::list({1, 1, 0, 1}), {1, 3}},
      {"only sample 3 converged", 3, Value::list({0, 0, 0, 1}), {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project p = runModel(AnalysisType::Basic);
    p.R.Estimation_data[EstimationSlot::nbt] = c.nbt;
    std::vector<float> weights(12);
    for (std::size_t i = 0; i < 12; ++i) weights[i] = float(i);
    p.S.control_run_output2[0][8] = replicateMatrix(1, 3, {1, 2, 3});
    p.S.control_run_output2[0][6] = replicateMatrix(4, 3, weights);
    p.S.control_run_output0.insert(0, Value::list({c.flags}));
    QString why;
    const auto call = effectCall(p.R, p.S, false, why);
    ASSERT_TRUE(call.has_value()) << why.toStdString();
    EXPECT_EQ(call->samples.samples(), c.nbt);
    const std::size_t kept = c.pathColumns.size();
    EXPECT_EQ(call->B_boot.size[1], std::int32_t(kept));
    EXPECT_EQ(call->B_boot.data, std::vector<double>(c.pathColumns.begin(), c.pathColumns.end()));
    for (const EffectMatrix* boot : {&call->W_boot, &call->C_boot}) {
      EXPECT_EQ(boot->size[1], std::int32_t(kept));
      EXPECT_EQ(boot->data.size(), 4 * kept);
    }
    // Each kept weight column is the whole column of its sample.
    for (std::size_t k = 0; k < kept; ++k)
      EXPECT_EQ(call->W_boot.data[4 * k], 4.0 * (c.pathColumns[k] - 1));
  }
}

// Runs with no sample behind their replicates are refused, in both effect
// analyses: one whose samples all failed, and one run without samples, which
// stores one replicate column of zeros (whatever its flags say).
TEST(EffectInputs, RunsWithoutAConvergedSampleAreRefused) {
  struct Case { const char* what; int nbt; Value flags; std::int64_t columns; const char* why; };
  const Case cases[] = {
      {"no sample converged", 3, Value::list({1, 0, 0, 0}), 3, "None of the model's bootstrap samples converged"},
      {"a run without bootstrap samples", 0, Value::list({1}), 1, "The model was run without bootstrap samples"},
      {"one without samples, odd flags", 0, Value::list({1, 1, 1, 1}), 1, "The model was run without bootstrap samples"},
  };
  for (const Case& c : cases)
    for (const bool conditional : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (conditional ? ", conditional" : ", mediation"));
      Project p = runModel(AnalysisType::Basic);
      if (conditional) p.R.run_input_add1 = Value::list({Value(), p.R.run_input[4]});
      p.R.Estimation_data[EstimationSlot::nbt] = c.nbt;
      Value& etc = p.S.control_run_output2[0];
      etc[6] = replicateMatrix(4, c.columns, std::vector<float>(std::size_t(4 * c.columns), 0.f));
      etc[7] = replicateMatrix(4, c.columns, std::vector<float>(std::size_t(4 * c.columns), 0.f));
      etc[8] = replicateMatrix(1, c.columns, std::vector<float>(std::size_t(c.columns), 0.f));
      p.S.control_run_output0.insert(0, Value::list({c.flags}));
      QString why;
      EXPECT_FALSE(effectCall(p.R, p.S, conditional, why).has_value());
      EXPECT_TRUE(why.startsWith(c.why)) << why.toStdString();
    }
}

// The note on the samples used follows the title, in the report and in the
// export; without one both stay as they were.
TEST(EffectTexts, TheSamplesNoteFollowsTheTitle) {
  const QString note = "The standard errors and intervals use the 18 of 20 bootstrap samples that converged.";
  const std::vector<EffectRow> rows{EffectRow{}};
  for (const bool conditional : {false, true}) {
    SCOPED_TRACE(conditional);
    auto texts = [&](const QString& n) {
      return conditional ? conditionalTexts(1, {"A → B"}, {{"W=1"}}, rows, "today", n)
                         : mediationTexts(1, {"A → B"}, {rows}, "today", n);
    };
    const EffectTexts plain = texts(QString()), noted = texts(note);
    QStringList withoutNote = noted.report;
    ASSERT_EQ(withoutNote.removeAll(note), 1);
    EXPECT_EQ(withoutNote, plain.report);
    EXPECT_EQ(noted.report.indexOf(note), 2);  // stars, title, note
    ASSERT_EQ(noted.exports.size(), plain.exports.size() + 1);
    EXPECT_EQ(noted.exports[2].toText(), note);  // date, title, note
  }
}

}  // namespace
