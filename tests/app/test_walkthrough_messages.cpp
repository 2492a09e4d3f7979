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
#include "EffectRequests.h"
#include "MessageWindows.h"
#include "MissingValueWindows.h"
#include "MediationWindow.h"
#include "ModelAddSub.h"
#include "New_Model.h"
#include "WalkEnvironment.h"
#include "WalkSteps.h"
#include "WindowOwners.h"
#include "WindowPlacement.h"
#include "Preference.h"
#include "ReportWindows.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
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

  // A click on the main window's "New" as the window system delivers it: a
  // window a modal one blocks drops it.
  void expectClickBlocked(bool blocked) {
    auto* button = w->findChild<QPushButton*>("top:New");
    QVERIFY(button);
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      button->mapTo(w.get(), button->rect().center()));
    settle();
    QCOMPARE(clicks.count(), blocked ? 0 : 1);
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

  // A message window takes the size of its text: a few lines show whole
  // without a scroll bar; only a text taller than the screen scrolls.
  void messageWindowsFitTheirText() {
    const QString x3 = "Model 1 is not properly specified.\nThe indicator \"x3\" has no observed value: each of its "
                       "cells holds the missing code.";
    for (const auto& [text, scrolls] : std::vector<std::pair<QString, bool>>{
             {"Too many models.", false}, {x3, false}, {x3 + "\n" + x3 + "\n" + x3, false},
             {QString("A line of its own.\n").repeated(200), true}}) {
      QWidget* m = showWarningFree(text);
      settle();
      auto* area = m->findChild<QScrollArea*>();
      auto* label = m->findChild<QLabel*>("message");
      QVERIFY(area && label);
      const bool vertical = area->verticalScrollBar()->isVisible(), horizontal = area->horizontalScrollBar()->isVisible();
      if (vertical != scrolls || horizontal) m->close();
      QCOMPARE(vertical, scrolls);
      QVERIFY(!horizontal);
      const bool whole = scrolls || area->viewport()->height() >= label->heightForWidth(area->viewport()->width());
      const QSize room = availableArea(*m).size(), size = m->size();
      m->close();
      settle();
      QVERIFY(whole);
      QVERIFY(size.width() <= room.width() && size.height() <= room.height());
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
    // The hint wraps: the window stays inside the screen, the hint whole.
    settle();
    const QRect area = availableArea(*d);
    QVERIFY2(d->frameGeometry().width() <= area.width() && d->frameGeometry().height() <= area.height(),
             qPrintable(QString("%1 x %2").arg(d->frameGeometry().width()).arg(d->frameGeometry().height())));
    QVERIFY(d->fileNote()->height() >= d->fileNote()->heightForWidth(d->fileNote()->width()));
    // Modal on the main window: a click there while it is open reaches nothing.
    QCOMPARE(d->parentWidget(), static_cast<QWidget*>(w.get()));
    QVERIFY(d->windowModality() != Qt::NonModal);
    STEP(expectClickBlocked(true));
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
    // Closed, the main window takes the click again: "New" opens the window anew.
    STEP(expectClickBlocked(false));
    auto* again = openWindow<New_Model>();
    QVERIFY(again);
    again->close();
    settle();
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

  // Apply all gives every model the options of the model shown in "Estimation
  // Options", not the current one's; values typed for another model are
  // replaced only after a question, and No keeps the window as it was. The
  // model lists name the models.
  void applyAllFromAShownModel() {
    STEP(freshStudyProject(w, QDir(dir.filePath("applyall")), "applyall", chainStudyCsv()));
    STEP(drawTriangle(*w, {ability, effort, outcome}, {"Ability", "Effort", "Outcome"},
                      {{"x1", "x2"}, {"m1", "m2"}, {"y1", "y2"}}));
    STEP(copyCurrentModel(*w));
    STEP(copyCurrentModel(*w));
    QCOMPARE(w->record().control_state, 2);
    command(Cmd::Preference);
    auto* options = openWindow<Preference>();
    QVERIFY(options);
    options->iterationsField->setText("300");  // typed for model 3, the current one
    options->modelBox->setCurrentIndex(1);
    emit options->modelBox->activated(1);
    QCOMPARE(options->shownKey(), w->store().ReturnKey(1));
    options->nameField->setText("Second");
    options->iterationsField->setText("200");
    const auto before = w->store().control_Estimation_data;
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
      QString question;
      OnModal<QMessageBox> reply([&](QMessageBox* box) {
        question = box->text();
        box->button(answer)->click();
      });
      options->applyAllButton->click();
      settle();
      QVERIFY(reply.done());
      QCOMPARE(question, QString("Apply all gives every model the options of model 2. The options typed for model 3 "
                                 "are then replaced. Apply all?"));
      if (answer == QMessageBox::No) {
        QCOMPARE(openWindow<Preference>(), options);
        QVERIFY(w->store().control_Estimation_data == before);
      }
    }
    QVERIFY(!openWindow<Preference>());
    const Control_DataBase& S = w->store();
    for (int position = 0; position < 3; ++position)
      QCOMPARE(S.control_Estimation_data.at(S.ReturnKey(position))[EstimationSlot::itmax].toInt(), 200);
    QCOMPARE(w->record().Estimation_data[EstimationSlot::itmax].toInt(), 200);
    QCOMPARE(S.control_Estimation_data.at(S.ReturnKey(1))[EstimationSlot::ModelName].toText(), QString("Second"));
    QCOMPARE(w->record().Estimation_data[EstimationSlot::ModelName].toText(), QString());

    w->Core_op->AddModel(w->record(), w->store());
    auto* list = openWindow<ModelAddSub>();
    QVERIFY(list);
    QStringList shown;
    for (int i = 0; i < list->list->count(); ++i) shown << list->list->item(i)->text();
    QCOMPARE(shown, (QStringList{"1", "2 Second", "3"}));
    list->close();
    settle();
  }

  // Post-analysis with nothing to do says why and stays open: mediation with
  // no path chosen, an export with nothing ticked.
  void postAnalysisWithNothingToDo() {
    STEP(runModel(*w, w->record().control_state));
    command(Cmd::Mediation);
    auto* m = openWindow<ID_Effect_new>();
    QVERIFY2(m, qPrintable(messagesShown()));
    m->runButton()->click();
    settle();
    STEP(expectMessage("Error", noPathChosenMessage()));
    QCOMPARE(openWindow<ID_Effect_new>(), m);
    m->close();
    settle();

    command(Cmd::ExportResult);
    auto* e = openWindow<Sel_Output>();
    QVERIFY(e);
    for (int i = 0; i < 7; ++i) QVERIFY(!e->box(i)->isChecked());
    const QStringList before = QDir(projectFolder(w->record())).entryList(QDir::Files);
    QPushButton* ok = nullptr;
    for (QPushButton* b : e->findChildren<QPushButton*>())
      if (b->text() == "OK") ok = b;
    QVERIFY(ok);
    ok->click();
    settle();
    STEP(expectMessage("Error", NothingTickedToExport));
    QCOMPARE(openWindow<Sel_Output>(), e);
    QCOMPARE(QDir(projectFolder(w->record())).entryList(QDir::Files), before);
    e->close();
    settle();
  }

  // The save question comes only when something changed: an import whose
  // missing-value window is confirmed as it stands is saved as it stands.
  // Once something changed it is asked, titled as a question.
  void theSaveQuestionOnlyWhenSomethingChanged() {
    QString text = chainStudyCsv();
    text.replace(QRegularExpression("\n([^,\n]*),"), "\n,");  // the first cell of every row is blank
    const QString file = writeFile("blanks.csv", text);
    auto* d = newModelWindow("blanks", file);
    QVERIFY(d);
    d->okButton()->click();
    settle();
    auto* missing = openWindow<ShowMissingValue>();
    QVERIFY2(missing, qPrintable(messagesShown()));
    QVERIFY(!w->hasUnsavedChanges());
    for (QPushButton* b : missing->findChildren<QPushButton*>())
      if (b->text() == "OK") b->click();
    settle();
    QVERIFY(!openWindow<ShowMissingValue>());
    QVERIFY(!w->hasUnsavedChanges());

    w->record().Path_data.append(Value::list({0, 0, 99.0, 0}));  // a change
    QVERIFY(w->hasUnsavedChanges());
    QString title;
    OnModal<QMessageBox> cancel([&](QMessageBox* box) {
      title = box->windowTitle();
      box->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!w->settleUnsavedChanges());
    QVERIFY(cancel.done());
    QVERIFY2(title.endsWith('?'), qPrintable(title));
    w->record().Path_data = Value::list();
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
