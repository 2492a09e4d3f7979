#include "MessageWindows.h"

#include "AppConstants.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
void frame(QWidget* w, const QString& title, const QString& text, QSize size, QSize label) {
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  w->setWindowTitle(title);
  w->setFont(QFont("Arial", 9));
  w->setStyleSheet("background-color: #D9E2F3;");
  w->resize(size);
  auto* l = new QLabel(text, w);
  l->setObjectName("message");
  l->setAlignment(Qt::AlignCenter);
  l->setFixedSize(label);
  l->setWordWrap(true);
  auto* lay = new QVBoxLayout(w);
  lay->addWidget(l, 0, Qt::AlignCenter);
}
}  // namespace

QString reportToLine() {
  return "Please try again later or report this error to Velmora (" + SupportContact + ").";
}

Warning_Free::Warning_Free(const QString& text, int flag) {
  setObjectName(QStringLiteral("ErrorWindow"));
  frame(this, "Error", flag == 1 ? text + "\n" + reportToLine() : text, {500, 120}, {480, 100});
}

Warning1::Warning1() {
  frame(this, "Error", "An unexpected error has occurred.\n" + reportToLine(), {500, 200}, {480, 180});
}

Warning0::Warning0() {
  frame(this, "Error", "Please use a different version of the data", {500, 200}, {480, 180});
}

QWidget* showWarningFree(const QString& text, int flag) {
  auto* w = new Warning_Free(text, flag);
  w->show();
  return w;
}

QWidget* showNotAvailable(const QString& windowName) {
  auto* w = new QWidget;
  frame(w, "Not available", "\"" + windowName + "\" is not available yet.", {500, 120}, {480, 100});
  w->show();
  return w;
}
