#pragma once
// Looks shared by the dialogs: fonts, the option dialogs' background and buttons.

#include <QFont>
#include <QPushButton>
#include <QString>
#include <QWidget>

inline QFont dialogFont(int points = 9, bool bold = false) {
  QFont f("Arial", points);
  f.setBold(bold);
  return f;
}

// Background #D9E2F3 and blue push buttons with white text, grey when disabled.
inline void styleOptionDialog(QWidget* w) {
  w->setFont(dialogFont());
  w->setAttribute(Qt::WA_StyledBackground);
  w->setStyleSheet(
      "QWidget#optionDialog { background-color: #D9E2F3; }"
      "QPushButton { color: white; background-color: #4472C4; border: none; }"
      "QPushButton:disabled { color: white; background-color: grey; }");
  w->setObjectName("optionDialog");
}

inline QPushButton* button(const QString& text, QWidget* parent, int x, int y, int w, int h) {
  auto* b = new QPushButton(text, parent);
  b->setGeometry(x, y, w, h);
  return b;
}
