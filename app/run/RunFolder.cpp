/*
 * Gives a run its directory and decides when that directory is deleted. The constructor either
 * adopts the caller's folder or claims a new numbered one with mkdir, whose failure on an existing
 * name makes the claim exclusive. Only a claimed folder is owned: the destructor deletes it at
 * once or hands its path to a process-wide list, which the next construction without a fixed
 * folder empties. A failure leaves path_ empty and the message in problem_.
 */
#include "RunFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include <signal.h>
#include <sys/stat.h>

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
  // Built on first use; its destructor deletes whatever is still listed when the process exits
  // normally.
  static EndedFolders folders;
  return folders;
}

QString folderProblem(const QString& path, const char* reason) {
  return QString("A run keeps its progress and results in the folder %1, which cannot be made: %2. Start the "
                 "program from a working folder it can write to.")
      .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(reason));
}

// Makes `path` (and the folders above it); false with the system's reason.
bool makeFolder(const QString& path, QString* why) {
  if (QFileInfo(path).isDir()) return true;
  const QByteArray name = QFile::encodeName(path);
  // EEXIST with a directory present means that someone else made it after the check above, which
  // counts as success.
  if (::mkdir(name.constData(), 0777) == 0 || (errno == EEXIST && QFileInfo(path).isDir())) return true;
  if (errno == ENOENT && QDir().mkpath(path)) return true;
  *why = folderProblem(path, std::strerror(errno));
  return false;
}

// The process id of a folder named run-<pid>-<n>; 0 for any other name.
pid_t runFolderProcess(const QString& name) {
  const QStringList parts = name.split('-');
  if (parts.size() != 3 || parts[0] != "run") return 0;
  bool ok = false, numbered = false;
  const long pid = parts[1].toLong(&ok);
  parts[2].toUInt(&numbered);
  // Names such as run-12-x and run-0-3 give 0, so the sweep leaves those folders alone; the upper
  // bound keeps the cast from turning a large number into another process's id.
  return ok && numbered && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

}  // namespace

void removeAbandonedRunFolders(const QString& timer) {
  const pid_t own = pid_t(QCoreApplication::applicationPid());
  for (const QString& name : QDir(timer).entryList({"run-*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
    const pid_t pid = runFolderProcess(name);
    if (pid == 0) continue;
    // Signal 0 delivers nothing and only tests for the process. EPERM means it exists under
    // another user, so only ESRCH counts as gone.
    const bool gone = pid == own || (::kill(pid, 0) != 0 && errno == ESRCH);
    if (gone) QDir(timer + "/" + name).removeRecursively();
  }
}

RunFolder::RunFolder(const QString& workFolder, const QString& fixed) {
  if (!fixed.isEmpty()) {
    if (makeFolder(fixed, &problem_)) path_ = fixed;
    return;
  }
  endedFolders().removeAll();
  const QString timer = workFolder + "/timer";
  if (!makeFolder(timer, &problem_)) return;
  static std::once_flag swept;
  // Once per process, before its first claim: the sweep also deletes folders with this process's
  // own id, so a later one would take those of live runs.
  std::call_once(swept, [&] { removeAbandonedRunFolders(timer); });
  const QString pid = QString::number(QCoreApplication::applicationPid());
  // A folder left by a process of the same id that was killed is not ours:
  // mkdir fails on it and the next number is taken.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const QString name = QString("run-%1-%2").arg(pid).arg(runsOfThisProcess.fetch_add(1));
    if (::mkdir(QFile::encodeName(timer + "/" + name).constData(), 0777) == 0) {
      path_ = timer + "/" + name;
      owned_ = true;
      return;
    }
    if (errno != EEXIST) {
      problem_ = folderProblem(timer + "/" + name, std::strerror(errno));
      return;
    }
  }
  problem_ = folderProblem(timer + "/run-" + pid, std::strerror(EEXIST));
}

RunFolder::~RunFolder() {
  if (!owned_) return;
  if (keptForWindow_)
    endedFolders().add(path_);
  else
    QDir(path_).removeRecursively();
}
