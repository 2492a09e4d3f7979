// The whole run through the real engine_interaction: a model with a product
// term and a ridge path penalty chosen by cross-validation runs through
// Main's run path, its results are stored and read back, its path labels
// agree with the engine's own report, and the conditional effect of the
// stored run is formed from the right path rows.
#include "DataMaker.h"
#include "EffectInputs.h"
#include "EffectRequests.h"
#include "InteractionModel.h"
#include "OutputStore.h"
#include "ProjectFile.h"
#include <QtEndian>
#include "ProjectOps.h"
#include "ReportModel.h"
#include "ReportRows.h"
#include "ResultReport.h"
#include "ModelReading.h"
#include "RunFixture.h"
#include "SharedChains.h"
#include "StoredSampleForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <map>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);

void runWithReport(RunBench& bench, Project& p) {
  bench.env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& folder) {
    PRINTMDL(R, S, start, folder);
  };
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
}

TEST(EngineInteractionRun, PenalisedModelRunsAndIsStored) {
  RunBench bench(EngineFolder);
  Project p = interactionProject();
  makeInteraction(p, 20);
  runWithReport(bench, p);

  const Value& ini = p.S.control_run_output0.at(0);
  const Value& table = p.S.control_run_output1.at(0);
  EXPECT_EQ(ini[0][0].toInt(), 1);  // converged
  EXPECT_TRUE(std::isfinite(table[0][0].toDouble()));
  EXPECT_EQ(table[10].size(), 4u);  // B -> C, A -> B, W -> B, A x W -> B
  EXPECT_EQ(ini[24].size(), 3u);    // one row per grid value
  const double row = ini[23][0][4].toDouble();
  ASSERT_TRUE(row == 1 || row == 2 || row == 3) << row;
  EXPECT_EQ(ini[23][0][2].toDouble(), (std::vector<double>{0, 0.5, 1})[std::size_t(row) - 1]);
  EXPECT_EQ(p.S.control_run_output2.at(0)[8].size(), 4u * 20);  // MatB: four paths by 20 samples
  EXPECT_TRUE(QFile::exists(bench.timer("Result_initial_M01.csv")));
  EXPECT_TRUE(readAll(bench.timer("Timer.txt")).contains("Bootstrap sample #: (   20/   20)"));

  const QString report = p.R.model_result.join('\n');
  EXPECT_TRUE(report.contains("Analysis Type : Component interaction / Single group")) << report.toStdString();
  EXPECT_TRUE(report.contains("Type : Ridge")) << report.toStdString();
  EXPECT_TRUE(report.contains("Lambda_path: "));
  EXPECT_FALSE(report.contains("Lambda_weight"));
  EXPECT_FALSE(report.contains("Cross-validation failed"));
  EXPECT_TRUE(report.contains(QString::fromUtf8("A x W→B"))) << report.toStdString();
  EXPECT_EQ(p.R.model_run_state, 1);

  // Saved and opened again, the project holds the same results.
  p.R.model_name_dir = bench.dir.path() + "/interaction.qelp";
  QString error;
  ASSERT_TRUE(saveProject(p.R, p.S, &error)) << error.toStdString();
  const ProjectFile::ReadResult read = ProjectFile::readFile(p.R.model_name_dir);
  ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok);
  EXPECT_TRUE(read.store == p.S);
  EXPECT_EQ(read.store.control_run_output0.at(0)[23], ini[23]);
  EXPECT_EQ(read.store.control_run_output1.at(0)[10], table[10]);
}

// The cells of the B table in the engine's comma-separated report, keyed by
// the engine's own labels of the row (from) and the column (to).
std::map<std::pair<QString, QString>, QString> engineBTable(const QString& csv) {
  std::map<std::pair<QString, QString>, QString> cells;
  const QStringList lines = csv.split('\n');
  const int head = int(lines.indexOf(" B (Path coefficients) = "));
  if (head < 0) return cells;
  QStringList columns = lines[head + 1].split(',');
  for (int i = head + 2; i < lines.size() && !lines[i].startsWith(",="); ++i) {
    const QStringList fields = lines[i].split(',');
    for (int c = 1; c < fields.size() && c < columns.size(); ++c)
      cells[{fields[0].trimmed(), columns[c].trimmed()}] = fields[c].trimmed();
  }
  return cells;
}

// The engine labels its components r1..rP in model order and its terms
// "ra x rb"; Main names them after the model's constructs.
// The engine labels components and terms by the names the run gives it,
// blanks written as "_".
QString engineLabel(const ReportModel& m, const QString& name) {
  if (!m.components.contains(name) && !m.interactions.contains(name)) return {};
  return runmodel::engineName(name);
}

