// Several projects in one session of the program, offscreen, with the real
// windows and engine: each project keeps its own file. A project made after
// another one saves, runs (with its autosaves) and reopens without the
// question about a file changed on disk, and without losing a byte.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "Commands.h"
#include "Core.h"
#include "Main.h"
#include "MainGestures.h"
#include "ProjectFile.h"
#include "WalkEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace gestures;

namespace {

// 40 rows of two indicator pairs; `shift` makes each project's data its own.
QString studyCsv(double shift) {
  QString text = "x1,x2,y1,y2\n";
  for (int i = 0; i < 40; ++i) {
    const double a = std::sin(0.7 * i) + shift * std::cos(1.3 * i);
    const double b = 0.6 * a + 0.4 * std::cos(2.1 * i);
    text += QString("%1,%2,%3,%4\n")
                .arg(a + 0.2 * std::sin(2.3 * i), 0, 'f', 3)
                .arg(a + 0.2 * std::cos(5.9 * i), 0, 'f', 3)
                .arg(b + 0.2 * std::sin(5.1 * i), 0, 'f', 3)
                .arg(b + 0.2 * std::cos(3.7 * i), 0, 'f', 3);
  }
  return text;
}

}  // namespace

class SessionProjectsTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;
  int overwriteQuestions = 0;
  const Point2 left{70, 65}, right{104, 65};

  void command(int code) { gestures::command(*w, code); }

  void start() {
    w = startProgram();
    w->askOverwriteChanged = [this](QWidget*, const QString&) {
      ++overwriteQuestions;
      return QMessageBox::No;  // the default of the real question
    };
    w->askSaveQuestion = [](QWidget*) { return QMessageBox::No; };
  }

  // New project from its own data file, a two-component model, run (with the
  // autosave before and after) and saved.
  void makeAndRun(const QString& name, double shift) {
    QFile csv(dir.filePath(name + ".csv"));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write(studyCsv(shift).toUtf8());
    csv.close();
    STEP(newProject(*w, dir.path(), name, csv.fileName()));
    QVERIFY(ProjectFile::readFile(w->record().model_name_dir).status == ProjectFile::ReadStatus::Ok);

    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    command(Cmd::AddComponent);
    STEP(click(*w, left));
    STEP(click(*w, right));
    command(Cmd::AddPath);
    STEP(drag(*w, left, right));
    command(Cmd::MoveIndividually);
    STEP(specify(*w, left, "A", {"x1", "x2"}));
    STEP(specify(*w, right, "B", {"y1", "y2"}));
    QCOMPARE(w->store().autoSaveFlag(), 1);
    command(Cmd::Run);
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    QCOMPARE(w->store().control_run_state.value(0), 1);
    command(Cmd::Save);
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  void twoProjectsSaveRunAndReopenWithoutAQuestion() {
    start();
    STEP(makeAndRun("first", 0.1));
    const QString firstPath = w->record().model_name_dir;
    const Control_DataBase firstStore = w->store();
    STEP(makeAndRun("second", 0.5));
    const QString secondPath = w->record().model_name_dir;
    const Control_DataBase secondStore = w->store();
    QVERIFY(firstPath != secondPath);
    QCOMPARE(overwriteQuestions, 0);

    // Each file holds its own project, whole, and so does its twin.
    for (const auto& [path, store] : {std::pair{firstPath, firstStore}, std::pair{secondPath, secondStore}}) {
      QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
      for (const QString& file : {path, path + "_backup"}) {
        const ProjectFile::ReadResult read = ProjectFile::readFile(file);
        QVERIFY2(read.status == ProjectFile::ReadStatus::Ok, qPrintable(file));
        QVERIFY(ProjectFile::digest(read.store) == ProjectFile::digest(store));
      }
    }

    // The program started anew opens both, with their results, and the
    // second one (opened after the first) saves and runs without a question.
    w.reset();
    start();
    for (const auto& [path, store] : {std::pair{firstPath, firstStore}, std::pair{secondPath, secondStore}}) {
      QVERIFY2(w->Core_op->openProjectFile(path), qPrintable(path));
      settle();
      QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
      QVERIFY(w->store() == store);
      QCOMPARE(w->store().control_run_state.value(0), 1);
    }
    command(Cmd::Run);
    command(Cmd::Save);
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    QCOMPARE(overwriteQuestions, 0);
    QVERIFY(ProjectFile::readFile(secondPath).status == ProjectFile::ReadStatus::Ok);
  }

  // The file of a project whose first save never happened opens with its own sentence.
  void anEmptyProjectFileWasNeverSaved() {
    if (!w) start();
    const QString path = dir.filePath("never.qelp");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(!w->Core_op->openProjectFile(path));
    QVERIFY2(messagesShown().startsWith("This project was never saved"), qPrintable(messagesShown()));
    QVERIFY(!messagesShown().contains("damaged"));
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t != w.get()) t->close();
  }
};

QTEST_MAIN(SessionProjectsTest)
#include "test_session_projects.moc"
