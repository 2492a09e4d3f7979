// Components that no indicator fixes in sign, as a researcher with weak data
// meets them in the main window, offscreen: a multilevel model on ten small
// clusters, default options, whose bootstrap samples may come out reflected.
// Clearly positive loadings keep intervals above 0 (with the samples as
// fitted, two of F2's start below 0), and a mediation, save, close, open and
// export give the same figures.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "Commands.h"
#include "Core.h"
#include "ExportFiles.h"
#include "Main.h"
#include "MainGestures.h"
#include "MediationWindow.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>
#include <random>

using namespace gestures;

namespace {

constexpr int Samples = 200;
constexpr int Clusters = 10;  // of 4 to 6 rows
constexpr double Noise = 1.5;

// Ten clusters of 4 to 6 rows: X (x1..x3) leads to F1 (y1..y3), both lead to
// F2 (y4..y6) weakly, with a cluster effect on every construct; the noise
// is normal, from a seeded generator.
QString clustersCsv() {
  std::mt19937 random(20261216);
  auto normal = [&random] {
    const double u = (double(random()) + 1.0) / 4294967297.0, v = double(random()) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  };
  QString text = "x1,x2,x3,y1,y2,y3,y4,y5,y6,g\n";
  for (int g = 1; g <= Clusters; ++g) {
    const int rows = 4 + (g * 7) % 3;
    const double u = 0.5 * normal(), v = 0.5 * normal(), z = 0.5 * normal();
    for (int r = 0; r < rows; ++r) {
      const double x = normal() + u;
      const double f1 = 0.4 * x + normal() + v;
      const double f2 = 0.2 * x + 0.25 * f1 + normal() + z;
      const double c[3] = {x, f1, f2};
      QStringList row;
      for (int k = 0; k < 9; ++k) row << QString::number(c[k / 3] + Noise * normal(), 'f', 3);
      row << QString::number(g);
      text += row.join(',') + '\n';
    }
  }
  return text;
}

}  // namespace

class WalkthroughReflectionTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;

  const Point2 first{68, 65}, second{86, 50}, third{104, 65};

  int key(int model) const { return w->store().ReturnKey(model); }

  // "Export Result" of the current model into a fresh folder each time: the file by choice.
  QString exported(int choice, const QString& sub) { return exportedFile(*w, dir.filePath(sub), choice); }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  void weakComponentsKeepTheirSignInTheBootstrap() {
    STEP(freshStudyProject(w, QDir(dir.path()), "weak", clustersCsv()));
    STEP(chooseAnalysis(*w, 4, 1));
    STEP(chooseGroupingVariable("g"));
    STEP(drawTriangle(*w, {first, second, third}, {"X", "F1", "F2"},
                      {{"x1", "x2", "x3"}, {"y1", "y2", "y3"}, {"y4", "y5", "y6"}}));
    STEP(setBootstrap(*w, Samples));
    STEP(runModel(*w, 0));

    // Loadings: [.., component, indicator, estimate, SE, 2.5 %, 97.5 %].
    const Rows loadings = w->store().control_run_output1.at(key(0))[9].toRows();
    int positive = 0;
    QStringList failures;
    for (const auto& r : loadings) {
      if (r.size() < 7) continue;
      qInfo("loading of indicator %g on component %g: %.3f (SE %.3f) [%.3f, %.3f]", r[2], r[1], r[3], r[4], r[5],
            r[6]);
      if (r[3] > 0.5) {
        ++positive;
        if (!(r[5] > 0)) failures << QString("indicator %1: [%2, %3]").arg(r[2]).arg(r[5]).arg(r[6]);
      }
    }
    const Rows paths = w->store().control_run_output1.at(key(0))[10].toRows();
    for (const auto& r : paths)
      if (r.size() >= 7)
        qInfo("path %g -> %g: %.3f (SE %.3f) [%.3f, %.3f]", r[1], r[2], r[3], r[4], r[5], r[6]);

    STEP(mediate(*w, {"X", "F1", "F2"}));
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    // The export rows: texts, then one table per group of [path, estimate, SE, 2.5 %, 97.5 %].
    const Value& effectRows = w->store().control_result_id_effect_row;
    const Value* firstTable = nullptr;
    for (std::size_t k = 0; k < effectRows.size(); ++k) {
      const Value& block = effectRows[k];
      if (!block.isList()) continue;
      for (std::size_t e = 0; e < block.size(); ++e)
        if (block[e].isList() && block[e].size() >= 5) {
          if (!firstTable) firstTable = &block[e];
          qInfo("mediation table %zu: %s", k, qPrintable(block[e].toTexts().join(" ")));
        }
    }
    QVERIFY(firstTable);
    const Value& effect = *firstTable;

    QVERIFY(positive >= 6);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));

    const QString fullBefore = exported(FullResultChoice, "before");
    const QString mediationBefore = exported(IdEffectChoice, "before");
    QVERIFY(!fullBefore.isEmpty());
    QVERIFY(mediationBefore.contains("," + effect[2].toText() + ","));

    STEP(saveCloseAndReopen(w));
    QCOMPARE(exported(FullResultChoice, "after"), fullBefore);
    QCOMPARE(exported(IdEffectChoice, "after"), mediationBefore);
  }
};

QTEST_MAIN(WalkthroughReflectionTest)
#include "test_walkthrough_reflection.moc"
