#pragma once
// The user's hand on the main window, offscreen: mouse gestures on the
// diagram, the component dialog filled in, and the windows a command opened.

#include "AppConstants.h"
#include "CView.h"
#include "Commands.h"
#include "Core.h"
#include "Main.h"
#include "MemberDialog.h"
#include "ModelAddSub.h"
#include "New_Model.h"
#include "PathDialogs.h"
#include "Preference.h"
#include "ReportWindows.h"
#include "Select_Group.h"
#include "WindowOwners.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// A step done by a helper: the test slot stops at its first failure.
#define STEP(call)                          \
  do {                                      \
    call;                                   \
    if (QTest::currentTestFailed()) return; \
  } while (0)

namespace gestures {

template <typename T>
T* openWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

inline QWidget* windowTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

// Acts on the next modal window of type T the program shows (a question box
// or a file window) once it is up, as the user answers it; done() says
// whether it came. The window's own event loop runs the act.
template <typename T>
class OnModal {
 public:
  explicit OnModal(std::function<void(T*)> act) : act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!window || !window->isVisible()) return;
      timer_.stop();
      done_ = true;
      act_(window);
    });
    timer_.start(0);
  }
  bool done() const { return done_; }

 private:
  std::function<void(T*)> act_;
  QTimer timer_;
  bool done_ = false;
};

inline void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

inline void mouse(Main& w, QEvent::Type type, Point2 world, Qt::MouseButtons held) {
  auto* view = w.findChild<CView*>("diagram");
  QVERIFY(view);
  const Point2 p = view->RenewPos(world[0], world[1]);
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(p[0], p[1]), button, held, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &e);
}

inline void click(Main& w, Point2 at) {
  mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
  mouse(w, QEvent::MouseMove, at, Qt::NoButton);  // a click is told from a drag once the mouse moves on
  settle();
}

