#pragma once
// Keeps every window of the program inside the part of the screen that
// windows may use (the screen less its panels and docks), and opens the
// windows the program gives no place of their own over the main window.

#include <QMargins>
#include <QRect>

class QApplication;
class QWidget;

// A window's frame placed inside the available area: the same size and place
// when it fits; otherwise moved in, and made smaller only where it is larger
// than the area itself.
QRect placedInside(const QRect& frame, const QRect& available);

// Where to ask for a window's client area so that its frame, with these
// margins, lies inside the available area under either kind of window
// manager: one that puts the client area at the asked point and one that
// puts the frame there. The size is kept where it fits.
QRect clientPlacedInside(const QRect& client, const QRect& available, const QMargins& frame);

// The frame a window manager is assumed to draw before it has drawn one.
QMargins assumedFrame();

// The available area of the screen a window is on (the primary screen when
// it is on none yet).
QRect availableArea(const QWidget& window);

// Places a window inside its screen's available area, frame included.
void keepInside(QWidget& window);

// From now on every top-level window is placed inside its screen as it is shown.
void keepWindowsOnScreen(QApplication& app);

// A window of `size` centred on `anchor`.
QRect centredOn(const QSize& size, const QRect& anchor);

// From now on every top-level window that the program has not placed itself
// is centred, as it is first shown, on the window it belongs to (its parent's
// window, else `mainWindow`), before keepWindowsOnScreen keeps it inside. Windows shown
// before have their place already; a window placed by the program keeps its.
// Every top-level window shown without an owner is owned by `mainWindow`
// (its transient parent): a click on the main window cannot bury it.
void openWindowsOver(QWidget& mainWindow);
// The window given to openWindowsOver; null before it, or once it is gone.
QWidget* programMainWindow();
