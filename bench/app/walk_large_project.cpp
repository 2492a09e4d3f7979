// A project of more than 2 GiB through the real main window, offscreen: a
// basic model of 3,000 rows with "Model Comparison: Yes" and enough bootstrap
// samples to pass 2 GiB of stored samples, run, exported, saved, the program
// ended, started anew, the project opened and exported again. Both exports
// must be byte-identical, and the backup twin must read too. Prints the
// file's size, the save's and the open's time and peak resident memory, and
// for one more Run on the opened project the time from the click to the
// run's start and the bytes read meanwhile.
//
//   VELMORA_LARGE_WALK_GIB=2.2 walk_large_project   (from the working folder)
//
// Outside CI (not registered with ctest): it writes two files of the
// project's size and takes minutes. The folder is removed at the end.

#include "Commands.h"
#include "Core.h"
#include "DataMaker.h"
#include "EngineBuffers.h"
#include "ExportFiles.h"
#include "Main.h"
#include "MainGestures.h"
#include "ProcessCounters.h"
#include "ProjectFile.h"
#include "RunInputs.h"
#include "WalkEnvironment.h"
#include "WindowHooks.h"

#include "peak_memory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

using namespace gestures;
namespace vb = velmora::bench;

namespace {

constexpr int DataRows = 3000;

// Three components of four indicators each: X leads to M, both to Y.
QString studyCsv() {
  QString text = "x1,x2,x3,x4,m1,m2,m3,m4,y1,y2,y3,y4\n";
  for (int i = 0; i < DataRows; ++i) {
    const double x = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double m = 0.5 * x + 0.5 * std::cos(1.1 * i);
    const double y = 0.4 * x + 0.4 * m + 0.4 * std::sin(1.9 * i);
    const double c[3] = {x, m, y};
    QStringList row;
    for (int k = 0; k < 12; ++k) row << QString::number(c[k / 4] + 0.3 * std::sin((3.1 + k) * i + k), 'f', 4);
    text += row.join(',') + '\n';
  }
  return text;
}

// Every file of an export folder by name, with its bytes.
std::map<QString, QByteArray> folderFiles(const QString& folder) {
  std::map<QString, QByteArray> files;
  for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly)) files[QFileInfo(f).fileName()] = f.readAll();
  }
  return files;
}

// Keeps a result the compiler could otherwise drop.
void benchmark_keep(const QByteArray& bytes) {
  static volatile char sink;
  sink = bytes.isEmpty() ? 0 : bytes[0];
}

}  // namespace

class WalkLargeProject : public QObject {
  Q_OBJECT
  QTemporaryDir dir{QDir::currentPath() + "/walk-large-XXXXXX"};
  std::unique_ptr<Main> w;
  const Point2 first{68, 65}, second{86, 50}, third{104, 65};

  void command(int code) { gestures::command(*w, code); }

 public:
  // The save and the open of gigabytes take minutes on a slow disk.
  WalkLargeProject() { qputenv("QTEST_FUNCTION_TIMEOUT", "3600000"); }

 private:

