#pragma once
// The look the import windows share: 9-point Arial on #D9E2F3.

#include <QWidget>

inline void applyWindowStyle(QWidget* w, bool tinted = true) {
  QFont font(QStringLiteral("Arial"), 9);
  w->setFont(font);
  if (tinted) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(0xD9, 0xE2, 0xF3));
    w->setPalette(p);
  }
}

// Blue when it can be pressed, grey when not.
inline void setCommandEnabled(QWidget* button, bool on) {
  button->setEnabled(on);
  button->setStyleSheet(on ? QStringLiteral("color: white; background-color: #4472C4;")
                           : QStringLiteral("color: white; background-color: grey;"));
}
