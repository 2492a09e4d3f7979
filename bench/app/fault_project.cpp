// The project steps the fault script (scripts/fault_cases) drives: a
// store-mode project run through the real engine_basic and saved, a check
// that a project file and its backup twin read, and a save alone. Each
// prints what the user would be told.
//
//   fault_project run  FILE SAMPLES   run a store-mode model of 3,000 rows, then save it with its twin
//   fault_project save FILE SAMPLES [ROOM_MB ROWS]
//                                     the same project, its samples made without the engine, saved; with
//                                     ROOM_MB, under an address-space limit (as ulimit -v sets it) of what
//                                     the process holds once the project is made plus ROOM_MB, its data ROWS long
//   fault_project check FILE          whether FILE and FILE_backup read, and what they hold

#include "DataMaker.h"
#include "ModelFixture.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "RunData.h"
#include "RunInputs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <new>

#include <sys/resource.h>
#include <unistd.h>

namespace {

int DataRows = 3000;

double addressSpaceBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  return statm.open(QIODevice::ReadOnly) ? statm.readLine().split(' ').value(0).toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

Project storeModeProject(int samples) {
  QStringList columns;
  for (int j = 0; j < 12; ++j) columns << QStringLiteral("x%1").arg(j + 1);
  // Kept to the end: freed, its rows would leave a hole in the heap that a
  // later allocation fills without new address space.
  static Rows data;
  data.assign(std::size_t(DataRows), std::vector<double>(12));
  for (int i = 0; i < DataRows; ++i)
    for (int j = 0; j < 12; ++j)
      data[std::size_t(i)][std::size_t(j)] = std::sin(0.7 * i + j / 4) + 0.3 * std::sin(1.7 * i * (j + 1));
  Project p = makeProject(columns, data);
  for (int c = 0; c < 3; ++c) addComponent(p.R, QStringLiteral("F%1").arg(c + 1), columns.mid(4 * c, 4));
  addPath(p.R, 0, 1);
  addPath(p.R, 1, 2);
  p.R.Estimation_data[EstimationSlot::nbt] = samples;
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  p.S.AddMdlDB(p.R, 0);
  return p;
}

void say(const QString& text) {
  std::printf("  message: %s\n", qPrintable(QString(text).replace('\n', ' ')));
  std::fflush(stdout);
}

bool saveIt(Project& p, const QString& file) {
  p.R.model_name_dir = file;
  QString error;
  const bool ok = saveProject(p.R, p.S, &error);
  if (!error.isEmpty()) say(error);
  std::printf("  save %s\n", ok ? "done" : "failed");
  return ok;
}

int check(const QString& file) {
  int bad = 0;
  for (const QString& f : {file, file + "_backup"}) {
    const ProjectFile::ReadResult r = ProjectFile::readFile(f);
    const bool ok = r.status == ProjectFile::ReadStatus::Ok;
    const Value* samples = ok && r.store.control_run_output2.contains(0) ? &r.store.control_run_output2.at(0) : nullptr;
    std::printf("  %s: %s, %lld bytes%s\n", qPrintable(QFileInfo(f).fileName()), ok ? "readable" : "NOT readable",
                static_cast<long long>(QFileInfo(f).size()),
                ok ? qPrintable(QStringLiteral(", %1 stored bootstrap samples")
                                    .arg(r.store.control_Estimation_data.contains(0) && samples
                                             ? r.store.control_Estimation_data.at(0)[EstimationSlot::nbt].toInt()
                                             : 0))
                   : "");
    bad += !ok;
  }
  return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  if (a.size() >= 3 && a[1] == "check") return check(a[2]);
  if (a.size() < 4) {
    std::fprintf(stderr, "usage: fault_project run|save FILE SAMPLES | check FILE\n");
    return 2;
  }
  const QString file = QFileInfo(a[2]).absoluteFilePath();
  const int samples = a[3].toInt();
  if (a.size() >= 6) DataRows = a[5].toInt();
  try {
    Project p = storeModeProject(samples);
    if (a[1] == "save") {
      // The samples as a run stores them, without the engine: the save is what is tried.
      Value::F64 s;
      s.shape = {DataRows, 12, samples};
      s.data.assign(std::size_t(DataRows) * 12 * std::size_t(samples), 0.25);
      p.S.control_run_output2[0] = Value::list();
      p.S.control_run_output2[0].append(Value(std::move(s)));
      p.S.control_run_state[0] = 0;
      if (a.size() >= 5) {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t(addressSpaceBytes() + a[4].toDouble() * double(1 << 20));
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 4;
        std::printf("  address space limited to %.0f MB, %s MB past what the project holds\n",
                    double(limit.rlim_cur) / double(1 << 20), qPrintable(a[4]));
      }
      return saveIt(p, file) ? 0 : 1;
    }
    QTemporaryDir work;
    RunEnvironment env;
    env.workFolder = work.path();
    env.engineFolder = QStringLiteral(VELMORA_FUNC_DIR);
    env.showMessage = say;
    env.showCallFailure = say;
    env.showUnexpected = [] { say("An unexpected error has occurred."); };
    p.R.control_err_path = work.filePath("report.txt");
    DataMaker(p.R);
    QStringList errors;
    const RunOutcome outcome = run_data(p.R, p.S, AnalysisType::Basic, errors, env);
    for (const QString& e : errors) say(e);
    std::printf("  run %s\n", outcome == RunOutcome::Stored ? "stored its results" : "did not store results");
    if (outcome != RunOutcome::Stored) return 1;
    return saveIt(p, file) ? 0 : 1;
  } catch (const std::bad_alloc&) {
    std::printf("  out of memory outside the program's own checks\n");
    return 3;
  }
}
