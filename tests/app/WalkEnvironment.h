#pragma once
// The program's own windows for a walk through the main window, its runs
// writing their work files and report timer into the given folder and
// showing no progress window.

#include "AllWindows.h"
#include "Main.h"
#include "ResultReport.h"
#include "RunWindows.h"
#include "WindowHooks.h"
#include "WindowOwners.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <QWidget>

#include <memory>

inline void installProgramWindows(const QString& workFolder) {
  installAllWindows(windowHooks(), [workFolder] {
    RunEnvironment env = reportingRunEnvironment();
    env.workFolder = workFolder;
    env.progressProgram.clear();
    env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& folder) {
      PRINTMDL(R, S, start, folder);
    };
    return env;
  });
}

// The icons stand beside the test executable as they stand beside Main, so
// the walk finds them as the program does.
inline bool iconsBesideTheProgram() { return QDir(QCoreApplication::applicationDirPath() + "/icon").exists(); }

// The end of a walk: every window the walk left open, then the main window.
// No window the walk saw was left without an owner or modality.
inline void closeEveryWindow(std::unique_ptr<Main>& w) {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t != w.get()) t->close();
  w.reset();
  const QStringList unowned = WindowOwners::instance().unowned();
  QVERIFY2(unowned.isEmpty(), qPrintable("Shown neither modal nor owned by the main window: " + unowned.join(", ")));
}

// The model without its path from component `from` to component `to`, as the
// model column's copy of it is edited before its own run.
inline void dropPath(Main& w, int from, int to) {
  Model_DataBase& R = w.record();
  Value paths = Value::list();
  for (const Value& p : R.Path_data.asList())
    if (!(p[0].toInt() == from && p[1].toInt() == to)) paths.append(p);
  R.Path_data = paths;
  R.Basic_data[BasicSlot::Paths] = int(paths.size());
  w.initUI(R, w.store());
}

// The texts of the "Error" and "Warning" windows on the screen, joined.
inline QString messagesShown() {
  QStringList texts;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible() && (t->windowTitle() == "Error" || t->windowTitle() == "Warning"))
      for (QLabel* l : t->findChildren<QLabel*>()) texts << l->text();
  return texts.join(" | ");
}

// A file's text, empty when it cannot be read.
inline QString fileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
