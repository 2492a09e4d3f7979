// The whole run of a two-group "Multilevel VORN" model through the real
// engine_multilevel: the outputs are stored with their shapes, the side files
// and the report follow, the between-group deviations are those of the
// replicates, a chained pair shares its samples, and a saved project opens
// with the same results and report.
#include "DataMaker.h"
#include "EffectInputs.h"
#include "EffectRequests.h"
#include "OutputStore.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "ReportModel.h"
#include "ReportRows.h"
#include "MultilevelModel.h"
#include "ResultReport.h"
#include "RunFixture.h"
#include "SharedChains.h"
#include "StoredSampleForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);
const int N = 80, J = 6, C = 2;

void withReport(RunBench& bench) {
  bench.env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& folder) {
    PRINTMDL(R, S, start, folder);
  };
}

std::vector<double> shape(const Value& sizes, int e) { return sizes[e].toNumbers(); }

// The stored replicate matrix read as parameters x samples, in the engine's column-major order.
double replicate(const Value& stored, int parameter, int sample) {
  const auto& a = stored.asF32();
  return double(a.data[std::size_t(sample) * std::size_t(a.shape[0]) + std::size_t(parameter)]);
}

// Saved and opened again, the project holds the same results and builds the same report.
void expectReopensAlike(RunBench& bench, Project& p, const QString& name) {
  p.R.model_name_dir = bench.dir.path() + "/" + name + ".qelp";
  QString error;
  ASSERT_TRUE(saveProject(p.R, p.S, &error)) << error.toStdString();
  const ProjectFile::ReadResult read = ProjectFile::readFile(p.R.model_name_dir);
  ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok);
  EXPECT_TRUE(read.store == p.S);
  EXPECT_EQ(read.store.control_run_output1.at(0)[15], p.S.control_run_output1.at(0)[15]);
  if (p.R.Estimation_data[EstimationSlot::nbt].toInt() > 0) {
    const ReportLines again = buildReport(readReportModel(p.R, read.store), keptRunRecord(read.store, 0));
    EXPECT_EQ(again.main, p.R.model_result);
  }
}

TEST(EngineMultilevelRun, TwoGroupModelWithoutBootstrapIsStored) {
  RunBench bench(EngineFolder);
  withReport(bench);
  Project p = multilevelProject(N);
  p.R = multilevelModel(p, 0, false);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();

  const Value& ini = p.S.control_run_output0.at(0);
  const Value& table = p.S.control_run_output1.at(0);
  EXPECT_EQ(ini[0][0].toInt(), 1);  // converged
  EXPECT_LE(ini[1][0].toDouble(), 100.0);
  EXPECT_EQ(ini[3][0].toDouble(), 40.0);  // rows of the first group
  // The loadings are numbered over six loadings and two groups, the path once.
  const Value& iniSizes = p.S.control_run_output0_size.at(0);
  const Value& tableSizes = p.S.control_run_output1_size.at(0);
  const Value& etcSizes = p.S.control_run_output2_size.at(0);
  EXPECT_EQ(shape(iniSizes, 15), (std::vector<double>{N, J}));
  EXPECT_EQ(shape(iniSizes, 23), (std::vector<double>{1, 1 * C}));
  EXPECT_EQ(shape(iniSizes, 24), (std::vector<double>{1, J * C}));
  EXPECT_EQ(shape(iniSizes, 26), (std::vector<double>{1, J}));
  EXPECT_EQ(shape(iniSizes, 29), (std::vector<double>{J, 2, C}));
  EXPECT_EQ(shape(tableSizes, 9), (std::vector<double>{J, 7}));
  EXPECT_EQ(shape(tableSizes, 12), (std::vector<double>{1 * C, 7}));
  EXPECT_EQ(shape(tableSizes, 13), (std::vector<double>{J * C, 7}));
  EXPECT_EQ(shape(tableSizes, 14), (std::vector<double>{1, 7}));
  EXPECT_EQ(shape(tableSizes, 15), (std::vector<double>{J, 7}));
  EXPECT_EQ(shape(etcSizes, 7), (std::vector<double>{J, 1}));
  EXPECT_EQ(shape(etcSizes, 17), (std::vector<double>{J * C, 1}));
  EXPECT_EQ(table[13].size(), std::size_t(J * C));
  // Group-wise loadings of the observed sample as delivered; their variance over the groups is stored too.
  for (int k = 0; k < J * C; ++k) EXPECT_TRUE(std::isfinite(ini[24][0][k].toDouble())) << k;
  for (int k = 0; k < J; ++k) EXPECT_GE(ini[26][0][k].toDouble(), 0.0) << k;

  EXPECT_EQ(activityCodes(bench.log()), (QStringList{"500", "-501", "501", "-502", "502", "-503"}));
  EXPECT_EQ(readAll(bench.timer("Interrupt.txt")), "1");
  EXPECT_TRUE(readAll(bench.timer("Timer.txt")).contains("Elapsed time for original sample"));
  EXPECT_TRUE(QFile::exists(bench.timer("Result_initial_M01.csv")));
  ASSERT_TRUE(QFile::exists(bench.timer("Result_initial_M01.txt")));
  EXPECT_FALSE(QFile::exists(bench.dir.path() + "/err_in_c.txt"));  // the return code file of the basic types only

  // Without bootstrap samples the report is the engine's own text report.
  const QStringList aligned = readAll(bench.timer("Result_initial_M01.txt")).split('\n');
  ASSERT_FALSE(p.R.model_result.isEmpty());
  EXPECT_EQ(p.R.model_result.first(), aligned.first());
  EXPECT_EQ(p.R.model_run_state, 1);
  EXPECT_EQ(p.R.model_run_output_var, (std::vector<double>{1, 2}));
  expectReopensAlike(bench, p, "multilevel_b0");
}

