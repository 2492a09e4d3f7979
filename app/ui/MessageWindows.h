#pragma once
// The small non-modal message windows of Main. Each is a top-level window
// that deletes itself when closed; the program goes on at once.

#include <QString>
#include <QWidget>

// "Please try again later or report this error to Velmora (contact)."
QString reportToLine();

// Window "Error" with the text; flag 1 appends a line break and the report-to line.
class Warning_Free : public QWidget {
  Q_OBJECT
 public:
  Warning_Free(const QString& text, int flag);
};

// Window "Error": "An unexpected error has occurred." and the report-to line.
class Warning1 : public QWidget {
  Q_OBJECT
 public:
  Warning1();
};

// Window "Error": "Please use a different version of the data".
class Warning0 : public QWidget {
  Q_OBJECT
 public:
  Warning0();
};

// Opens a message window; the returned window is already shown.
QWidget* showWarningFree(const QString& text, int flag = 0);
// The message of a window that a later part of the program provides.
QWidget* showNotAvailable(const QString& windowName);
