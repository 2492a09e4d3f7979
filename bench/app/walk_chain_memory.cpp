// A Model Comparison chain through the real main window, offscreen: a basic
// model of N rows and J indicators in three components (X leads to M, both
// to Y) with "Model Comparison: Yes" run as the chain head, then a copy
// without the path X to Y run on its samples, the replay. For each run its
// time (the run itself, and from the click to its results with the saves
// around it), the process's peak resident
// memory during it and its resident memory after, beside the targets: the
// peak of each under VELMORA_CHAIN_WALK_PEAK_MB (200 by default), the
// replay's run at most 1.5 times the head's, and the replay's resident
// memory after within 100 MB of before it. Repeated (VELMORA_BENCH_REPEATS,
// 5 by default), each repeat a head and a replay in a fresh project.
//
//   VELMORA_CHAIN_WALK="3000,6,1000" QT_QPA_PLATFORM=offscreen ./walk_chain_memory
//   VELMORA_CHAIN_WALK="3000,20,5000" VELMORA_CHAIN_WALK_PEAK_MB=2048 ...
//
// Outside CI (not registered with ctest): it takes minutes at 5,000 samples.
// Run from the working folder (the build folder), where func/ and icon/ are.

#include "Commands.h"
#include "Core.h"
#include "MainGestures.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"
#include "WindowHooks.h"

#include "peak_memory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace gestures;
namespace vb = velmora::bench;

namespace {

struct Sizes {
  int rows = 3000, indicators = 6, samples = 1000;
};

Sizes sizes() {
  Sizes s;
  const QStringList v = qEnvironmentVariable("VELMORA_CHAIN_WALK").split(',');
  if (v.size() == 3) {
    s.rows = v[0].toInt();
    s.indicators = std::max(3, v[1].toInt());
    s.samples = v[2].toInt();
  }
  return s;
}

int repeats() {
  const int r = qEnvironmentVariableIntValue("VELMORA_BENCH_REPEATS");
  return r >= 1 ? r : 5;
}

// The indicators of component c (0 X, 1 M, 2 Y): its third of the columns,
// the first components one more where J is no multiple of 3.
int countOf(const Sizes& s, int c) { return s.indicators / 3 + (c < s.indicators % 3 ? 1 : 0); }
QStringList indicatorsOf(const Sizes& s, int c) {
  QStringList names;
  for (int k = 0; k < countOf(s, c); ++k) names << QString("%1%2").arg(QString("xmy")[c]).arg(k + 1);
  return names;
}

QString studyCsv(const Sizes& s) {
  QStringList head;
  for (int c = 0; c < 3; ++c) head << indicatorsOf(s, c);
  QString text = head.join(',') + '\n';
  for (int i = 0; i < s.rows; ++i) {
    const double x = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double m = 0.5 * x + 0.5 * std::cos(1.1 * i);
    const double y = 0.4 * x + 0.4 * m + 0.4 * std::sin(1.9 * i);
    const double c[3] = {x, m, y};
    QStringList row;
    for (int comp = 0, k = 0; comp < 3; ++comp)
      for (int n = 0; n < countOf(s, comp); ++n, ++k)
        row << QString::number(c[comp] + 0.3 * std::sin((3.1 + k) * i + k), 'f', 4);
    text += row.join(',') + '\n';
  }
  return text;
}

// One run through "Run": its seconds, its peak and the resident memory
// after it, in megabytes.
struct RunReading {
  double seconds = 0, runSeconds = 0, peakMb = 0, beforeMb = 0, afterMb = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

class WalkChainMemory : public QObject {
  Q_OBJECT
  QTemporaryDir dir{QDir::currentPath() + "/walk-chain-XXXXXX"};
  std::unique_ptr<Main> w;
  const Point2 first{68, 65}, second{86, 50}, third{104, 65};