TEST(EngineMultilevelRun, BootstrapDeviationsAreThoseOfTheReplicatesAndTheReportNamesThem) {
  RunBench bench(EngineFolder);
  withReport(bench);
  Project p = multilevelProject(N);
  const int B = 20;
  p.R = multilevelModel(p, B, false);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();

  const Value& ini = p.S.control_run_output0.at(0);
  const Value& table = p.S.control_run_output1.at(0);
  const Value& etc = p.S.control_run_output2.at(0);
  ASSERT_EQ(ini[0][0].toInt(), 1);
  EXPECT_GT(table[0][1].toDouble(), 0);  // the FIT standard error of the bootstrap
  EXPECT_TRUE(std::isfinite(table[6][0].toDouble()));  // the mean out-of-bag error
  EXPECT_EQ(etc[7].asF32().shape, (std::vector<std::int64_t>{J, B}));       // MATload
  EXPECT_EQ(etc[16].asF32().shape, (std::vector<std::int64_t>{1 * C, B}));  // group path replicates
  EXPECT_EQ(etc[17].asF32().shape, (std::vector<std::int64_t>{J * C, B}));  // group loading replicates
  EXPECT_TRUE(etc[9].isEmpty());  // no stored samples with the option off
  EXPECT_TRUE(readAll(bench.timer("Timer.txt")).contains("Bootstrap sample #: (   20/   20)"));

  // Row k of the between-group table and of each group's block of the
  // group-wise table name the same loading; the stored deviation is the
  // square root of the stored variance, and its SE and bounds are those of
  // the square roots of the replicates' variances over the groups.
  const Rows between = storedRows(table, 15), groupwise = storedRows(table, 13);
  ASSERT_EQ(between.size(), std::size_t(J));
  ASSERT_EQ(groupwise.size(), std::size_t(J * C));
  for (int k = 0; k < J; ++k) {
    SCOPED_TRACE(k);
    for (int g = 0; g < C; ++g) {
      EXPECT_EQ(groupwise[std::size_t(g * J + k)][0], g + 1);
      EXPECT_EQ(groupwise[std::size_t(g * J + k)][1], between[std::size_t(k)][1]);
      EXPECT_EQ(groupwise[std::size_t(g * J + k)][2], between[std::size_t(k)][2]);
    }
    const double sd = between[std::size_t(k)][3];
    EXPECT_NEAR(sd * sd, ini[26][0][k].toDouble(), 1e-6);
    std::vector<double> sds;
    for (int b = 0; b < B; ++b) {
      double mean = 0, ss = 0;
      for (int g = 0; g < C; ++g) mean += replicate(etc[17], g * J + k, b) / C;
      for (int g = 0; g < C; ++g) ss += std::pow(replicate(etc[17], g * J + k, b) - mean, 2);
      sds.push_back(std::sqrt(ss / C));
    }
    double mean = 0, ss = 0;
    for (double x : sds) mean += x / B;
    for (double x : sds) ss += (x - mean) * (x - mean);
    EXPECT_NEAR(between[std::size_t(k)][4], std::sqrt(ss / (B - 1)), 1e-5);
    std::sort(sds.begin(), sds.end());
    EXPECT_NEAR(between[std::size_t(k)][5], sds.front(), 1e-5);  // ranks 1 and 20 of 20
    EXPECT_NEAR(between[std::size_t(k)][6], sds.back(), 1e-5);
  }

  // Every loading row of the report is named by its own indicator with its own value.
  const ReportModel m = readReportModel(p.R, p.S);
  const QString report = p.R.model_result.join('\n');
  EXPECT_TRUE(report.contains("Analysis Type : Multilevel VORN / Multiple groups")) << report.toStdString();
  for (const auto& r : between)
    EXPECT_TRUE(report.contains("<td>" + indicatorName(m, r[2]) + "</td><td>" + f3(r[3]) + "</td>"))
        << r[2] << " " << report.toStdString();
  for (const auto& r : groupwise)
    EXPECT_TRUE(report.contains("<td>" + indicatorName(m, r[2]) + "</td><td>" + t3(r[3]) + "</td>")) << r[2];
  for (const LabelledRow& r : constructBlock(m, storedRows(table, 9), 1, true)) {
    if (r.title) continue;
    EXPECT_EQ(r.label, indicatorName(m, r.row[2]));
    EXPECT_TRUE(report.contains("<td>" + r.label + "</td><td>" + t3(r.row[3]) + "</td>")) << r.label.toStdString();
  }
  expectReopensAlike(bench, p, "multilevel_b20");
}

