#pragma once
// A main-window stand-in whose menu, status-bar and save calls do nothing;
// a test's shell adds what it records of the screen rebuilds.

#include "AppShell.h"
#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "MyStack.h"

struct QuietShell : AppShell {
  MyStack stack;
  MyStack& undoStack() override { return stack; }
  void ChangeMenuBar0(int, int) override {}
  void ChangeMenuBar1() override {}
  void MenuBarChange() override {}
  void MenuBarChange3() override {}
  void EnableDescriptiveStatistics(bool) override {}
  void ShowStatusBar(const QString&, const QString&, const QString&) override {}
  bool saveProject(Model_DataBase&, Control_DataBase&) override { return true; }
  QWidget* mainWidget() override { return nullptr; }
};
