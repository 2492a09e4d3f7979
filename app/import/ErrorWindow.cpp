/*
 * Builds and shows a top-level window with no parent that deletes itself on close, so the returned
 * pointer is valid only while the window is open.
 */
#include "ErrorWindow.h"

#include <QLabel>
#include <QWidget>

#include "WindowStyle.h"

QWidget* showErrorWindow(const QString& text) {
  auto* window = new QWidget;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName(QStringLiteral("ErrorWindow"));
  window->setWindowTitle(QStringLiteral("Error"));
  window->resize(500, 120);
  applyWindowStyle(window);
  auto* label = new QLabel(text, window);
  label->setGeometry(10, 10, 480, 100);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  window->show();
  return window;
}
