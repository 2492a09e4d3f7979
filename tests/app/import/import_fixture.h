#pragma once
// Small data files written into a temporary folder for the import tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "data_import.h"

inline QString write_fixture(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(bytes);
  return path;
}

inline QStringList missing_lines(const data_import::ImportedData& data) {
  QStringList lines;
  for (const auto& m : data.missing) lines << data_import::missing_cell_line(m);
  return lines;
}