TEST(EngineMultilevelRun, ChainedModelsShareTheirSamples) {
  RunBench bench(EngineFolder);
  Project p = multilevelProject(N);
  const Model_DataBase first = multilevelModel(p, 15, true);
  p.R = first;
  p.S.AddMdlDB(p.R, 0);
  addModelCopy(p, first);
  ASSERT_EQ(bench.run(p, 0), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  openModel(p, 1);
  ASSERT_EQ(bench.run(p, 1), RunOutcome::Stored) << bench.failures.join(' ').toStdString();

  const Value& a = p.S.control_run_output2.at(0);
  const Value& b = p.S.control_run_output2.at(1);
  for (int e : {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 17}) EXPECT_EQ(a[e], b[e]) << "EtcOutputs " << e;
  EXPECT_EQ(p.S.control_run_output1.at(0), p.S.control_run_output1.at(1));
  // The head keeps the drawn samples as their draws, N rows each, in place of its arrays.
  ASSERT_TRUE(p.S.control_run_draws.contains(0));
  EXPECT_EQ(p.S.control_run_draws.at(0).samples, 15);
  EXPECT_EQ(p.S.control_run_draws.at(0).sampleRows(), N);
  EXPECT_TRUE(storedArrayEmpty(a[9]));
  for (int pos : storedSamplePositions(AnalysisType::Multilevel)) EXPECT_TRUE(storedArrayEmpty(b[pos]));

  // A model outside the chain draws samples of its own: another series.
  Project q = multilevelProject(N);
  q.R = multilevelModel(q, 15, false);
  ASSERT_EQ(bench.run(q), RunOutcome::Stored);
  EXPECT_NE(q.S.control_run_output2.at(0)[0], a[0]);
}

// A canonical F1 {x1, x3} -> F2 {x2, x4} -> F3 {x5, x6}: the indirect effect
// of the stored run is the product of its two path estimates.
TEST(EngineMultilevelRun, MediationBesideACanonicalComponent) {
  RunBench bench(EngineFolder);
  Project p = multilevelProject(N);
  p.R.model_analysis_flag = AnalysisType::Multilevel;
  addComponent(p.R, "F1", {"x1", "x3"}, 0);
  addComponent(p.R, "F2", {"x2", "x4"});
  addComponent(p.R, "F3", {"x5", "x6"});
  addPath(p.R, 0, 1);
  addPath(p.R, 1, 2);
  setGroupColumn(p.R, 6);
  p.R.Estimation_data[EstimationSlot::nbt] = 20;
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  const Rows loadings = storedRows(p.S.control_run_output1.at(0), 9);
  EXPECT_EQ(loadings.size(), 4u);  // F2 and F3 only
  for (const auto& r : loadings) EXPECT_NE(r[1], 1.0);

  const ReportModel m = readReportModel(p.R, p.S);
  double product = 1;
  int paths = 0;
  for (const LabelledRow& r : pathBlock(m, storedRows(m.table, 10), "->")) {
    product *= r.row[3];
    ++paths;
  }
  ASSERT_EQ(paths, 2);

  void* h = ::dlopen((EngineFolder + "/effects_indirect.so").toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  auto f = reinterpret_cast<id_effect_fn>(::dlsym(h, ID_EFFECT_SYMBOL));
  ASSERT_NE(f, nullptr);
  QString why;
  const auto call = effectCall(p.R, p.S, false, why);
  ASSERT_TRUE(call.has_value()) << why.toStdString();
  EXPECT_EQ(call->groups, 1);
  const QByteArray request = mediationRequest(mediationPaths({{{1, 0}, {1, 1}, {1, 2}}}));
  const auto rows = effectRows(callEffect(f, *call, request, 1), 1, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0][0].estimate, product, 1e-6);
  EXPECT_GT(rows[0][0].se, 0);
}

}  // namespace
