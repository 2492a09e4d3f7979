// The messages of the program on the main window, offscreen: each stands in
// front of the main window, modal and owned by it, so that one click on the
// main window cannot bury it. Every form of message window, then the paths a
// user meets them on: a data file without data rows, a semicolon-separated
// ".csv" read with commas, a constant indicator, a model edited after its run
// sent to Post-Analysis, the question before a type switch, and the 13-model
// limit reached. The
// walk's end checks every window it saw: modal, or owned by the main window.

#include "AllWindows.h"
#include "AppConstants.h"
#include "ChainStudy.h"
#include "Commands.h"
#include "Core.h"
#include "Main.h"
#include "MainGestures.h"
#include "MessageWindows.h"
#include "ModelAddSub.h"
#include "New_Model.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"
#include "WindowOwners.h"
#include "WindowPlacement.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace gestures;

class WalkthroughMessagesTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Main> w;
  const Point2 ability{68, 65}, effort{86, 50}, outcome{104, 65};

  void command(int code) { gestures::command(*w, code); }

  // The one message window titled `title` on the screen: modal, a window of the
  // main window, its text beginning with `start`; closed with its OK.
  void expectMessage(const QString& title, const QString& start) {
    QWidget* m = windowTitled(title);
    QVERIFY2(m, qPrintable("no \"" + title + "\" window; shown: " + messagesShown()));
    QCOMPARE(m->windowModality(), Qt::ApplicationModal);
    QCOMPARE(m->parentWidget(), static_cast<QWidget*>(w.get()));
    QVERIFY(m->isWindow());
    auto* text = m->findChild<QLabel*>("message");
    QVERIFY(text);
    QVERIFY2(text->text().startsWith(start), qPrintable(text->text()));
    auto* ok = m->findChild<QPushButton*>("ok");
    QVERIFY(ok);
    ok->click();
    settle();
    QVERIFY(!windowTitled(title));
  }

  QString writeFile(const QString& name, const QString& text) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(text.toUtf8());
    return f.fileName();
  }

  New_Model* newModelWindow(const QString& name, const QString& file) {
    command(Cmd::New);
    auto* d = openWindow<New_Model>();
    if (!d) return nullptr;
    const QString folder = dir.filePath(name);
    QDir().mkpath(folder);
    d->locationField()->setText(folder);
    d->nameField()->setText(name);
    d->fileField()->setText(file);
    return d;
  }

 private slots:
  void initTestCase() {
    QVERIFY(iconsBesideTheProgram());
    installProgramWindows(dir.path());
    w = startProgram();
  }
  void cleanupTestCase() { closeEveryWindow(w); }

  // Every function that shows a message gives a modal window of the main window.
  void everyFormOfMessageWindow() {
    const std::vector<std::pair<QString, std::function<QWidget*()>>> forms = {
        {"Error", [] { return showWarningFree("plain"); }},
        {"Error", [] { return showWarningFree("with the report-to line", 1); }},
        {InformationTitle, [] { return showInformation("news"); }},
        {"Not available", [] { return showNotAvailable("Some window"); }},
    };
    for (const auto& [title, show] : forms) {
      QWidget* m = show();
      QCOMPARE(m->windowTitle(), title);
      QCOMPARE(m->windowModality(), Qt::ApplicationModal);
      QCOMPARE(m->parentWidget(), static_cast<QWidget*>(w.get()));
      QVERIFY(m->isVisible());
      m->close();
      settle();
    }
  }

  // "New Model" with a file of a header alone: the message stays in front of the main window.
  void aFileWithoutDataRows() {
    const QString file = writeFile("header.csv", "x1,x2\n");
    auto* d = newModelWindow("empty", file);
    QVERIFY(d);
    d->okButton()->click();
    settle();
    STEP(expectMessage("Error", "The data file holds no data rows."));
  }

  // A ".csv" of semicolons: the window names the delimiter the file seems to
  // use, OK says it again and reads nothing, and with "Semicolon" the file
  // reads as its columns.
  void aSemicolonFileReadWithCommas() {
    QString text = chainStudyCsv();
    text.replace(',', ';');
    const QString file = writeFile("semicolons.csv", text);
    auto* d = newModelWindow("semicolons", file);
    QVERIFY(d);
    QCOMPARE(d->delimiters()->currentText(), QString("Comma"));
    QVERIFY2(d->fileNote()->text().contains("\"Semicolon\""), qPrintable(d->fileNote()->text()));
    d->okButton()->click();
    settle();
    STEP(expectMessage("Error", "The first line of the file holds \";\" and no \",\""));
    QCOMPARE(openWindow<New_Model>(), d);  // kept open to choose the delimiter
    d->delimiters()->setCurrentText("Semicolon");
    QVERIFY(d->fileNote()->text().isEmpty());
    d->okButton()->click();
    settle();
    QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
    QCOMPARE(w->record().model_file_upper_data_all, (QStringList{"x1", "x2", "m1", "m2", "y1", "y2"}));
  }

  // A constant indicator is named before the run, not run to a weight of 0.
  void aConstantIndicatorIsNamed() {
    QString text = "x1,x2,m1,m2,y1,y2,k\n";
    const QStringList rows = chainStudyCsv().split('\n', Qt::SkipEmptyParts).mid(1);
    for (const QString& row : rows) text += row + ",3\n";
    const QString file = writeFile("constant.csv", text);
    STEP(freshStudyProject(w, QDir(dir.filePath("constant")), "constant", text));
    STEP(drawTriangle(*w, {ability, effort, outcome}, {"Ability", "Effort", "Outcome"},
                      {{"x1", "x2"}, {"m1", "m2", "k"}, {"y1", "y2"}}));
    command(Cmd::Run);
    QCOMPARE(w->store().control_run_state.value(w->store().ReturnKey(0)), 0);
    STEP(expectMessage("Error", "Model 1 is not properly specified.\nThe indicator \"k\" has one value"));
    Q_UNUSED(file);
  }

  // Post-Analysis of a model edited after its run: the reason in front of the main window.
  void postAnalysisOfAnEditedModel() {
    STEP(freshStudyProject(w, QDir(dir.filePath("edited")), "edited", chainStudyCsv()));
    STEP(drawTriangle(*w, {ability, effort, outcome}, {"Ability", "Effort", "Outcome"},
                      {{"x1", "x2"}, {"m1", "m2"}, {"y1", "y2"}}));
    STEP(runModel(*w, 0));
    dropPath(*w, 0, 2);
    for (int code : {Cmd::Mediation, Cmd::ConditionalProcess}) {
      command(code);
      STEP(expectMessage("Error", "The model was changed after its run; run it again"));
    }
    // The question before an analysis-type switch drops the results: modal, and
    // centred on the main window by the size it is shown in.
    QString title;
    QPoint centre;
    QRect expected;
    Qt::WindowModality modality = Qt::NonModal;
    {
      OnModal<QMessageBox> no([&](QMessageBox* box) {
        title = box->windowTitle();
        // Centred on the main window, then kept inside the screen as every window is.
        expected = placedInside(centredOn(box->frameGeometry().size(), w->frameGeometry()), availableArea(*box));
        centre = box->frameGeometry().center();
        modality = box->windowModality();
        box->button(QMessageBox::No)->click();
      });
      STEP(chooseAnalysis(*w, 3, 0));
      QVERIFY(no.done());
    }
    QCOMPARE(title, QString("Change Analysis Type"));
    QVERIFY(modality != Qt::NonModal);
    QCOMPARE(centre, expected.center());
  }

  // At the 13-model limit the model list says why it adds no model, and the
  // main window keeps its height.
  void theModelLimit() {
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    const int height = w->height(), least = w->minimumSizeHint().height();
    for (int n = w->store().control_number; n < max_menu; ++n) STEP(copyCurrentModel(*w));
    QCOMPARE(w->store().control_number, max_menu);
    w->Core_op->Change_Menu_State(Tab::Result, w->record(), w->store());
    settle();
    QCOMPARE(w->height(), height);
    // The numbers scroll: thirteen of them ask the main window for no more height than one.
    QCOMPARE(w->minimumSizeHint().height(), least);
    w->Core_op->AddModel(w->record(), w->store());
    auto* list = openWindow<ModelAddSub>();
    QVERIFY(list);
    // It opens over the main window, not at a fixed place of the screen.
    QCOMPARE(list->frameGeometry().center(), w->frameGeometry().center());
    QVERIFY(!list->copyButton->isEnabled());
    QVERIFY2(list->copyButton->toolTip().contains("13"), qPrintable(list->copyButton->toolTip()));
    QVERIFY2(list->limitNote()->text().contains("13 models"), qPrintable(list->limitNote()->text()));
    QVERIFY(list->limitNote()->isVisible());
    list->close();
    settle();
  }

  // Every window the walk opened was modal or owned by the main window.
  void noWindowWithoutAnOwner() {
    QVERIFY(WindowOwners::instance().shownCount() > 10);
    QVERIFY2(WindowOwners::instance().unowned().isEmpty(),
             qPrintable(WindowOwners::instance().unowned().join(", ")));
  }
};

QTEST_MAIN(WalkthroughMessagesTest)
#include "test_walkthrough_messages.moc"
