#include "RunFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace {
std::atomic<unsigned> runsOfThisProcess{0};

// The folders of ended runs whose progress window may still read them.
class EndedFolders {
 public:
  void add(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_ << path;
  }
  void removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const QString& path : paths_) QDir(path).removeRecursively();
    paths_.clear();
  }
  ~EndedFolders() { removeAll(); }

 private:
  std::mutex mutex_;
  QStringList paths_;
};

EndedFolders& endedFolders() {
  static EndedFolders folders;
  return folders;
}
}  // namespace

RunFolder::RunFolder(const QString& workFolder, const QString& fixed) {
  if (!fixed.isEmpty()) {
    if (QDir().mkpath(fixed)) path_ = fixed;
    return;
  }
  endedFolders().removeAll();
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
  if (!owned_) return;
  if (keptForWindow_)
    endedFolders().add(path_);
  else
    QDir(path_).removeRecursively();
}
