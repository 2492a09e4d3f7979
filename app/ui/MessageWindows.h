#pragma once
// The message windows of Main. Each is a top-level window of the main window,
// modal until its OK, that deletes itself when closed.

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

// "Please try again later or report this error to Velmora (contact)."
QString reportToLine();

// Title of the window for news that is no fault, such as a run the user stopped.
inline const QString InformationTitle = QStringLiteral("Information");

// A message window: the text wraps at word boundaries, the window takes the
// size the text needs (at least `least`) within the screen, and OK closes it.
class MessageWindow : public QWidget {
  Q_OBJECT
 public:
  MessageWindow(const QString& title, const QString& text, QSize least = {500, 120});
  // Sizes the window to its text inside `available`; the screen's area when it is empty.
  void fitInto(const QRect& available = {});

 private:
  QSize least_;
  QLabel* label_;
  QScrollArea* scroll_;
  QPushButton* ok_;
};

// Window "Error" with the text; flag 1 appends a line break and the report-to line.
class Warning_Free : public MessageWindow {
  Q_OBJECT
 public:
  Warning_Free(const QString& text, int flag);
};

// Window "Error": "An unexpected error has occurred." and the report-to line.
class Warning1 : public MessageWindow {
  Q_OBJECT
 public:
  Warning1();
};

// Window "Error": "Please use a different version of the data".
class Warning0 : public MessageWindow {
  Q_OBJECT
 public:
  Warning0();
};

// Shows a message window modal, owned by `owner`'s window (the main window when
// null): one click elsewhere cannot hide it behind the window it is about.
QWidget* showInFrontOf(QWidget* owner, QWidget* message);
// Opens a message window in front of the main window; the returned window is already shown.
QWidget* showWarningFree(const QString& text, int flag = 0);
// Opens a message window titled "Information"; already shown.
QWidget* showInformation(const QString& text);
// The message of a window that a later part of the program provides.
QWidget* showNotAvailable(const QString& windowName);
