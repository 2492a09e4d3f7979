#pragma once
// Runs of fixture models in a scratch working folder, and what a stand-in
// engine wrote about its call.

#include "DataMaker.h"
#include "ModelFixture.h"
#include "RunData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <vector>

// The standard environment of a run, with a scratch working folder, the
// given engines and no progress program.
inline RunEnvironment scratchEnvironment(const QString& workFolder, const QString& engineFolder) {
  RunEnvironment env = RunEnvironment::standard();
  env.workFolder = workFolder;
  env.engineFolder = engineFolder;
  env.progressProgram.clear();
  return env;
}

struct RunBench {
  QTemporaryDir dir;
  RunEnvironment env;
  QStringList errors;
  QStringList failures;  // texts of the call-failure windows
  QStringList messages;  // texts of the plain message windows
  int unexpected = 0;

  explicit RunBench(const QString& engineFolder) {
    env.workFolder = dir.path();
    // The bench reads the side files after the run: a folder it keeps.
    env.sideFolder = dir.path() + "/timer";
    env.engineFolder = engineFolder;
    env.showCallFailure = [this](const QString& t) { failures << t; };
    env.showUnexpected = [this] { ++unexpected; };
    env.showMessage = [this](const QString& t) { messages << t; };
  }
  QString timer(const QString& file) const { return dir.path() + "/timer/" + file; }
  QString log() const { return dir.path() + "/report.txt"; }

  // Runs the model at the position and stores the record back, as Run All does.
  RunOutcome run(Project& p, int position = 0) {
    p.R.control_state = position;
    p.R.control_err_path = log();
    DataMaker(p.R);
    const RunOutcome o = run_data(p.R, p.S, p.R.model_analysis_flag, errors, env);
    p.S.AddMdlDB(p.R, p.S.ReturnKey(position));
    return o;
  }
};

inline QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The numbered codes of the activity log, in order.
inline QStringList activityCodes(const QString& log) {
  QStringList codes;
  const QStringList lines = readAll(log).split('\n');
  // A block: separator, time, code, separator.
  for (int i = 0; i + 3 < lines.size(); ++i)
    if (lines[i].startsWith("====") && lines[i + 3].startsWith("====")) {
      codes << lines[i + 2].trimmed();
      i += 3;
    }
  return codes;
}

// Adds a copy of the record as the next model of the store.
inline int addModelCopy(Project& p, const Model_DataBase& model) {
  const int key = p.S.NextKey();
  p.S.AddMdlDB(model, key);
  p.S.control_pnc.insert(key, {-1, -1});
  return key;
}

// Makes the stored model at the position the current record.
inline void openModel(Project& p, int position) {
  p.R.CallCDB(p.S, p.S.ReturnKey(position));
  p.R.control_state = position;
}