inline void drag(Main& w, Point2 from, Point2 to) {
  mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
  mouse(w, QEvent::MouseMove, {(from[0] + to[0]) / 2, (from[1] + to[1]) / 2}, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
  settle();
}

inline void doubleClick(Main& w, Point2 at) {
  for (int i = 0; i < 2; ++i) {
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
}

// Renames the member dialog's construct when a name is given and assigns it
// the listed items (indicators, or the components of a 2nd-order component).
template <typename Dialog>
void fillMembers(Main& w, Point2 at, const QString& name, const QStringList& members) {
  doubleClick(w, at);
  auto* d = openWindow<Dialog>();
  QVERIFY(d);
  if (!name.isEmpty()) d->nameField->setText(name);
  for (int i = 0; i < d->indicatorList->count(); ++i)
    d->indicatorList->item(i)->setSelected(members.contains(d->indicatorList->item(i)->text()));
  QVERIFY(!d->indicatorList->selectedItems().isEmpty());
  d->indicatorList->setCurrentRow(d->indicatorList->row(d->indicatorList->selectedItems().first()),
                                  QItemSelectionModel::NoUpdate);
  d->assignButton->click();
  d->okButton->click();
  settle();
}

// Opens the component at the point, renames it when a name is given, and
// assigns it the indicators.
inline void specify(Main& w, Point2 at, const QString& name, const QStringList& indicators) {
  fillMembers<Admin_Const>(w, at, name, indicators);
}

// Opens the 2nd-order component at the point and makes the components its members.
inline void specifyHigher(Main& w, Point2 at, const QString& name, const QStringList& components) {
  fillMembers<Admin_Higher_Const>(w, at, name, components);
}

// Opens the interaction term at the point and assigns its two components, in order.
inline void specifyTerm(Main& w, Point2 at, const QStringList& components) {
  doubleClick(w, at);
  auto* d = openWindow<Admin_Interaction>();
  QVERIFY(d);
  for (const QString& c : components) {
    const auto found = d->componentList->findItems(c, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(c));
    d->componentList->setCurrentItem(found.first());
    d->assignButton->click();
  }
  d->okButton->click();
  settle();
}

inline void command(Main& w, int code) {
  w.Core_op->Menu_Btn_Clicked(code, w.record(), w.store(), w.undoStack());
  settle();
}

// The program started anew, as its window first shows.
inline std::unique_ptr<Main> startProgram() {
  WindowOwners::instance();  // watches every window from the first one on
  auto w = std::make_unique<Main>();
  w->resize(1280, 800);
  w->show();
  return w;
}

// "New" and the "New Model" window: a project of the CSV file in the folder.
inline void newProject(Main& w, const QString& folder, const QString& name, const QString& csvFile) {
  command(w, Cmd::New);
  auto* d = openWindow<New_Model>();
  QVERIFY(d);
  d->locationField()->setText(folder);
  d->nameField()->setText(name);
  d->fileField()->setText(csvFile);
  QVERIFY(d->okButton()->isEnabled());
  d->okButton()->click();
  settle();
  QVERIFY(!openWindow<New_Model>());
  QCOMPARE(w.record().model_name, name);
}

// A fresh program with a new project named `name` in a folder of its own
// under `dir`, whose data file "study.csv" holds `csvText`.
inline void freshStudyProject(std::unique_ptr<Main>& w, const QDir& dir, const QString& name,
                              const QString& csvText) {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t != w.get()) t->close();
  w.reset();
  w = startProgram();
  const QString folder = dir.filePath(name);
  QVERIFY(QDir().mkpath(folder));
  QFile csv(QDir(folder).filePath("study.csv"));
  QVERIFY(csv.open(QIODevice::WriteOnly));
  csv.write(csvText.toUtf8());
  csv.close();
  newProject(*w, folder, name, csv.fileName());
}

// The analysis type from the Analysis menu: its entry, or for a type with
// group choices the entry's "single group" (0) or "multiple groups" (1).
inline void chooseAnalysis(Main& w, int type, int groupMode) {
  QAction* entry = w.analysis_menu.value(type);
  QVERIFY(entry);
  QCOMPARE(entry->text(), AnalysisMenuLabel[type]);
  QVERIFY(entry->isEnabled());
  QAction* action = entry;
  if (QMenu* sub = entry->menu()) {
    QCOMPARE(sub->actions().size(), 2);
    action = sub->actions()[groupMode];
    QCOMPARE(action->text(), QString(groupMode == 0 ? "single group" : "multiple groups"));
  }
  action->trigger();
  settle();
}

// The bootstrap count through the "Preference" window, and with
// `modelComparison` its "Model Comparison: Yes".
inline void setBootstrap(Main& w, int samples, bool modelComparison = false) {
  command(w, Cmd::Preference);
  auto* options = openWindow<Preference>();
  QVERIFY(options);
  options->bootstrapField->setText(QString::number(samples));
  if (modelComparison) options->comparisonYes->click();
  options->applyButton->click();
  settle();
}

// The iteration limit and the bootstrap count through the "Preference" window.
inline void setIterationsAndBootstrap(Main& w, int iterations, int samples) {
  command(w, Cmd::Preference);
  auto* options = openWindow<Preference>();
  QVERIFY(options);
  options->iterationsField->setText(QString::number(iterations));
  options->bootstrapField->setText(QString::number(samples));
  QVERIFY2(options->applyButton->isEnabled(), qPrintable(options->reasonLabel->text()));
  options->applyButton->click();
  settle();
}

// The bootstrap count and "Model Comparison: Yes": comparable models share their samples.
inline void setComparableBootstrap(Main& w, int samples) { setBootstrap(w, samples, true); }

// The column of the groups, picked in the "Select grouping variable" window
// the analysis type opened.
inline void chooseGroupingVariable(const QString& column) {
  auto* groups = openWindow<Select_Group>();
  QVERIFY(groups);
  groups->list()->findItems(column, Qt::MatchExactly).first()->setSelected(true);
  groups->OBTN();
  settle();
}

// Three components drawn on the Model tab at the points, a path from the
// first to the second, the second to the third and the first to the third,
// then each one named and given its indicators.
inline void drawTriangle(Main& w, const std::array<Point2, 3>& at, const QStringList& names,
                         const std::vector<QStringList>& indicators) {
  w.Core_op->Change_Menu_State(Tab::Model, w.record(), w.store());
  command(w, Cmd::AddComponent);
  for (Point2 p : at) STEP(click(w, p));
  command(w, Cmd::AddPath);
  STEP(drag(w, at[0], at[1]));
  STEP(drag(w, at[1], at[2]));
  STEP(drag(w, at[0], at[2]));
  command(w, Cmd::MoveIndividually);
  for (int c = 0; c < 3; ++c) STEP(specify(w, at[std::size_t(c)], names[c], indicators[std::size_t(c)]));
}

// A copy of the current model, made current, as the model column's "＋" makes it.
inline void copyCurrentModel(Main& w) {
  w.Core_op->AddModel(w.record(), w.store());
  auto* list = openWindow<ModelAddSub>();
  QVERIFY(list);
  list->copyButton->click();
  settle();
}

// The model `model` (0-based) made current from the Result tab's model column.
inline void makeCurrent(Main& w, int model) {
  auto* button = w.findChild<QPushButton*>(QString("model:%1").arg(model + 1));
  QVERIFY(button);
  button->click();
  settle();
  QCOMPARE(w.record().control_state, model);
}

// "Export Result" with every choice the window offers, into the folder.
inline void exportResult(Main& w, const QString& folder) {
  command(w, Cmd::ExportResult);
  auto* e = openWindow<Sel_Output>();
  QVERIFY(e);
  e->selectAll()->setChecked(true);
  QVERIFY(e->box(0)->isChecked());
  e->OBTN(folder);
  settle();
  QVERIFY(!openWindow<Sel_Output>());
}

// A path of the named nodes in a slot of an effect window (an
// EffectSlotsWindow): its count confirmed and each node picked from its box.
template <typename EffectWindow>
void choosePath(EffectWindow& m, int slot, const QStringList& nodes) {
  m.countField(slot)->setText(QString::number(nodes.size() - 1));
  m.confirm(slot);
  for (int node = 0; node < nodes.size(); ++node) {
    QComboBox* box = m.box(slot, node);
    const int item = box->findText(nodes[node]);
    QVERIFY2(item >= 0, qPrintable(nodes[node]));
    m.choose(slot, node, item);
  }
}

}  // namespace gestures