  void exportInto(const QString& folder) {
    QVERIFY(QDir().mkpath(folder));
    exportResult(*w, folder);
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    QVERIFY(dir.isValid());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  void aProjectPast2GiBSavesOpensAndExportsAlike() {
    const double gib = qEnvironmentVariableIsSet("VELMORA_LARGE_WALK_GIB")
                           ? qEnvironmentVariable("VELMORA_LARGE_WALK_GIB").toDouble()
                           : 2.2;
    STEP(freshStudyProject(w, QDir(dir.path()), "large", studyCsv()));
    STEP(drawTriangle(*w, {first, second, third}, {"X", "M", "Y"},
                      {{"x1", "x2", "x3", "x4"}, {"m1", "m2", "m3", "m4"}, {"y1", "y2", "y3", "y4"}}));

    // The samples that pass the size asked for, from the model's own counts.
    Model_DataBase probe = w->record();
    DataMaker(probe);
    RunCounts counts = buildRunInputs(probe).counts;
    counts.nbt = 1000;
    const double perSample =
        double(storedSampleBytes(AnalysisType::Basic, outputLayout(AnalysisType::Basic, counts, true))) / 1000;
    // The file holds three of the five arrays (the other two are rebuilt at open).
    const int samples = int(std::ceil(gib * double(1 << 30) / (perSample * 3 / 5) * 1.01));
    QVERIFY2(samples <= 65535, "more samples than the options allow");

    STEP(setComparableBootstrap(*w, samples));

    QElapsedTimer clock;
    clock.start();
    command(Cmd::Run);
    const double runSeconds = clock.elapsed() / 1000.0;
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    QCOMPARE(w->store().control_run_state.value(w->store().ReturnKey(0)), 1);
    STEP(exportInto(dir.filePath("export-before")));

    vb::reset_peak();
    const double heldMb = vb::peak_megabytes();
    clock.restart();
    command(Cmd::Save);
    const double saveSeconds = clock.elapsed() / 1000.0, savePeakMb = vb::peak_megabytes();
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    const QString path = w->record().model_name_dir;
    const qint64 size = QFileInfo(path).size();
    if (gib >= 2) QVERIFY2(size > (qint64(2) << 30), qPrintable(QString::number(size)));
    QCOMPARE(QFileInfo(path + "_backup").size(), size);

    closeEveryWindow(w);  // the program ends
    w = startProgram();
    vb::reset_peak();
    const double startMb = vb::peak_megabytes();
    clock.restart();
    QVERIFY(w->Core_op->openProjectFile(path));
    settle();
    const double openSeconds = clock.elapsed() / 1000.0, openPeakMb = vb::peak_megabytes();
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    STEP(exportInto(dir.filePath("export-after")));

    const auto before = folderFiles(dir.filePath("export-before")), after = folderFiles(dir.filePath("export-after"));
    QVERIFY(!before.empty());
    QCOMPARE(int(after.size()), int(before.size()));
    for (const auto& [name, bytes] : before) {
      QVERIFY2(after.count(name), qPrintable(name));
      QVERIFY2(after.at(name) == bytes, qPrintable(name + " differs"));
    }

    // Run once more on the opened project: the time from the click to the
    // run's start (where the progress window opens), and the bytes this
    // process read meanwhile.
    WindowHooks& h = windowHooks();
    const auto run = h.run_data;
    double toRunSeconds = -1;
    std::uint64_t readToRun = 0;
    const std::uint64_t readBefore = bytesReadByThisProcess();
    h.run_data = [&](AppShell& shell, Model_DataBase& R, Control_DataBase& S, int type, int flag, QStringList& errors) {
      if (toRunSeconds < 0) {
        toRunSeconds = clock.elapsed() / 1000.0;
        readToRun = bytesReadByThisProcess() - readBefore;
      }
      run(shell, R, S, type, flag, errors);
    };
    clock.restart();
    command(Cmd::Run);
    const double rerunSeconds = clock.elapsed() / 1000.0;
    h.run_data = run;
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    QVERIFY(toRunSeconds >= 0);
    // What a save used to cost the window's thread on top of writing the two
    // files: the file's SHA-256 before and after it, and a digest of the
    // whole project.
    clock.restart();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCryptographicHash fileHash(QCryptographicHash::Sha256);
    QVERIFY(fileHash.addData(&file));
    const double fileHashSeconds = clock.elapsed() / 1000.0;
    clock.restart();
    benchmark_keep(ProjectFile::digest(w->store()));
    const double projectHashSeconds = clock.elapsed() / 1000.0;

    closeEveryWindow(w);
    clock.restart();
    const ProjectFile::ReadResult twin = ProjectFile::readFile(path + "_backup");
    const double twinSeconds = clock.elapsed() / 1000.0;
    QCOMPARE(int(twin.status), int(ProjectFile::ReadStatus::Ok));

    std::printf("project file: %lld bytes (%.2f GiB), %d bootstrap samples of %d rows, %zu export files alike\n",
                static_cast<long long>(size), double(size) / double(1 << 30), samples, DataRows, before.size());
    std::printf("run %.1f s; save (file and backup) %.1f s, peak resident %.0f MB (%.0f MB held before)\n",
                runSeconds, saveSeconds, savePeakMb, heldMb);
    std::printf("open in a fresh window %.1f s, peak resident %.0f MB (%.0f MB before); backup read %.1f s\n",
                openSeconds, openPeakMb, startMb, twinSeconds);
    std::printf("Run on the opened project: %.2f s from the click to the run's start (%.1f MB read meanwhile); "
                "run and the save after it %.1f s; file format %d\n",
                toRunSeconds, double(readToRun) / 1e6, rerunSeconds, twin.formatVersion);
    std::printf("the window thread's share of a save before: file SHA-256 %.1f s (twice), project digest %.1f s\n",
                fileHashSeconds, projectHashSeconds);
  }
};

QTEST_MAIN(WalkLargeProject)
#include "walk_large_project.moc"