// With Model Comparison the stored samples are kept as their draws, which
// form every array again, and the file writes the draws.
TEST(EngineInteractionRun, StoredSamplesAreKeptAsTheirDraws) {
  RunBench bench(EngineFolder);
  Project p = interactionProject();
  makeInteraction(p, 20);
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  runWithReport(bench, p);
  const Value& etc = p.S.control_run_output2.at(0);
  ASSERT_TRUE(p.S.control_run_draws.contains(0));
  EXPECT_TRUE(storedArrayEmpty(etc[9]));
  EXPECT_EQ(p.S.control_run_draws.at(0).samples, 20);
  const QByteArray file = ProjectFile::encodeFile(p.S);
  EXPECT_EQ(qFromBigEndian<quint32>(file.constData() + 16), quint32(ProjectFile::DrawnSamplesFormat));
}

TEST(EngineInteractionRun, PathLabelsAndConditionalEffectsFollowTheEngine) {
  RunBench bench(EngineFolder);
  Project p = interactionProject();
  makeInteraction(p, 20);
  runWithReport(bench, p);

  const ReportModel m = readReportModel(p.R, p.S);
  const auto cells = engineBTable(readAll(bench.timer("Result_initial_M01.csv")));
  ASSERT_FALSE(cells.empty());
  const std::vector<LabelledRow> paths = pathBlock(m, storedRows(m.table, 10), "->");
  QStringList labels;
  for (const LabelledRow& r : paths) {
    labels << r.label;
    const QStringList ends = r.label.split("->");
    ASSERT_EQ(ends.size(), 2);
    const auto at = cells.find({engineLabel(m, ends[0]), engineLabel(m, ends[1])});
    ASSERT_NE(at, cells.end()) << r.label.toStdString();
    EXPECT_EQ(at->second, QString::number(r.row[3], 'f', 4)) << r.label.toStdString();
  }
  EXPECT_EQ(labels.size(), 4);
  for (const char* path : {"A->B", "W->B", "A x W->B", "B->C"}) EXPECT_TRUE(labels.contains(path)) << path;

  // The rows of A -> B and A x W -> B by their (from, to) columns.
  const int P = 4;
  const Rows table = storedRows(m.table, 10);
  auto rowOf = [&](int from, int to) {
    for (std::size_t i = 0; i < table.size(); ++i)
      if (int(table[i][1]) == from + 1 && int(table[i][2]) == to + 1) return int(i);
    return -1;
  };
  const int direct = rowOf(CompA, CompB), moderated = rowOf(P, CompB);
  ASSERT_GE(direct, 0);
  ASSERT_GE(moderated, 0);

  void* h = ::dlopen((EngineFolder + "/effects_conditional.so").toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  auto f = reinterpret_cast<md_effect_fn>(::dlsym(h, MD_EFFECT_SYMBOL));
  ASSERT_NE(f, nullptr);
  QString why;
  const auto call = effectCall(p.R, p.S, true, why);
  ASSERT_TRUE(call.has_value()) << why.toStdString();
  const int nB = call->B_boot.size[0], R = call->B_boot.size[1];
  ASSERT_EQ(nB, int(table.size()));
  ASSERT_EQ(R, 20);
  for (int v : {0, 2, -1}) {
    SCOPED_TRACE(v);
    ModeratedNode a;
    a.kind = 2;
    a.index = CompA;
    a.m = 1;
    a.row1 = P;  // the term's row in the extended path pattern
    a.value1 = v;
    ModeratedNode b;
    b.kind = 1;
    b.index = CompB;
    const auto rows = effectRows(callEffect(f, *call, conditionalRequest({{a, b}}), 1), 1, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0][0].estimate, table[direct][3] + v * table[moderated][3], 1e-6);
    std::vector<double> replicates;
    for (int k = 0; k < R; ++k)
      replicates.push_back(call->B_boot.data[std::size_t(k) * nB + direct] +
                           v * call->B_boot.data[std::size_t(k) * nB + moderated]);
    double mean = 0, ss = 0;
    for (double x : replicates) mean += x / R;
    for (double x : replicates) ss += (x - mean) * (x - mean);
    EXPECT_NEAR(rows[0][0].se, std::sqrt(ss / R), 1e-9);
    std::sort(replicates.begin(), replicates.end());
    const int lower = std::max(1, int(std::round(0.025 * R))), upper = int(std::round(0.975 * R));
    EXPECT_DOUBLE_EQ(rows[0][0].lower, replicates[std::size_t(lower) - 1]);
    EXPECT_DOUBLE_EQ(rows[0][0].upper, replicates[std::size_t(upper) - 1]);
  }
}

}  // namespace
