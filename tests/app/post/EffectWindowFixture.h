#pragma once
// Picking nodes in the effect windows as a user would, and finding the
// windows a command opened.

#include "EffectSlotsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

// Confirms `count` segments in the slot.
inline void confirmCount(EffectSlotsWindow& w, int slot, const QString& count) {
  w.countField(slot)->setText(count);
  w.confirm(slot);
}

// Picks the item of the given text and kind (1 component, 0 indicator, -1 a separator or "Select").
inline bool pick(EffectSlotsWindow& w, int slot, int node, const QString& text, int kind = 1) {
  QComboBox* box = w.box(slot, node);
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i) == text && box->itemData(i).toPoint().x() == kind) {
      w.choose(slot, node, i);
      return true;
    }
  return false;
}

inline QStringList items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

template <class W>
W* openWindow() {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (auto* w = qobject_cast<W*>(t); w && w->isVisible()) return w;
  return nullptr;
}

inline QString errorText() {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible() && t->windowTitle() == "Error")
      if (auto* l = t->findChild<QLabel*>("message")) return l->text();
  return {};
}

inline void closeErrors() {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible() && t->windowTitle() == "Error") t->close();
}
