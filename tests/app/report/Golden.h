#pragma once
// Comparison with a golden file of tests/app/report/golden/; with
// VELMORA_UPDATE_GOLDEN=1 in the environment the file is written instead.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>

inline void expectGolden(const QString& name, const QString& text) {
  const QString path = QStringLiteral(VELMORA_GOLDEN_DIR) + "/" + name;
  if (std::getenv("VELMORA_UPDATE_GOLDEN")) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    return;
  }
  QFile in(path);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
  EXPECT_EQ(QString::fromUtf8(in.readAll()).toStdString(), text.toStdString()) << name.toStdString();
}

// Report lines as one HTML text, one line per paragraph.
inline QString asHtml(const QStringList& main, const QStringList& full) {
  QString out;
  for (const QString& l : main) out += "<p class=\"main\">" + QString(l).replace("\n", "<br>") + "</p>\n";
  for (const QString& l : full) out += "<p class=\"full\">" + QString(l).replace("\n", "<br>") + "</p>\n";
  return out;
}
