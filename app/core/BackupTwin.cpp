/*
 * Opens a project and, when its file proves damaged, tries the other file of its pair. Whichever
 * one loads carries the project file's own paths, so later work refers to the project and not to
 * the twin. The damaged outcome stays failed and only its message changes; a twin that loads
 * travels beside it for the caller to accept.
 */
#include "BackupTwin.h"

#include <QFileInfo>

QString projectPathOf(const QString& path) {
  // Only one suffix is cut: a.qelp_backup gives a.qelp, and a.qelp comes back as it is.
  return path.endsWith(BackupSuffix) ? path.left(path.size() - BackupSuffix.size()) : path;
}

QString twinPathOf(const QString& projectPath) { return projectPath + BackupSuffix; }

namespace {

// The twin opened as the project: its paths are the project file's.
OpenOutcome asProject(OpenOutcome opened, const QString& projectPath) {
  // A failed outcome passes through untouched, so its message survives for the comparison in
  // openProjectOfferingTwin.
  if (!opened.ok) return opened;
  const QFileInfo info(projectPath);
  opened.record.model_name_dir = info.absoluteFilePath();
  opened.record.control_err_path = info.absolutePath() + "/report.txt";
  return opened;
}

}  // namespace

QString damagedFileMessage(const QString& twinFileName, TwinState twin, const QString& projectFileName) {
  // The damaged message without its advice, which depends on the twin.
  const QString damaged = damagedFileMessage();
  // Cuts the last line; with no line break lastIndexOf gives -1, and left(-1) keeps the whole
  // text.
  const QString head = damaged.left(damaged.lastIndexOf('\n'));
  switch (twin) {
    case TwinState::Missing:
      return head + QString("\nThere is no %1 beside it to open in its place.\nPlease create another project")
                        .arg(twinFileName);
    case TwinState::Unreadable:
      return head + QString("\nIts twin %1 cannot be loaded either.\nPlease create another project").arg(twinFileName);
    case TwinState::Readable: break;
  }
  return head + QString("\nIts twin %1 reads as sound. Open it in its place?\nThe project stays %2: the next save "
                        "writes both files again.")
                    .arg(twinFileName, projectFileName);
}

OpenOffer openProjectOfferingTwin(const QString& path, const Model_DataBase& current,
                                  const RunModelCheck& runModelFits, std::atomic<quint64>* progress) {
  const QString project = projectPathOf(path);
  OpenOffer offer;
  offer.outcome = asProject(openProject(path, current, runModelFits, progress), project);
  // Damage is recognised by the exact message text, so this test relies on openProject returning
  // damagedFileMessage() unaltered; other failures go back with no twin tried.
  if (offer.outcome.ok || offer.outcome.message != damagedFileMessage()) return offer;

  // The other file of the pair: the twin of a project file, the project file of a twin.
  const QString other = path == project ? twinPathOf(project) : project;
  const QString otherName = QFileInfo(other).fileName(), projectName = QFileInfo(project).fileName();
  if (!QFileInfo(other).isFile()) {
    offer.outcome.message = damagedFileMessage(otherName, TwinState::Missing, projectName);
    return offer;
  }
  OpenOutcome opened = openProject(other, current, runModelFits, progress);
  if (!opened.ok) {
    offer.outcome.message = damagedFileMessage(otherName, TwinState::Unreadable, projectName);
    return offer;
  }
  offer.outcome.message = damagedFileMessage(otherName, TwinState::Readable, projectName);
  offer.twin = asProject(std::move(opened), project);
  return offer;
}
