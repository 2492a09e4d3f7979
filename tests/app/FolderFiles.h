#pragma once
// A folder's files, to hold what a run or a save wrote against another copy.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

// Every file under `folder` by its name, with its bytes.
inline QMap<QString, QByteArray> filesIn(const QString& folder) {
  QMap<QString, QByteArray> out;
  for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly)) out.insert(QFileInfo(f).fileName(), f.readAll());
  }
  return out;
}
