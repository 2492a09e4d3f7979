#pragma once
// The user's hand on the main window, offscreen: mouse gestures on the
// diagram, the component dialog filled in, and the windows a command opened.

#include "CView.h"
#include "Main.h"
#include "MemberDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace gestures {

template <typename T>
T* openWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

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

// Opens the component at the point, renames it when a name is given, and
// assigns it the indicators.
inline void specify(Main& w, Point2 at, const QString& name, const QStringList& indicators) {
  doubleClick(w, at);
  auto* d = openWindow<Admin_Const>();
  QVERIFY(d);
  if (!name.isEmpty()) d->nameField->setText(name);
  for (int i = 0; i < d->indicatorList->count(); ++i)
    d->indicatorList->item(i)->setSelected(indicators.contains(d->indicatorList->item(i)->text()));
  d->indicatorList->setCurrentRow(d->indicatorList->row(d->indicatorList->selectedItems().first()),
                                  QItemSelectionModel::NoUpdate);
  d->assignButton->click();
  d->okButton->click();
  settle();
}

}  // namespace gestures
