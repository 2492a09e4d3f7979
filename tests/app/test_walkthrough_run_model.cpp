// A run is read with the model it was run with, through the main window
// offscreen and engine_basic: an edit after the run leaves its exports as
// they were and keeps the mediation window from pairing the new drawing with
// the old tables; a run of the edited model analyses the new one. An effect
// window left open belongs to the model it was opened on.
//
// The executable sits in the working folder next to Main, so icon/ and func/
// are found as the program finds them.

#include "BackupTwin.h"
#include "Commands.h"
#include "Core.h"
#include "ExportFiles.h"
#include "Main.h"
#include "NumberText.h"
#include "MainGestures.h"
#include "MediationWindow.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "RunSnapshot.h"
#include "WalkEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace gestures;

namespace {

// 90 respondents: M follows A, Y follows A and M. Two indicators each.
QString studyCsv() {
  QString text = "a1,a2,m1,m2,y1,y2\n";
  for (int i = 0; i < 90; ++i) {
    const double a = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double m = 0.7 * a + 0.5 * std::cos(1.3 * i);
    const double y = 0.4 * a + 0.4 * m + 0.4 * std::sin(2.9 * i);
    const double x[6] = {a + 0.2 * std::sin(5.1 * i), a + 0.2 * std::cos(3.7 * i), m + 0.2 * std::sin(4.3 * i),
                         m + 0.2 * std::cos(6.9 * i), y + 0.2 * std::sin(7.3 * i), y + 0.2 * std::cos(2.3 * i)};
    QStringList row;
    for (double v : x) row << QString::number(v, 'f', 3);
    text += row.join(',') + '\n';
  }
  return text;
}

QStringList messages() {
  QStringList texts;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Error")
      for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
  return texts;
}

void closeMessages() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Error") w->close();
  settle();
}

// Every file of the folder by name, with its bytes.
std::map<QString, QByteArray> filesOf(const QString& folder) {
  std::map<QString, QByteArray> out;
  for (const QString& name : QDir(folder).entryList(QDir::Files)) {
    QFile f(QDir(folder).filePath(name));
    if (f.open(QIODevice::ReadOnly)) out[name] = f.readAll();
  }
  return out;
}

// The stored path estimate from `from` to `to` (1-based) of group 1.
double pathEstimate(const Control_DataBase& S, int key, int from, int to) {
  for (const auto& row : S.control_run_output1.at(key)[10].toRows())
    if (row[0] == 1 && row[1] == from && row[2] == to) return row[3];
  return std::nan("");
}

}  // namespace

class WalkthroughRunModelTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;
  const Point2 a{68, 52}, m{68, 78}, y{104, 65};

  void command(int code) { gestures::command(*w, code); }
  int key() const { return w->store().ReturnKey(w->record().control_state); }

  // A fresh program with a new project of the study file: A -> M, A -> Y, M -> Y.
  void freshProject(const QString& name) {
    STEP(freshStudyProject(w, QDir(dir.path()), name, studyCsv()));
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    command(Cmd::AddComponent);
    for (Point2 at : {a, m, y}) STEP(click(*w, at));
    command(Cmd::MoveIndividually);
    STEP(specify(*w, a, "A", {"a1", "a2"}));
    STEP(specify(*w, m, "M", {"m1", "m2"}));
    STEP(specify(*w, y, "Y", {"y1", "y2"}));
    command(Cmd::AddPath);
    STEP(drag(*w, a, m));
    STEP(drag(*w, a, y));
    STEP(drag(*w, m, y));
    QCOMPARE(w->record().Path_data.size(), std::size_t(3));
    STEP(setBootstrap(*w, 20));
  }

  void runIt() {
    command(Cmd::Run);
    QVERIFY2(messages().isEmpty(), qPrintable(messages().join(" | ")));
    QCOMPARE(w->store().control_run_state.value(key()), 1);
  }

  // "Export Result" into a new folder of the project: its files by name.
  std::map<QString, QByteArray> exported(const QString& name) {
    const QString folder = QFileInfo(w->record().model_name_dir).absolutePath() + "/" + name;
    QDir().mkpath(folder);
    exportResult(*w, folder);
    return filesOf(folder);
  }

  // The text of the Result tab as the user reads it.
  QString page() const {
    for (QTextEdit* t : w->Core_op->findChildren<QTextEdit*>())
      if (t->isVisible()) return t->toPlainText();
    return QString();
  }

  // Mediation A -> M -> Y of the current model, without a message.
  void mediateThroughM() {
    ID_Effect_new* med = openMediation();
    QVERIFY(med);
    STEP(choosePath(*med, 0, {"A", "M", "Y"}));
    med->run();
    settle();
    QVERIFY2(messages().isEmpty(), qPrintable(messages().join(" | ")));
  }

  ID_Effect_new* openMediation() {
    command(Cmd::Mediation);
    return openWindow<ID_Effect_new>();
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
  }
  void cleanup() { closeMessages(); }
  void cleanupTestCase() { closeEveryWindow(w); }

  void anEditAfterTheRunIsNotReadWithTheRunsTables() {
    STEP(freshProject("edited"));
    STEP(runIt());
    const auto before = exported("before");
    QVERIFY(before.size() >= 4);

    // A -> Y deleted and the bootstrap count changed, without a run.
    w->Core_op->Change_Menu_State(Tab::Model, w->record(), w->store());
    command(Cmd::Delete);
    STEP(click(*w, {(a[0] + y[0]) / 2, (a[1] + y[1]) / 2}));
    QCOMPARE(w->record().Path_data.size(), std::size_t(2));
    STEP(setBootstrap(*w, 50));
    QVERIFY(changedSinceRun(w->record(), w->store()));

    // The same files, byte for byte: they are the run's.
    const auto after = exported("after");
    QCOMPARE(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
      QVERIFY2(after.count(name), qPrintable(name));
      QVERIFY2(after.at(name) == bytes, qPrintable(name));
    }

    // Mediation says why instead of a number, and stores nothing.
    const Value rowsBefore = w->store().control_result_id_effect_row;
    QVERIFY(!openMediation());
    QCOMPARE(messages(), QStringList{changedSinceRunMessage()});
    QCOMPARE(w->store().control_result_id_effect_row, rowsBefore);
    closeMessages();

    // Run again: the effect of A -> M -> Y is the product of the new run's paths.
    STEP(runIt());
    QVERIFY(!changedSinceRun(w->record(), w->store()));
    const Control_DataBase& S = w->store();
    const double am = pathEstimate(S, key(), 1, 2), my = pathEstimate(S, key(), 2, 3);
    QVERIFY(std::isfinite(am) && std::isfinite(my));
    QVERIFY(std::isnan(pathEstimate(S, key(), 1, 3)));
    STEP(mediateThroughM());
    const Value& rows = w->store().control_result_id_effect_row;
    QCOMPARE(rows[rows.size() - 2][0][0].toText(), QString::fromUtf8("A → M → Y"));
    QCOMPARE(rows[rows.size() - 2][0][1].toText().toDouble(), roundedNumber(am * my, 7));
  }

  // A saved run opens with its results; the same file with a run model that
  // is not its outputs' gives the damaged-file message and leaves the open
  // project as it was.
  void aDamagedRunModelIsRefusedAtOpen() {
    STEP(freshProject("runmodel"));
    STEP(runIt());
    QVERIFY(w->saveProject(w->record(), w->store()));
    const QString saved = w->record().model_name_dir;
    ProjectFile::ReadResult read = ProjectFile::readFile(saved);
    QCOMPARE(int(read.status), int(ProjectFile::ReadStatus::Ok));
    const int k = read.store.ReturnFirstKey();
    const struct {
      const char* what;
      std::function<void(Value&)> edit;
    } damages[] = {
        {"1000000000 samples", [](Value& m) { m["Estimation_data"][EstimationSlot::nbt] = 1000000000; }},
        {"a component dropped",
         [](Value& m) {
           m["Construct_data"].removeAt(2);
           m["Indicator_data"]["y1"] = m["Indicator_data"]["y2"] = Value::list();
         }},
        {"penalty type 7", [](Value& m) { m["run_input_add2"][4] = 7; }},
    };
    for (const auto& d : damages) {
      Control_DataBase damaged = read.store;
      d.edit(damaged.control_run_model[k]);
      const QString file = QFileInfo(saved).absolutePath() + "/damaged.qelp";
      QVERIFY(ProjectFile::writeFile(file, damaged));
      QVERIFY2(!w->Core_op->openProjectFile(file), d.what);
      QCOMPARE(messages(), QStringList{damagedFileMessage("damaged.qelp_backup", TwinState::Missing, "damaged.qelp")});
      QCOMPARE(w->record().model_name_dir, saved);  // the open project stays
      closeMessages();
    }
    // The backup twin that Save wrote beside the file opens with the run.
    QVERIFY(w->Core_op->openProjectFile(saved + "_backup"));
    QCOMPARE(w->store().control_run_model.at(k), read.store.control_run_model.at(k));
    QVERIFY(w->Core_op->openProjectFile(saved));
    QCOMPARE(w->store().control_run_state.value(k), 1);
    QVERIFY(exported("reopened").size() >= 4);
  }

  void aMediationWindowBelongsToTheModelItWasOpenedOn() {
    STEP(freshProject("two_models"));
    STEP(runIt());
    ID_Effect_new* med = openMediation();
    QVERIFY(med);
    QVERIFY(!med->testAttribute(Qt::WA_QuitOnClose));  // it does not keep the program alive
    STEP(choosePath(*med, 0, {"A", "M", "Y"}));

    // Model 2, a copy of model 1, made current and run while the window stays open.
    QVERIFY(NewCopyMDL(w->record(), w->store(), 1, 0).isEmpty());
    w->Core_op->initUI(w->record(), w->store());
    settle();
    QCOMPARE(w->record().control_state, 1);
    STEP(runIt());
    const int second = key();
    const Control_DataBase before = w->store();

    med->run();
    settle();
    QVERIFY(!openWindow<ID_Effect_new>());
    const QStringList shown = messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains("model 1"), qPrintable(shown[0]));
    QCOMPARE(w->store().control_result_id_effect_div.value(second), before.control_result_id_effect_div.value(second));
    QCOMPARE(w->store().control_result_id_effect_row, before.control_result_id_effect_row);
    QCOMPARE(w->store().control_mdl_all_result, before.control_mdl_all_result);
    QVERIFY(w->record().result_id_effect.isEmpty());
  }

  // Two models, mediation on each: every model's page shows its own table
  // and no other's, before and after Save and Open; the project's report
  // holds both.
  void eachPageShowsOnlyItsOwnPostAnalysis() {
    STEP(freshProject("pages"));
    STEP(runIt());
    STEP(mediateThroughM());
    QVERIFY(NewCopyMDL(w->record(), w->store(), 1, 0).isEmpty());
    w->Core_op->initUI(w->record(), w->store());
    settle();
    QCOMPARE(w->record().control_state, 1);
    QVERIFY(w->record().model_result_post_add.isEmpty());  // the copy has none of its source's
    STEP(runIt());
    STEP(mediateThroughM());

    auto showsOnlyItsOwn = [&](const char* when) {
      for (int model : {1, 2}) {
        auto* button = w->findChild<QPushButton*>(QString("model:%1").arg(model));
        QVERIFY2(button && button->isEnabled(), when);
        button->click();
        settle();
        const QString shown = page();
        const QString own = QString("Mediation analysis (Model : %1)").arg(model);
        const QString other = QString("Mediation analysis (Model : %1)").arg(3 - model);
        QVERIFY2(shown.count(own) == 1, qPrintable(QString("%1, model %2: %3").arg(when).arg(model).arg(shown)));
        QVERIFY2(!shown.contains(other), qPrintable(QString("%1, model %2: %3").arg(when).arg(model).arg(shown)));
      }
    };
    STEP(showsOnlyItsOwn("before Save"));

    QVERIFY(w->saveProject(w->record(), w->store()));
    const QString file = w->record().model_name_dir;
    w.reset();
    w = startProgram();
    QVERIFY(w->Core_op->openProjectFile(file));
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    STEP(showsOnlyItsOwn("after Open"));
    w->Core_op->ClickAllRun(w->record(), w->store());
    settle();
    QVERIFY(page().contains("Mediation analysis (Model : 1)") && page().contains("Mediation analysis (Model : 2)"));
  }
};

QTEST_MAIN(WalkthroughRunModelTest)
#include "test_walkthrough_run_model.moc"
