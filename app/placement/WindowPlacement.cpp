#include "WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {
constexpr int FrameSide = 4, FrameTop = 30;
}

QRect placedInside(const QRect& frame, const QRect& available) {
  if (!available.isValid() || frame.isEmpty()) return frame;
  const int w = std::min(frame.width(), available.width());
  const int h = std::min(frame.height(), available.height());
  const int x = std::clamp(frame.x(), available.left(), available.left() + available.width() - w);
  const int y = std::clamp(frame.y(), available.top(), available.top() + available.height() - h);
  return {x, y, w, h};
}

QRect clientPlacedInside(const QRect& client, const QRect& available, const QMargins& frame) {
  if (!available.isValid() || client.isEmpty()) return client;
  // Both frames together: from the client-at-point frame's top left to the
  // frame-at-point frame's bottom right.
  const int extraW = 2 * frame.left() + frame.right(), extraH = 2 * frame.top() + frame.bottom();
  const QRect both(client.left() - frame.left(), client.top() - frame.top(), client.width() + extraW,
                   client.height() + extraH);
  const QRect placed = placedInside(both, available);
  return {placed.left() + frame.left(), placed.top() + frame.top(), std::max(1, placed.width() - extraW),
          std::max(1, placed.height() - extraH)};
}

QMargins assumedFrame() {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
  return {FrameSide, FrameTop, FrameSide, FrameSide};
}

QRect availableArea(const QWidget& window) {
  QScreen* screen = QGuiApplication::screenAt(window.frameGeometry().center());
  if (!screen) screen = window.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void keepInside(QWidget& window) {
  const QRect area = availableArea(window);
  const QRect frame = window.frameGeometry();
  // Before the window manager has framed a window its frame is unknown:
  // leave room for a title bar and borders wherever it will put them.
  if (frame == window.geometry() && !window.windowFlags().testFlag(Qt::FramelessWindowHint)) {
    const QRect client = clientPlacedInside(frame, area, assumedFrame());
    if (client != frame) window.setGeometry(client);
    return;
  }
  const QRect placed = placedInside(frame, area);
  if (placed == frame) return;
  // The frame (title bar and borders) is the window manager's: the client
  // area keeps the same margins inside the placed frame.
  const QRect inner = window.geometry();
  const int left = inner.left() - frame.left(), top = inner.top() - frame.top();
  const int extraW = frame.width() - inner.width(), extraH = frame.height() - inner.height();
  window.setGeometry(placed.left() + left, placed.top() + top, std::max(1, placed.width() - extraW),
                     std::max(1, placed.height() - extraH));
}

QRect centredOn(const QSize& size, const QRect& anchor) {
  const QPoint middle = anchor.center();
  return {middle.x() - (size.width() - 1) / 2, middle.y() - (size.height() - 1) / 2, size.width(), size.height()};
}

namespace {

QPointer<QWidget>& mainWindowOfAll() {
  static QPointer<QWidget> window;
  return window;
}

// Set once a window has been given its first place: shown again, it stays where the user left it.
const char* const PlacedOnce = "velmoraPlacedOnce";

// Without a place of its own (QDialog's own centring leaves none either) a
// window opens at the screen's top left under some window managers, far
// from the window it was opened from.
void centreIfUnplaced(QWidget& w) {
  if (w.property(PlacedOnce).toBool()) return;
  w.setProperty(PlacedOnce, true);
  if (w.testAttribute(Qt::WA_Moved)) return;
  QWidget* anchor = w.parentWidget() ? w.parentWidget()->window() : mainWindowOfAll().data();
  if (!anchor || anchor == &w) return;
  w.move(centredOn(w.frameGeometry().size(), anchor->frameGeometry()).topLeft());
}

// The show event comes before the window is mapped, so the window manager
// learns its owner with the window itself.
void ownByMainWindow(QWidget& w) {
  QWidget* main = mainWindowOfAll().data();
  if (!main || &w == main || !w.windowHandle() || w.windowHandle()->transientParent()) return;
  if (QWindow* owner = main->windowHandle()) w.windowHandle()->setTransientParent(owner);
}

class OnScreenFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      // Menus, tooltips and combo lists place themselves.
      const Qt::WindowType kind = w->windowType();
      if (w->isWindow() && (kind == Qt::Window || kind == Qt::Dialog || kind == Qt::Tool || kind == Qt::Sheet))
        keepInside(*w);
    }
    return QObject::eventFilter(watched, event);
  }
};

// A question box is placed over its parent by its own size before it is shown
// and takes its final size as it is shown and as its layout settles: it is
// centred again on each size it takes while shown.
void recentreQuestionBox(QWidget& w) {
  if (!w.inherits("QMessageBox") || !w.isWindow() || !w.isVisible() || !w.parentWidget()) return;
  const QRect placed = centredOn(w.frameGeometry().size(), w.parentWidget()->window()->frameGeometry());
  if (placed.topLeft() != w.frameGeometry().topLeft()) w.move(placed.topLeft());
  keepInside(w);
}

// Installed after the screen's filter, it runs first: a window is centred, then kept inside.
class CentringFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::Resize) && watched->isWidgetType())
      recentreQuestionBox(*static_cast<QWidget*>(watched));
    if (event->type() == QEvent::Show && watched->isWidgetType() && mainWindowOfAll()) {
      auto* w = static_cast<QWidget*>(watched);
      const Qt::WindowType kind = w->windowType();
      if (w->isWindow() && (kind == Qt::Window || kind == Qt::Dialog || kind == Qt::Tool || kind == Qt::Sheet)) {
        centreIfUnplaced(*w);
        ownByMainWindow(*w);
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void keepWindowsOnScreen(QApplication& app) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  app.installEventFilter(new OnScreenFilter(&app));
}

void openWindowsOver(QWidget& mainWindow) {
  mainWindowOfAll() = &mainWindow;
  static bool installed = false;
  if (installed || !QCoreApplication::instance()) return;
  installed = true;
  QCoreApplication::instance()->installEventFilter(new CentringFilter(QCoreApplication::instance()));
}

QWidget* programMainWindow() { return mainWindowOfAll().data(); }