  RunReading run(int model) {
    RunReading r;
    // The run itself, apart from the saves around it in the window.
    WindowHooks& h = windowHooks();
    const auto runData = h.run_data;
    h.run_data = [&](AppShell& shell, Model_DataBase& R, Control_DataBase& S, int type, int flag, QStringList& errors) {
      QElapsedTimer own;
      own.start();
      runData(shell, R, S, type, flag, errors);
      r.runSeconds += own.elapsed() / 1000.0;
    };
    r.beforeMb = vb::start_peak_reading();
    QElapsedTimer clock;
    clock.start();
    command(*w, Cmd::Run);
    r.seconds = clock.elapsed() / 1000.0;
    h.run_data = runData;
    r.peakMb = vb::peak_megabytes();
    r.afterMb = vb::resident_megabytes();
    if (!messagesShown().isEmpty() || w->store().control_run_state.value(w->store().ReturnKey(model)) != 1)
      r.seconds = -1;
    return r;
  }

 public:
  WalkChainMemory() { qputenv("QTEST_FUNCTION_TIMEOUT", "3600000"); }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    QVERIFY(dir.isValid());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  void aHeadAndItsReplay() {
    const Sizes s = sizes();
    const double peakTarget = qEnvironmentVariableIsSet("VELMORA_CHAIN_WALK_PEAK_MB")
                                  ? qEnvironmentVariable("VELMORA_CHAIN_WALK_PEAK_MB").toDouble()
                                  : 200;
    // VELMORA_CHAIN_WALK_SAME=1: the copy keeps every path, so that the
    // replay fits the head's model and the two runs differ in their samples'
    // source alone.
    const bool sameModel = qEnvironmentVariableIntValue("VELMORA_CHAIN_WALK_SAME") == 1;
    std::vector<double> head, replay, headClick, replayClick, headPeak, replayPeak, kept;
    for (int k = 0; k < repeats(); ++k) {
      STEP(freshStudyProject(w, QDir(dir.path()), QString("chain%1").arg(k), studyCsv(s)));
      STEP(drawTriangle(*w, {first, second, third}, {"X", "M", "Y"},
                        {indicatorsOf(s, 0), indicatorsOf(s, 1), indicatorsOf(s, 2)}));
      STEP(setComparableBootstrap(*w, s.samples));
      const RunReading h = run(0);
      QVERIFY2(h.seconds >= 0, qPrintable(messagesShown()));
      STEP(copyCurrentModel(*w));
      w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
      if (!sameModel) STEP(dropPath(*w, 0, 2));
      const RunReading r = run(1);
      QVERIFY2(r.seconds >= 0, qPrintable(messagesShown()));
      QCOMPARE(w->store().control_post_ana_flag.at(w->store().ReturnKey(1))[0].toInt(), 1);  // it replayed
      head.push_back(h.runSeconds);
      replay.push_back(r.runSeconds);
      headClick.push_back(h.seconds);
      replayClick.push_back(r.seconds);
      headPeak.push_back(h.peakMb);
      replayPeak.push_back(r.peakMb);
      kept.push_back(r.afterMb - r.beforeMb);
      std::printf("repeat %d: head %.2f s (%.2f s from the click), peak %.0f MB (%.0f before, %.0f after); "
                  "replay %.2f s (%.2f s), peak %.0f MB (%.0f before, %.0f after)\n",
                  k + 1, h.runSeconds, h.seconds, h.peakMb, h.beforeMb, h.afterMb, r.runSeconds, r.seconds, r.peakMb,
                  r.beforeMb, r.afterMb);
    }
    const double ratio = median(replay) / median(head);
    std::printf("N = %d, J = %d, %d samples, %d repeats (medians)%s:\n", s.rows, s.indicators, s.samples, repeats(),
                sameModel ? ", the replay on the head's model" : "");
    std::printf("  replay_per_head %.2f (target <= 1.5): head's run %.2f s, replay's %.2f s\n", ratio, median(head),
                median(replay));
    std::printf("  from the click to the results, with the saves around the run: head %.2f s, replay %.2f s (%.2f)\n",
                median(headClick), median(replayClick), median(replayClick) / median(headClick));
    std::printf("  head_peak_MB %.0f, replay_peak_MB %.0f (target < %.0f)\n", median(headPeak), median(replayPeak),
                peakTarget);
    std::printf("  replay_kept_MB %.0f (target <= 100): resident after the replay less before it\n", median(kept));
  }
};

QTEST_MAIN(WalkChainMemory)
#include "walk_chain_memory.moc"
