#include "RunFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>

namespace {
std::atomic<unsigned> runsOfThisProcess{0};
}

RunFolder::RunFolder(const QString& workFolder, const QString& fixed) {
  if (!fixed.isEmpty()) {
    if (QDir().mkpath(fixed)) path_ = fixed;
    return;
  }
  const QString timer = workFolder + "/timer";
  if (!QDir().mkpath(timer)) return;
  const QString pid = QString::number(QCoreApplication::applicationPid());
  // A folder left by a process of the same id that was killed is not ours:
  // mkdir fails on it and the next number is taken.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const QString name = QString("run-%1-%2").arg(pid).arg(runsOfThisProcess.fetch_add(1));
    if (QDir(timer).mkdir(name)) {
      path_ = timer + "/" + name;
      owned_ = true;
      return;
    }
    if (!QDir(timer).exists()) return;
  }
}

RunFolder::~RunFolder() {
  if (owned_) QDir(path_).removeRecursively();
}
