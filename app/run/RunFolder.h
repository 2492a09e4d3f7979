#pragma once
// The folder of one run's side files under timer/ of the working folder: the
// progress text, the stop request and the engine's result files. Two Main
// processes in one working folder, or two runs of one, each have their own,
// so one never stops, shows or reads another's run.

#include <QString>

class RunFolder {
 public:
  // Makes timer/run-<pid>-<n>/ (n counts this process's runs), never one that
  // is there already. With `fixed` the caller's folder is used and kept. The
  // first run of a process removes the run folders of processes that are
  // gone (a Main killed during a run leaves its folder).
  explicit RunFolder(const QString& workFolder, const QString& fixed = {});
  // Removes the folder it made, with everything in it; one kept for the
  // progress window goes at the next run or at the end of the process.
  ~RunFolder();
  // The progress window reads the run's last text after the call: the folder
  // stays until this process starts its next run or ends.
  void keepForProgressWindow() { keptForWindow_ = true; }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  bool made() const { return !path_.isEmpty(); }
  // Why the folder could not be made, for the user: which folder and the system's reason.
  const QString& problem() const { return problem_; }
  const QString& path() const { return path_; }
  QString file(const QString& name) const { return path_ + "/" + name; }

 private:
  QString path_;
  QString problem_;
  bool owned_ = false;
  bool keptForWindow_ = false;
};

// Removes from `timer` the run folders of processes that are gone, and this
// process's own: called before a process makes its first, when any folder of
// its id is one a killed process of the same id left.
void removeAbandonedRunFolders(const QString& timer);
