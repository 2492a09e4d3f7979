#pragma once
// Watches every top-level window the program shows: each must be modal or
// owned by the main window (its parent's window or its transient parent),
// or one click on the main window hides it. The owner is checked as the
// window is shown, after the program has given it one.

#include "WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>

class WindowOwners : public QObject {
 public:
  // The one watcher of the process, installed at its first use (before the
  // main window is made, so that every window polished later is watched).
  static WindowOwners& instance() {
    static WindowOwners* watcher = [] {
      auto* w = new WindowOwners(qApp);
      qApp->installEventFilter(&w->polished_);
      return w;
    }();
    return *watcher;
  }
  // "class "title"" of every window shown without modality or owner so far.
  QStringList unowned() const { return unowned_; }
  int shownCount() const { return shown_; }
  void clear() {
    unowned_.clear();
    shown_ = 0;
  }

  static bool isOwnedOrModal(const QWidget& w) {
    if (w.windowModality() != Qt::NonModal) return true;
    QWidget* main = programMainWindow();
    if (!main) return false;
    // Owned through a window that is itself owned by the main window counts.
    for (const QWidget* p = w.parentWidget(); p; p = p->window()->parentWidget())
      if (p->window() == main) return true;
    for (const QWindow* t = w.windowHandle() ? w.windowHandle()->transientParent() : nullptr; t;
         t = t->transientParent())
      if (t == main->windowHandle()) return true;
    return false;
  }

 protected:
  // On the window itself: its show arrives after the application's filters.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || w == programMainWindow()) return false;
    ++shown_;
    if (!isOwnedOrModal(*w)) unowned_ << QString("%1 \"%2\"").arg(w->metaObject()->className(), w->windowTitle());
    return false;
  }

 private:
  // On the application: every window is given the watcher as it is polished,
  // which comes before its first show.
  struct Polished : QObject {
    WindowOwners* owner;
    explicit Polished(WindowOwners* o) : owner(o) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
      auto* w = static_cast<QWidget*>(watched);
      const Qt::WindowType kind = w->windowType();
      if (w->isWindow() && (kind == Qt::Window || kind == Qt::Dialog || kind == Qt::Sheet))
        w->installEventFilter(owner);
      return false;
    }
  };
  explicit WindowOwners(QObject* parent) : QObject(parent), polished_(this) {}
  Polished polished_;
  QStringList unowned_;
  int shown_ = 0;
};
