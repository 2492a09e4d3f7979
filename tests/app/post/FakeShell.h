#pragma once
// A main window stand-in for the post-analysis windows: it counts screen
// rebuilds and does nothing else.

#include "AppShell.h"
#include "MyStack.h"

struct FakeShell : AppShell {
  int rebuilt = 0;
  MyStack stack;
  Model_DataBase* r = nullptr;
  Control_DataBase* s = nullptr;
  void initUI(Model_DataBase&, Control_DataBase&) override { ++rebuilt; }
  Model_DataBase& record() override { return *r; }
  Control_DataBase& store() override { return *s; }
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
